#pragma once
// Text forms of addresses, written into caller buffers so that the hot path
// formats an address only when it is read, with no allocation of its own.
#include <cstddef>
#include <cstdint>

namespace kestrune {

inline constexpr std::size_t kIpv4TextMax = 16;  // "255.255.255.255" and a terminator
inline constexpr std::size_t kIpv6TextMax = 46;  // INET6_ADDRSTRLEN
inline constexpr std::size_t kMacTextLength = 17;

// Dotted decimal of four bytes; returns the number of characters written.
std::size_t format_ipv4(const std::uint8_t* address, char* out);
// RFC 5952 text of sixteen bytes (lower case, longest zero run compressed).
std::size_t format_ipv6(const std::uint8_t* address, char* out);
// Six lower-case two-digit hex groups joined by colons: always 17 characters.
std::size_t format_mac(const std::uint8_t* address, char* out);

}  // namespace kestrune
