#pragma once
// A file that frame bytes move to once their block in memory is full, read
// back when a frame is asked for: held packets then cost their records in
// memory, and their bytes the disk (and whatever the page cache keeps of
// them, which the kernel takes back when memory runs short). The file has no
// name (it is gone from the directory at once, and from the disk when the
// last holder closes it) and only its owner may read it.
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace kestrune {

class SpillFile {
public:
    // A new file in `directory`; none when it cannot be made there, or when
    // the directory is itself held in memory (tmpfs), where spilling would
    // save nothing.
    // `why` is then told the reason.
    static std::shared_ptr<SpillFile> create(const QString& directory, QString* why = nullptr);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Writes all of it after what the file holds and gives its offset; none
    // when it cannot, and `why` is told the reason. The lists that share a
    // file (a store and its copies) each append their own blocks: none ever
    // writes over another's.
    std::optional<std::size_t> append(const char* data, std::size_t size, QString* why = nullptr);
    // Exactly `size` bytes at `offset`; false when they cannot all be read
    // (a failing disk, a file cut short), which read_failure() then tells.
    bool read(std::size_t offset, char* data, std::size_t size) const;
    // Why a read failed, the first time one did, on any thread; none while
    // every read has succeeded.
    std::optional<QString> read_failure() const;

private:
    explicit SpillFile(int descriptor) : _descriptor(descriptor) {}
    int _descriptor;
    std::atomic<std::size_t> _end{0};
    mutable std::atomic<int> _read_error{0};  // the first failed read's errno
};

}  // namespace kestrune
