/*
 * Presents a gzip file as a stdio stream that unpacks as it is read. A check of the first two
 * bytes tells such files apart; opening wraps zlib's handle in a cookie whose callbacks stdio
 * calls to read and close. Stdio can only report end or error, so the reason goes into a fault
 * object shared with the caller, to be looked at once reading stops. There is no seek callback, so
 * the stream is read forwards only.
 */
#include "capture/gzip_capture_stream.h"

#include <QFile>

#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

struct GzipCookie {
    gzFile file;
    std::shared_ptr<GzipFault> fault;
    QByteArray name;
};

// zlib's message without the file name it puts before it.
QString zlib_message(const char* message, const QByteArray& name) {
    QByteArray text(message ? message : "");
    if (text.startsWith(name + ": ")) text.remove(0, name.size() + 2);
    return QString::fromLocal8Bit(text);
}

ssize_t read_content(void* cookie, char* buffer, std::size_t size) {
    auto* gzip = static_cast<GzipCookie*>(cookie);
    // A fault once noted stays: later reads give end of file and the first reason is kept.
    if (!gzip->fault->why.isEmpty()) return 0;
    const int got = gzread(gzip->file, buffer, unsigned(std::min<std::size_t>(size, INT_MAX)));
    int code = Z_OK;
    const char* message = gzerror(gzip->file, &code);
    // Bytes that came out are handed on even if zlib already reports an error; a later call that
    // gets none notes it.
    if (got > 0) return got;
    // zlib tells a cut-off stream by Z_BUF_ERROR at its end, after the
    // last whole bytes it could give.
    if (code == Z_BUF_ERROR)
        gzip->fault->why = QStringLiteral("the compressed data is cut short");
    else if (code != Z_OK)
        gzip->fault->why = QStringLiteral("the compressed data is damaged (") +
                           zlib_message(message, gzip->name) + QLatin1Char(')');
    return got < 0 ? -1 : 0;
}

int close_content(void* cookie) {
    auto* gzip = static_cast<GzipCookie*>(cookie);
    const int result = gzclose(gzip->file);
    delete gzip;
    return result == Z_OK ? 0 : EOF;
}

}  // namespace

bool is_gzip_file(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // Checked before the open, which would wait for a writer on a FIFO.
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    unsigned char magic[2] = {};
    const bool gzip = ::read(descriptor, magic, 2) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    ::close(descriptor);
    return gzip;
}

std::FILE* open_gzip_content(const QString& path, std::shared_ptr<GzipFault> fault, QString& error) {
    const QByteArray name = QFile::encodeName(path);
    const gzFile file = gzopen(name.constData(), "rb");
    if (!file) {
        error = QString::fromLocal8Bit(std::strerror(errno ? errno : ENOMEM));
        return nullptr;
    }
    auto* cookie = new GzipCookie{file, std::move(fault), name};
    std::FILE* stream = fopencookie(cookie, "rb",
                                    cookie_io_functions_t{read_content, nullptr, nullptr, close_content});
    if (!stream) {
        // errno is read first, as closing may change it. No stream owns the cookie, so it is
        // closed by hand.
        error = QString::fromLocal8Bit(std::strerror(errno));
        close_content(cookie);
    }
    return stream;
}

}  // namespace kestrune
