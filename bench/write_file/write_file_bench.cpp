// What the --write file costs a frame: every frame of a capture file (by
// default bench-mix.pcap) handed to the capture file writer as the capture
// worker hands it, ROUNDS times over, into OUT; the time, the frames a
// second and the bytes written. The frames are read into memory first, so
// the figure is the writer's alone.
//
//   write_file_bench [FILE [OUT [ROUNDS]]]
#include "capture_files/pcap_file_reader.h"
#include "capture_files/pcap_frame_writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace kestrune;

namespace {

struct HeldFrame {
    pcap_pkthdr header{};
    QByteArray bytes;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString input = args.size() > 1 ? args[1] : QStringLiteral(KESTRUNE_BENCH_CAPTURE);
    const QString output = args.size() > 2 ? args[2] : QStringLiteral("/tmp/write_file_bench.pcap");
    const int rounds = args.size() > 3 ? args[3].toInt() : 10;

    std::vector<HeldFrame> frames;
    PcapFileReader reader(input);
    if (!reader.is_open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(input), qPrintable(reader.error()));
        return 1;
    }
    (void)reader.read_raw([&](const RawFrame& raw) {
        HeldFrame held;
        held.header.ts.tv_sec = raw.time.seconds;
        held.header.ts.tv_usec = raw.time.microseconds;
        held.header.caplen = bpf_u_int32(raw.captured_length);
        held.header.len = bpf_u_int32(raw.wire_length);
        held.bytes = QByteArray(reinterpret_cast<const char*>(raw.data), qsizetype(raw.captured_length));
        frames.push_back(std::move(held));
    });

    QString failure;
    PcapFrameWriter writer(output, [&](const QString& message) { failure = message; });
    const auto started = std::chrono::steady_clock::now();
    writer.begin(reader.link_type(), reader.snapshot_length());
    for (int round = 0; round < rounds; ++round)
        for (const HeldFrame& frame : frames)
            writer.frame(frame.header, reinterpret_cast<const unsigned char*>(frame.bytes.constData()));
    writer.end();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return 1;
    }
    const double count = double(frames.size()) * rounds;
    std::printf("%.0f frames, %lld bytes written in %.3f s: %.2f M frames/s, %.0f MB/s\n", count,
                qint64(QFileInfo(output).size()), seconds, count / seconds / 1e6,
                double(QFileInfo(output).size()) / seconds / 1e6);
    return 0;
}
