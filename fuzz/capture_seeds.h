#pragma once
// What every seed maker that reads the real-world captures does first: its
// command line (OUTPUT_DIR CAPTURE...), libpcap loaded, the output folder
// made. Gives the folder, or the exit status to end with after saying why.
#include "capture_files/pcap_library.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <variant>

namespace kestrune::fuzz {

inline std::variant<QDir, int> seed_output(int argc, char** argv) {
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
    return out;
}

}  // namespace kestrune::fuzz
