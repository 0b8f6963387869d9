/*
 * Checks Internet checksums: ones_sum adds up bytes, fold_sum brings a wide sum down to 16 bits,
 * and check_checksum uses both to judge a field and work out its expected value. For a transport
 * segment, the result of pseudo_header_sum serves as the initial value. Sums stay 64 bits wide
 * between calls, so carries are kept until the fold.
 */
#include "dissect/checksum.h"

#include <bit>
#include <cstring>

namespace kestrune::dissect {

std::uint64_t ones_sum(const std::uint8_t* data, std::size_t size, std::uint64_t sum) {
    // The ones'-complement sum does not depend on byte order (RFC 1071):
    // add 32-bit words as the machine loads them, fold, and swap the two
    // bytes back once at the end on a little-endian machine.
    std::uint64_t native = 0;
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, data + i, 4);
        native += word;
    }
    // The zeros pad a tail of one to three bytes: on a little-endian machine 01 02 03 loads as
    // 0x00030201, folds to 0x0204 and swaps to 0x0402, which is 0x0102 + 0x0300.
    std::uint8_t tail[4] = {0, 0, 0, 0};
    if (i < size) {
        std::memcpy(tail, data + i, size - i);
        std::uint32_t word;
        std::memcpy(&word, tail, 4);
        native += word;
    }
    std::uint16_t folded = fold_sum(native);
    if constexpr (std::endian::native == std::endian::little)
        folded = std::uint16_t((folded >> 8) | (folded << 8));
    return sum + folded;
}

std::uint16_t fold_sum(std::uint64_t sum) {
    // This step leaves at most 33 bits; the loop after it repeats because a fold can carry again:
    // 0x1FFFF becomes 0x10000, then 1.
    sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(sum);
}

ChecksumCheck check_checksum(const ByteReader& frame, std::size_t offset, std::size_t size,
                             std::size_t field_offset, std::uint64_t initial) {
    ChecksumCheck c;
    const std::uint8_t* data = frame.bytes(offset, size);
    if (!data || field_offset + 2 > size) return c;
    c.verified = true;
    const std::uint16_t field = frame.be16(offset + field_offset);
    const std::uint64_t sum = ones_sum(data, size, initial);
    c.correct = fold_sum(sum) == 0xFFFF;
    // The sum without the field: adding the field's complement removes it.
    const std::uint16_t rest = fold_sum(sum + std::uint16_t(~field));
    // With `rest` 0x1234 this gives 0xEDCB, and the two add up to 0xFFFF, the total that counts as
    // correct above.
    c.expected = std::uint16_t(~rest);
    return c;
}

std::optional<std::uint64_t> pseudo_header_sum(const ByteReader& frame, const Layer* ip,
                                               std::uint32_t length, std::uint8_t next_header) {
    if (!ip || !ip->readable()) return std::nullopt;
    // The length goes in as two 16-bit halves, so 0x12345 adds 1 + 0x2345.
    std::uint64_t sum = std::uint64_t(length >> 16) + (length & 0xFFFF) + next_header;
    if (ip->proto == Proto::IPv4) {
        const std::uint8_t* addresses = frame.bytes(ip->offset + 12, 8);
        if (!addresses) return std::nullopt;
        return ones_sum(addresses, 8, sum);
    }
    if (ip->proto == Proto::IPv6) {
        const std::uint8_t* addresses = frame.bytes(ip->offset + 8, 32);
        if (!addresses) return std::nullopt;
        return ones_sum(addresses, 32, sum);
    }
    return std::nullopt;
}

}  // namespace kestrune::dissect
