// Writes a seed corpus for stream_fuzzer: the first frames of each capture
// file named on the command line, as one input per file (the link-type
// selector byte, then each frame behind its 2-byte length).
//   stream_seeds OUTPUT_DIR CAPTURE...
#include "capture_files/pcap_file_reader.h"
#include "fuzz/capture_seeds.h"
#include "fuzz/dissect/fuzz_link_types.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <variant>

using namespace kestrune;

namespace {
constexpr qint64 kFramesPerSeed = 64;  // a few streams' worth; the corpus stays small
}

int main(int argc, char** argv) {
    const std::variant<QDir, int> output = fuzz::seed_output(argc, argv);
    if (const int* status = std::get_if<int>(&output)) return *status;
    const QDir& out = std::get<QDir>(output);
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        PcapFileReader reader(path);
        if (!reader.is_open()) continue;
        const int selector = fuzz::fuzz_selector_of(reader.link_type());
        if (selector < 0) continue;
        QByteArray seed(1, char(selector));
        (void)reader.read_raw([&](const RawFrame& frame) {
            const std::size_t length = frame.captured_length < 0xFFFF ? frame.captured_length : 0xFFFF;
            seed.append(char(length >> 8)).append(char(length & 0xFF));
            seed.append(reinterpret_cast<const char*>(frame.data), qsizetype(length));
        }, [&reader] { return reader.frames_read() >= kFramesPerSeed; });
        if (seed.size() <= 1) continue;
        QFile file(out.filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".seed")));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        ++written;
    }
    std::printf("%d seeds\n", written);
    return 0;
}
