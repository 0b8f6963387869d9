#pragma once
// A read-only view over captured bytes that can never read past its end.
// Every read names an offset from the view's start and is checked against the
// view's length; a read that would cross the end gives zero, so a parser
// asks has() first whenever it must tell a short header from a zero field.
#include <cstddef>
#include <cstdint>

namespace kestrune::dissect {

class ByteReader {
public:
    constexpr ByteReader() = default;
    constexpr ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    constexpr std::size_t size() const { return size_; }
    constexpr const std::uint8_t* data() const { return data_; }

    // Whether `count` bytes from `offset` lie inside the view (overflow-safe).
    constexpr bool has(std::size_t offset, std::size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    // Bytes available from `offset` to the end of the view; zero past it.
    constexpr std::size_t available(std::size_t offset) const {
        return offset < size_ ? size_ - offset : 0;
    }

    constexpr std::uint8_t u8(std::size_t offset) const {
        return offset < size_ ? data_[offset] : 0;
    }
    constexpr std::uint16_t be16(std::size_t offset) const {
        if (!has(offset, 2)) return 0;
        return std::uint16_t((data_[offset] << 8) | data_[offset + 1]);
    }
    constexpr std::uint32_t be24(std::size_t offset) const {
        if (!has(offset, 3)) return 0;
        return (std::uint32_t(data_[offset]) << 16) | (std::uint32_t(data_[offset + 1]) << 8) |
               data_[offset + 2];
    }
    constexpr std::uint32_t be32(std::size_t offset) const {
        if (!has(offset, 4)) return 0;
        return (std::uint32_t(data_[offset]) << 24) | (std::uint32_t(data_[offset + 1]) << 16) |
               (std::uint32_t(data_[offset + 2]) << 8) | data_[offset + 3];
    }
    constexpr std::uint32_t le32(std::size_t offset) const {
        if (!has(offset, 4)) return 0;
        return data_[offset] | (std::uint32_t(data_[offset + 1]) << 8) |
               (std::uint32_t(data_[offset + 2]) << 16) | (std::uint32_t(data_[offset + 3]) << 24);
    }
    constexpr std::uint64_t be64(std::size_t offset) const {
        if (!has(offset, 8)) return 0;
        return (std::uint64_t(be32(offset)) << 32) | be32(offset + 4);
    }

    // Pointer to `count` bytes at `offset`, or null when they are not all there.
    constexpr const std::uint8_t* bytes(std::size_t offset, std::size_t count) const {
        return has(offset, count) ? data_ + offset : nullptr;
    }

    // The part of this view from `offset`, at most `count` bytes long; clamped
    // to the view, so a sub-view is never larger than what was captured.
    constexpr ByteReader sub(std::size_t offset, std::size_t count = SIZE_MAX) const {
        const std::size_t left = available(offset);
        return ByteReader(left ? data_ + offset : data_, count < left ? count : left);
    }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace kestrune::dissect
