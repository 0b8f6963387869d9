// Writes a seed corpus for display_filter_fuzzer: each filter of the tshark
// table, a zero byte and a frame of the capture files named on the command
// line (the first frames of each file in turn), one seed a filter.
//   display_filter_seeds OUTPUT_DIR CAPTURE...
#include "capture_files/pcap_file_reader.h"
#include "capture_files/pcap_library.h"
#include "fuzz/dissect/fuzz_link_types.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <vector>

using namespace kestrune;

namespace {
constexpr int kFramesPerFile = 4;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR CAPTURE...\n", argv[0]);
        return 2;
    }
    QFile table(QStringLiteral(KESTRUNE_FILTER_EXPRESSIONS));
    if (!table.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", KESTRUNE_FILTER_EXPRESSIONS);
        return 1;
    }
    std::vector<QByteArray> filters;
    for (const QByteArray& line : table.readAll().split('\n'))
        if (!line.trimmed().isEmpty() && !line.startsWith('#')) filters.push_back(line);

    std::vector<QByteArray> frames;  // selector byte and frame
    if (PcapLibrary::instance().available()) {
        for (int i = 2; i < argc; ++i) {
            PcapFileReader reader(QString::fromLocal8Bit(argv[i]));
            if (!reader.is_open()) continue;
            const int selector = fuzz::fuzz_selector_of(reader.link_type());
            int taken = 0;
            (void)reader.read_raw(
                [&](const RawFrame& frame) {
                ++taken;
                QByteArray seed(
                    1, char((selector < 0 ? fuzz::kFuzzLinkTypeCount - 1 : selector) |
                            (qint64(frame.captured_length) < frame.wire_length ? fuzz::kFuzzCutBit : 0)));
                seed.append(reinterpret_cast<const char*>(frame.data), qsizetype(frame.captured_length));
                frames.push_back(seed);
                },
                [&] { return taken == kFramesPerFile; });
        }
    }
    if (frames.empty()) frames.push_back(QByteArray(1, '\0'));

    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    int written = 0;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        // Spread the filters over the frames, so that each meets another kind.
        const QByteArray seed = filters[i] + '\0' + frames[(i * 37) % frames.size()];
        QFile file(out.filePath(
            QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex())));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        ++written;
    }
    std::printf("%d seeds written to %s\n", written, argv[1]);
    return 0;
}
