#pragma once
// The Internet checksum (RFC 1071) and the pseudo-headers that TCP, UDP and
// ICMPv6 add to it. Used only when a dump is made.
#include "dissect/byte_reader.h"
#include "dissect/layer_list.h"

#include <cstdint>
#include <optional>

namespace kestrune::dissect {

// Ones'-complement sum of `size` bytes added to `sum`, not yet folded.
std::uint64_t ones_sum(const std::uint8_t* data, std::size_t size, std::uint64_t sum = 0);
// Folds a sum to 16 bits.
std::uint16_t fold_sum(std::uint64_t sum);

struct ChecksumCheck {
    bool verified = false;  // false: the bytes it covers were not all captured
    bool correct = false;
    std::uint16_t expected = 0;  // the value the field should hold
};

// Checks the checksum field at `field_offset` inside `size` bytes at `offset`,
// starting from `initial` (a pseudo-header's sum, or 0).
ChecksumCheck check_checksum(const ByteReader& frame, std::size_t offset, std::size_t size,
                             std::size_t field_offset, std::uint64_t initial);

// The pseudo-header sum for a transport segment of `length` bytes and protocol
// `next_header` under the IP layer `ip` (IPv4 or IPv6); none when the IP
// layer is absent or its addresses were not captured.
std::optional<std::uint64_t> pseudo_header_sum(const ByteReader& frame, const Layer* ip,
                                               std::uint32_t length, std::uint8_t next_header);

}  // namespace kestrune::dissect
