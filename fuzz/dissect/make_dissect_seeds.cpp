// Writes a seed corpus for dissect_fuzzer: distinct frames from the capture
// files named on the command line, each as one file holding the fuzzer's
// link-type selector byte (with its cut bit for a frame the capture cut
// short) and the frame.
//   dissect_seeds OUTPUT_DIR CAPTURE...
#include "capture/pcap_library.h"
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR CAPTURE...\n", argv[0]);
        return 2;
    }
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) {
        std::fprintf(stderr, "libpcap: %s\n", pcap.load_error().toLocal8Bit().constData());
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    int written = 0;
    for (int i = 2; i < argc; ++i) {
        char error[PCAP_ERRBUF_SIZE] = {};
        pcap_t* handle = pcap.fn().open_offline(argv[i], error);
        if (!handle) continue;
        const int selector = fuzz::fuzz_selector_of(pcap.fn().datalink(handle));
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        for (int n = 0; n < kFramesPerFile && pcap.fn().next_ex(handle, &header, &data) == 1; ++n) {
            QByteArray seed(1, char((selector < 0 ? fuzz::kFuzzLinkTypeCount - 1 : selector) |
                                    (header->caplen < header->len ? fuzz::kFuzzCutBit : 0)));
            seed.append(reinterpret_cast<const char*>(data), qsizetype(header->caplen));
            const QString name = QString::fromLatin1(
                QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
            QFile file(out.filePath(name));
            if (file.exists()) continue;
            if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                pcap.fn().close(handle);
                return 1;
            }
            ++written;
        }
        pcap.fn().close(handle);
    }
    std::printf("%d seeds written to %s\n", written, argv[1]);
    return 0;
}
