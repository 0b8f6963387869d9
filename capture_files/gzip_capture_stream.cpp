/*
 * Turns a gzip file into a read-only stdio stream of its decompressed content. Opening it builds a
 * heap cookie of descriptor, inflate state and input buffer; the stream's reads then run
 * read_content on that cookie, and fclose runs close_content, which frees it. Readers of the
 * stream see a fault only as an early end, so the reason goes into the GzipStreamState shared with
 * the caller, to be looked at once reading stops.
 */
#include "capture_files/gzip_capture_stream.h"

#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

// zlib's inflate driven by hand rather than gzread: gzread drops what it
// had decompressed in a call that meets damage, while here every byte that
// came before the damage is handed on, and so is every frame it completes.
struct GzipCookie {
    int descriptor = -1;
    // Zeroed so that zlib uses its own allocators and the first read_content call finds no input
    // and goes to the file.
    z_stream inflater{};
    unsigned char input[64 * 1024];
    bool between_members = false;  // after a member's end: another member, or the end
    bool finished = false;
    std::shared_ptr<GzipStreamState> state;
};

QString system_reason(int error_number) { return QString::fromLocal8Bit(std::strerror(error_number)); }

// Returns the number of bytes produced. A fault in mid-call still returns what came before it:
// with 4096 asked and 3096 left unfilled, 1000 go out, and the next call returns 0.
ssize_t read_content(void* cookie, char* buffer, std::size_t size) {
    auto* gzip = static_cast<GzipCookie*>(cookie);
    if (gzip->finished || !gzip->state->fault.isEmpty()) return 0;
    z_stream& z = gzip->inflater;
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = uInt(std::min<std::size_t>(size, UINT_MAX));
    const uInt asked = z.avail_out;
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            const ssize_t got = ::read(gzip->descriptor, gzip->input, sizeof gzip->input);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                gzip->state->fault = system_reason(errno);
                break;
            }
            if (got == 0) {
                // The file may end only right after a member's end; anywhere else its last member
                // is incomplete.
                if (gzip->between_members)
                    gzip->finished = true;
                else
                    gzip->state->fault = QStringLiteral("the compressed data is cut short");
                break;
            }
            z.next_in = gzip->input;
            z.avail_in = uInt(got);
            gzip->state->file_bytes_read += got;
        }
        if (gzip->between_members) {
            // gzip itself takes bytes after the last member that start no
            // member of their own as no part of the data.
            if (z.next_in[0] != 0x1f) {
                gzip->finished = true;
                break;
            }
            // Starts the next member but keeps the unread input, which may already hold much of
            // it.
            inflateReset(&z);
            gzip->between_members = false;
        }
        const int result = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible, so the loop goes on and reads more
        // input.
        if (result == Z_STREAM_END) {
            gzip->between_members = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            gzip->state->fault = QStringLiteral("the compressed data is damaged (") +
                                 QString::fromLatin1(z.msg ? z.msg : "inflate failed") + QLatin1Char(')');
            break;
        }
    }
    return ssize_t(asked - z.avail_out);
}

int close_content(void* cookie) {
    auto* gzip = static_cast<GzipCookie*>(cookie);
    inflateEnd(&gzip->inflater);
    const int result = ::close(gzip->descriptor);
    delete gzip;
    return result == 0 ? 0 : EOF;
}

}  // namespace

bool is_gzip_file(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // Checked before opening, since opening a FIFO for reading waits for a writer.
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    unsigned char magic[2] = {};
    const bool gzip = ::read(descriptor, magic, 2) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    ::close(descriptor);
    return gzip;
}

std::FILE* open_gzip_content(const QString& path, std::shared_ptr<GzipStreamState> state, QString& error) {
    auto* cookie = new GzipCookie;
    cookie->state = std::move(state);
    cookie->descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (cookie->descriptor < 0) {
        error = system_reason(errno);
        delete cookie;
        return nullptr;
    }
    // 16 + 15: gzip's wrapper only, with the largest window.
    if (inflateInit2(&cookie->inflater, 16 + MAX_WBITS) != Z_OK) {
        error = QStringLiteral("zlib cannot start: ") +
                QString::fromLatin1(cookie->inflater.msg ? cookie->inflater.msg : "");
        ::close(cookie->descriptor);
        delete cookie;
        return nullptr;
    }
    std::FILE* stream = fopencookie(cookie, "rb",
                                    cookie_io_functions_t{read_content, nullptr, nullptr, close_content});
    if (!stream) {
        // Without a stream no fclose will come, so the cookie must be freed here; errno is read
        // first because closing may change it.
        error = system_reason(errno);
        close_content(cookie);
    }
    return stream;
}

}  // namespace kestrune
