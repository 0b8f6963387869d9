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
    static std::shared_ptr<SpillFile> create(const QString& directory);
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    // Writes all of it after what the file holds and gives its offset; none
    // when it cannot. The lists that share a file (a store and its copies)
    // each append their own blocks: none ever writes over another's.
    std::optional<std::size_t> append(const char* data, std::size_t size);
    // Up to `size` bytes; how many were read (fewer at the end of the file,
    // or on a failure).
    std::size_t read(std::size_t offset, char* data, std::size_t size) const;

private:
    explicit SpillFile(int descriptor) : _descriptor(descriptor) {}
    int _descriptor;
    std::atomic<std::size_t> _end{0};
};

}  // namespace kestrune
