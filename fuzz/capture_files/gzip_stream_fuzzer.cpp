// Feeds arbitrary bytes, led by gzip's magic, to the gzip stream as a file
// (in memory, reached by its /proc path): every header, deflate block, check
// sum and member boundary in them is hostile. The stream must end, with or
// without a fault, and hand on no more than inflating can make.
#include "capture_files/gzip_capture_stream.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int file = memfd_create("gzip_stream_fuzzer", MFD_CLOEXEC);
    if (file < 0) std::abort();
    const unsigned char magic[2] = {0x1f, 0x8b};
    if (ftruncate(file, 0) != 0 || pwrite(file, magic, 2, 0) != 2 ||
        pwrite(file, data, size, 2) != ssize_t(size))
        std::abort();
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(file);
    if (!is_gzip_file(path)) std::abort();
    auto state = std::make_shared<GzipStreamState>();
    QString error;
    std::FILE* stream = open_gzip_content(path, state, error);
    if (!stream) std::abort();
    char buffer[4096];
    std::size_t total = 0;
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream)) {
        total += got;
        // deflate makes at most 1032 bytes of each byte it reads.
        if (total > (size + 2) * 1032 + 4096) std::abort();
    }
    if (state->file_bytes_read > qint64(size + 2)) std::abort();
    std::fclose(stream);
    return 0;
}
