/*
 * Keeps bytes in a nameless file on disk and reads them back by offset. create() turns away
 * folders held in memory and returns the file as a shared pointer, whose last holder closes the
 * descriptor. append() and read() give an offset with each system call and do not use the
 * descriptor's own position, so threads can work on one file at once; what they share is the
 * atomic end and the first read error.
 */
#include "records/spill_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrune {
namespace {

constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

// Why no spill file is made in `directory` before trying: it cannot be
// looked at, or it is itself held in memory.
std::optional<QString> unfit_for_spilling(const QByteArray& directory) {
    struct statfs info {};
    if (statfs(directory.constData(), &info) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (long(info.f_type) == kTmpfsMagic || long(info.f_type) == kRamfsMagic)
        return QStringLiteral("the folder is held in memory");
    return std::nullopt;
}

}  // namespace

std::shared_ptr<SpillFile> SpillFile::create(const QString& directory, QString* why) {
    const auto fail = [why](const QString& reason) -> std::shared_ptr<SpillFile> {
        if (why) *why = reason;
        return nullptr;
    };
    const QByteArray path = QFile::encodeName(directory);
    if (path.isEmpty()) return fail(QStringLiteral("no folder for it"));
    if (const auto unfit = unfit_for_spilling(path)) return fail(*unfit);
    int descriptor = open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        QByteArray name = path + "/kestrune-spill-XXXXXX";
        // mkostemp() writes the chosen name into the buffer, which unlink() then needs.
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
        unlink(name.constData());
    }
    return std::shared_ptr<SpillFile>(new SpillFile(descriptor));
}

SpillFile::~SpillFile() { close(_descriptor); }

std::optional<std::size_t> SpillFile::append(const char* data, std::size_t size, QString* why) {
    // Reserves the range before anything is written, so two appends at once cannot overlap: with
    // the end at 0, a block of 100 bytes gets offset 0 and the next one 100. A failed append does
    // not give its range back.
    const std::size_t start = _end.fetch_add(size);
    std::size_t offset = start;
    while (size > 0) {
        const ssize_t written = pwrite(_descriptor, data, size, off_t(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A pwrite() that returns 0 sets no errno, so ENOSPC stands in for it.
            if (why) *why = QString::fromLocal8Bit(std::strerror(written < 0 ? errno : ENOSPC));
            return std::nullopt;
        }
        data += written;
        offset += std::size_t(written);
        size -= std::size_t(written);
    }
    return start;
}

bool SpillFile::read(std::size_t offset, char* data, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(_descriptor, data + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Nothing at all where bytes were written: the file was cut short.
            int expected = 0;
            // Stores only while the value is still 0, so later failures do not replace the first.
            _read_error.compare_exchange_strong(expected, got < 0 ? errno : ENODATA);
            return false;
        }
        done += std::size_t(got);
    }
    return true;
}

std::optional<QString> SpillFile::read_failure() const {
    const int error = _read_error.load();
    if (error == 0) return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace kestrune
