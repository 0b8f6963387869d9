#include "reports/core/atomic_file.h"

#include "records/shared_folder_guard.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

QString system_error_text(int error_number) { return QString::fromLocal8Bit(std::strerror(error_number)); }

// Whether the folder that holds `file_name` (its links followed) refuses new
// files for want of permission: a probe file, made and removed at once, is
// refused with EACCES. The one case the temporary file cannot be made and the
// file is written in place instead, as Qt's own fallback decides it.
bool folder_refuses_new_files(const QString& file_name) {
    const QString target = QFileInfo(file_name).canonicalFilePath();
    if (target.isEmpty()) return false;
    QByteArray probe = QFile::encodeName(QFileInfo(target).absolutePath() +
                                         QStringLiteral("/.kestrune-XXXXXX"));
    const int fd = mkstemp(probe.data());
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }
    return errno == EACCES;
}

// 0, or the errno of the failure; `done` counts the bytes that were written.
int pwrite_all(int fd, const char* data, qint64 size, qint64& done) {
    done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, std::size_t(size - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        done += n;
    }
    return 0;
}

int pread_all(int fd, char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, std::size_t(size - done), off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;  // shorter than it said: someone else is writing it
        done += n;
    }
    return 0;
}

// To disk; a file system that cannot sync (EINVAL) has nothing more to tell.
int sync_file(int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }

// Puts the first `overwritten` bytes of `old` back and the file at the old
// length. Returns 0 or the errno of why it could not.
int put_back(int fd, const QByteArray& old, qint64 overwritten) {
    qint64 done = 0;
    if (const int e = pwrite_all(fd, old.constData(), std::min<qint64>(overwritten, old.size()), done))
        return e;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (qint64(st.st_size) != old.size() && ::ftruncate(fd, off_t(old.size())) != 0) return errno;
    return sync_file(fd);
}

// The existing file `file_name`, written in place with what `write` makes.
std::optional<QString> write_in_place(const QString& file_name, QIODevice::OpenMode mode,
                                      const std::function<void(QIODevice&)>& write) {
    // The whole of the new content first: until it is made, nothing changes.
    QByteArray content;
    {
        QBuffer buffer(&content);
        if (!buffer.open(QIODevice::WriteOnly | mode)) return buffer.errorString();
        try {
            write(buffer);
        } catch (const std::bad_alloc&) {
            // As for the temporary file: the caller says what too little memory means.
            throw;
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }
    const QByteArray path = QFile::encodeName(file_name);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);  // neither created nor emptied
    if (fd < 0) return system_error_text(errno);
    const auto fail = [fd](int error_number, const QString& more = {}) {
        ::close(fd);
        return std::optional<QString>(system_error_text(error_number) + more);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(errno);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);
    // The old bytes, to put back should a write fail after all.
    QByteArray old;
    try {
        old.resize(qsizetype(st.st_size));
    } catch (const std::exception&) {
        return fail(ENOMEM);
    }
    if (const int e = pread_all(fd, old.data(), old.size())) return fail(e);

    // Room for every new byte before the first old one changes: on a full
    // disk (or past the file size limit) the file stays as it is.
    const qint64 new_size = content.size();
    if (new_size > old.size()) {
        if (const int e = ::posix_fallocate(fd, 0, off_t(new_size))) {
            // Whatever the attempt added beyond the old end goes again.
            // Its own failure changes nothing of the one reported.
            if (::fstat(fd, &st) == 0 && qint64(st.st_size) != old.size() &&
                ::ftruncate(fd, off_t(old.size())) != 0) {
            }
            return fail(e);
        }
    }
    qint64 written = 0;
    int e = pwrite_all(fd, content.constData(), new_size, written);
    bool cut = false;
    if (e == 0 && new_size < old.size()) {
        if (::ftruncate(fd, off_t(new_size)) != 0)
            e = errno;
        else
            cut = true;
    }
    if (e == 0) e = sync_file(fd);
    if (e != 0) {
        // Once cut to the new length, the old bytes past it must come back too.
        if (const int back = put_back(fd, old, cut ? old.size() : written))
            return fail(
                e, QStringLiteral("; the old file could not be put back whole: ") + system_error_text(back));
        return fail(e);
    }
    if (::close(fd) != 0) return system_error_text(errno);
    return std::nullopt;
}

}  // namespace

void write_all(QIODevice& device, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    // A short write is not a failure to the device; the next write of the
    // rest is, and brings the system's reason ("File too large", "No space
    // left on device") with it.
    while (left > 0) {
        const qint64 written = device.write(data, left);
        if (written <= 0) throw std::runtime_error(device.errorString().toStdString());
        data += written;
        left -= written;
    }
}

std::optional<QString> write_file_atomically(const QString& given_name, QIODevice::OpenMode mode,
                                             const std::function<void(QIODevice&)>& write) {
    // The name's links are followed here, under the shared folder rules, and
    // the file written at the place they lead to: a link planted in /tmp by
    // another user would otherwise have the report replace its target.
    const GuardedPlace place = find_guarded_place(given_name);
    if (place.refusal()) return place.refusal();
    if (place.reached())
        if (auto refused = refusal_to_open_existing(place)) return refused;
    // A walk that failed otherwise (a folder that is not there) is told in Qt's words.
    const QString file_name = place.reached() ? place.path() : given_name;
    NameClaim claim(place);
    if (claim.error()) return system_error_text(claim.error());
    QSaveFile file(file_name);
    // Qt's own fallback for a folder that refuses new files writes the
    // existing file in place from its first byte: a failure half-way (a full
    // disk) would leave it cut short. That case is written here instead
    // (write_in_place), so a file is always either replaced whole or left.
    file.setDirectWriteFallback(false);
    // Unbuffered: through its buffer a QSaveFile reports success for a write
    // that the system cut short (a full disk, a file size limit) and then
    // puts the truncated file in place of the old one. Unbuffered, every
    // write goes straight to the file and its result is checked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | mode)) {
        // No temporary file beside it for want of permission: an existing
        // file there that may be written is written in place. A file that
        // does not exist yet is never created that way, and any other
        // failure leaves the old file untouched.
        const QFileInfo existing(file_name);
        if (existing.isFile() && existing.isWritable() && folder_refuses_new_files(file_name))
            return write_in_place(file_name, mode, write);
        return file.errorString();
    }
    try {
        write(file);
    } catch (const std::bad_alloc&) {
        file.cancelWriting();
        throw;
    } catch (const std::exception& e) {
        file.cancelWriting();
        return QString::fromUtf8(e.what());
    }
    if (!file.commit()) return file.errorString();
    claim.keep();
    return std::nullopt;
}

}  // namespace kestrune
