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

using namespace kestrune;

namespace {
constexpr qint64 kFramesPerSeed = 64;  // a few streams' worth; the corpus stays small
}

int main(int argc, char** argv) {
    int written = 0;
    const int status = fuzz::make_capture_seeds(argc, argv, [&](const QDir& out, const QString& path,
                                                               PcapFileReader& reader, int selector) {
        if (selector < 0) return true;
        QByteArray seed(1, char(selector));
        (void)reader.read_raw([&](const RawFrame& frame) {
            const std::size_t length = frame.captured_length < 0xFFFF ? frame.captured_length : 0xFFFF;
            seed.append(char(length >> 8)).append(char(length & 0xFF));
            seed.append(reinterpret_cast<const char*>(frame.data), qsizetype(length));
        }, [&reader] { return reader.frames_read() >= kFramesPerSeed; });
        if (seed.size() <= 1) return true;
        if (!fuzz::write_seed(out, QFileInfo(path).completeBaseName() + QStringLiteral(".seed"), seed)) return false;
        ++written;
        return true;
    });
    if (status == 0) std::printf("%d seeds\n", written);
    return status;
}
