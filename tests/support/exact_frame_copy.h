#pragma once
// A frame's bytes copied into a heap buffer of exactly their length, so that
// the sanitizer builds and the fuzzers report any read past the frame's end
// (a read into a larger buffer, or past a QByteArray's end into its
// terminating zero, would go unseen).
#include <QByteArray>

#include <cstddef>
#include <cstring>
#include <memory>

namespace kestrune::test {

class ExactFrameCopy {
public:
    ExactFrameCopy(const void* bytes, std::size_t size)
        : size_(size), bytes_(new unsigned char[size ? size : 1]) {
        if (size) std::memcpy(bytes_.get(), bytes, size);
    }
    explicit ExactFrameCopy(const QByteArray& frame)
        : ExactFrameCopy(frame.constData(), std::size_t(frame.size())) {}

    const unsigned char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<unsigned char[]> bytes_;
};

}  // namespace kestrune::test
