// Writes a seed corpus for dissect_fuzzer: distinct frames from the capture
// files named on the command line, each as one file holding the fuzzer's
// link-type selector byte (with its cut bit for a frame the capture cut
// short) and the frame.
//   dissect_seeds OUTPUT_DIR CAPTURE...
#include "capture_files/pcap_file_reader.h"
#include "fuzz/capture_seeds.h"
#include "fuzz/dissect/fuzz_link_types.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace kestrune;

namespace {
constexpr int kFramesPerFile = 24;  // enough variety; the corpus stays small
}

int main(int argc, char** argv) {
    int written = 0;
    const int status = fuzz::make_capture_seeds(argc, argv, [&](const QDir& out, const QString&, PcapFileReader& reader,
                                                               int selector) {
        int taken = 0;
        bool write_failed = false;
        const auto keep = [&](const RawFrame& frame) {
            ++taken;
            QByteArray seed(
                1, char((selector < 0 ? fuzz::kFuzzLinkTypeCount - 1 : selector) |
                        (qint64(frame.captured_length) < frame.wire_length ? fuzz::kFuzzCutBit : 0)));
            seed.append(reinterpret_cast<const char*>(frame.data), qsizetype(frame.captured_length));
            const QString name = QString::fromLatin1(
                QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
            if (QFile::exists(out.filePath(name))) return;
            if (!fuzz::write_seed(out, name, seed)) {
                write_failed = true;
                return;
            }
            ++written;
        };
        (void)reader.read_raw(keep, [&] { return write_failed || taken == kFramesPerFile; });
        return !write_failed;
    });
    if (status == 0) std::printf("%d seeds written to %s\n", written, argv[1]);
    return status;
}
