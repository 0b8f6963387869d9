// kestrune-inspect: see frame_records_command.h.
#include "tools/frame_records/frame_records_command.h"

#include <cstdio>

int main(int argc, char** argv) {
    // One large buffer: a file of many frames must not cost a write per line.
    // Static storage, so that it outlives the flush at exit.
    static char buffer[1 << 20];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const int status = kestrune::run_frame_records_command(arguments, stdout, stderr);
    std::fflush(stdout);
    return status;
}
