#pragma once
// What every seed maker that reads the real-world captures shares: its
// command line (OUTPUT_DIR CAPTURE...), libpcap loaded, the output folder
// made, each capture opened in turn, and a seed written or the failure said.
#include "capture_files/pcap_file_reader.h"
#include "capture_files/pcap_library.h"
#include "fuzz/dissect/fuzz_link_types.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <functional>

namespace kestrune::fuzz {

// Writes `seed` as `name` in `out`; false, having said why, when it cannot.
inline bool write_seed(const QDir& out, const QString& name, const QByteArray& seed) {
    QFile file(out.filePath(name));
    if (file.open(QIODevice::WriteOnly) && file.write(seed) == seed.size()) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    return false;
}

// Hands each capture that opens to `each`, with its path, its reader and
// the fuzzers' selector of its link type (-1 when they have none); `each`
// answers false when a seed could not be written. Returns main's status.
using EachCapture = std::function<bool(const QDir& out, const QString& path, PcapFileReader& reader, int selector)>;

inline int make_capture_seeds(int argc, char** argv, const EachCapture& each) {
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
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        PcapFileReader reader(path);
        if (!reader.is_open()) continue;
        if (!each(out, path, reader, fuzz_selector_of(reader.link_type()))) return 1;
    }
    return 0;
}

}  // namespace kestrune::fuzz
