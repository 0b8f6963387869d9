/*
 * Keeps blocks of bytes in an unnamed file on disk and gives them back by offset. An object exists
 * only once create() has an open descriptor, which the destructor closes, so the other methods use
 * it without a test. Writes and reads carry their own offsets instead of moving a shared file
 * position, and the atomic end is all that appends contend for.
 */
#include "records/spill_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrune {
namespace {

constexpr long kTmpfsMagic = 0x01021994;
constexpr long kRamfsMagic = 0x858458f6;

bool held_in_memory(const QByteArray& directory) {
    struct statfs info {};
    // A directory that cannot be examined counts as held in memory, so create() gives none for it.
    if (statfs(directory.constData(), &info) != 0) return true;
    return long(info.f_type) == kTmpfsMagic || long(info.f_type) == kRamfsMagic;
}

}  // namespace

std::shared_ptr<SpillFile> SpillFile::create(const QString& directory) {
    const QByteArray path = QFile::encodeName(directory);
    if (path.isEmpty() || held_in_memory(path)) return nullptr;
    int descriptor = open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        QByteArray name = path + "/kestrune-spill-XXXXXX";
        descriptor = mkostemp(name.data(), O_CLOEXEC);
        if (descriptor < 0) return nullptr;
        unlink(name.constData());
    }
    return std::shared_ptr<SpillFile>(new SpillFile(descriptor));
}

SpillFile::~SpillFile() { close(_descriptor); }

std::optional<std::size_t> SpillFile::append(const char* data, std::size_t size) {
    // Reserves the range before any byte is written: with the end at 100, an append of 30 bytes
    // gets 100 and the next gets 130, even while the first is still writing. A failed append
    // leaves its range reserved.
    const std::size_t start = _end.fetch_add(size);
    std::size_t offset = start;
    while (size > 0) {
        const ssize_t written = pwrite(_descriptor, data, size, off_t(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::nullopt;
        data += written;
        offset += std::size_t(written);
        size -= std::size_t(written);
    }
    return start;
}

std::size_t SpillFile::read(std::size_t offset, char* data, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(_descriptor, data + done, size - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += std::size_t(got);
    }
    return done;
}

}  // namespace kestrune
