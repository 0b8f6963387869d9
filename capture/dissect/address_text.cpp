/*
 * Writes binary IPv4, IPv6 and MAC addresses as NUL-terminated text into the caller's buffer and
 * returns the length without the NUL. The caller must provide room for the longest form: 16 bytes
 * for IPv4, kIpv6TextMax for IPv6, 18 for a MAC.
 */
#include "capture/dissect/address_text.h"

#include <arpa/inet.h>

#include <cstring>

namespace kestrune::dissect {
namespace {
constexpr char kHex[] = "0123456789abcdef";

// Writes no leading zeros but keeps inner ones: 105 gives '1', leaves 5, then 5 / 10 gives '0' and
// 5 % 10 gives '5'. Returns the position after the last digit, where the caller goes on.
char* put_decimal_byte(char* out, unsigned value) {
    if (value >= 100) {
        *out++ = char('0' + value / 100);
        value %= 100;
        *out++ = char('0' + value / 10);
        *out++ = char('0' + value % 10);
    } else if (value >= 10) {
        *out++ = char('0' + value / 10);
        *out++ = char('0' + value % 10);
    } else {
        *out++ = char('0' + value);
    }
    return out;
}
}  // namespace

std::size_t format_ipv4(const std::uint8_t* address, char* out) {
    char* p = out;
    for (int i = 0; i < 4; ++i) {
        if (i) *p++ = '.';
        p = put_decimal_byte(p, address[i]);
    }
    *p = '\0';
    return std::size_t(p - out);
}

std::size_t format_ipv6(const std::uint8_t* address, char* out) {
    // glibc's inet_ntop follows RFC 5952: lower case, the longest run of two
    // or more zero groups compressed, the first such run on a tie.
    if (!inet_ntop(AF_INET6, address, out, kIpv6TextMax)) {
        out[0] = '\0';
        return 0;
    }
    return std::strlen(out);
}

std::size_t format_mac(const std::uint8_t* address, char* out) {
    char* p = out;
    for (int i = 0; i < 6; ++i) {
        if (i) *p++ = ':';
        *p++ = kHex[address[i] >> 4];
        *p++ = kHex[address[i] & 0xF];
    }
    *p = '\0';
    return kMacTextLength;
}

}  // namespace kestrune::dissect
