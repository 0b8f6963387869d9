#include "records/address_text.h"

#include "base/hex_digits.h"

namespace kestrune {
namespace {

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
    // RFC 5952, exactly as glibc's inet_ntop writes it (the tests hold the
    // two side by side): lower case, no leading zeros, the longest run of two
    // or more zero groups as "::" (the first on a tie), and the dotted IPv4
    // tail for IPv4-mapped and IPv4-compatible addresses. Written here
    // because inet_ntop formats through sprintf, several times slower, and
    // every IPv6 frame formats at least two addresses.
    std::uint16_t words[8];
    for (int i = 0; i < 8; ++i) words[i] = std::uint16_t(address[2 * i] << 8 | address[2 * i + 1]);
    int best = -1, best_length = 0;
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && words[j] == 0) ++j;
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j;
    }
    if (best_length < 2) best = -1;
    char* p = out;
    for (int i = 0; i < 8; ++i) {
        if (best >= 0 && i >= best && i < best + best_length) {
            if (i == best) *p++ = ':';
            continue;
        }
        if (i != 0) *p++ = ':';
        if (i == 6 && best == 0 && (best_length == 6 || (best_length == 5 && words[5] == 0xFFFF))) {
            p += format_ipv4(address + 12, p);
            *p = '\0';
            return std::size_t(p - out);
        }
        const std::uint16_t w = words[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (w >> shift) & 0xF;
            if (digit || started || shift == 0) {
                *p++ = kLowerHexDigits[digit];
                started = true;
            }
        }
    }
    if (best >= 0 && best + best_length == 8) *p++ = ':';
    *p = '\0';
    return std::size_t(p - out);
}

std::size_t format_mac(const std::uint8_t* address, char* out) {
    char* p = out;
    for (int i = 0; i < 6; ++i) {
        if (i) *p++ = ':';
        *p++ = kLowerHexDigits[address[i] >> 4];
        *p++ = kLowerHexDigits[address[i] & 0xF];
    }
    *p = '\0';
    return kMacTextLength;
}

}  // namespace kestrune
