// The hand-written address texts and checksum against their references:
// glibc's inet_ntop for IPv6 (RFC 5952) and a plain 16-bit ones'-complement
// sum for the word-wise checksum.
#include "dissect/checksum.h"
#include "records/address_text.h"
#include "records/frame_decoder.h"
#include "tests/dissect/frame_builder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace kestrune;

namespace {

// The text is taken by the length that format_ipv6 returns, so no terminator is needed. The call
// runs before the string is built, so `buf` is filled by then.
std::string ours(const std::uint8_t* a) {
    char buf[kIpv6TextMax];
    return std::string(buf, format_ipv6(a, buf));
}

// inet_ntop returns `buf` itself, and the returned string copies it before the buffer goes out of
// scope.
std::string reference(const std::uint8_t* a) {
    char buf[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, a, buf, sizeof buf);
}

TEST(AddressText, Ipv6MatchesInetNtop) {
    for (const char* text : {"::", "::1", "1::", "2001:db8::1", "2001:db8:0:1:1:1:1:1", "2001:0:0:1:0:0:0:1",
                             "2001:db8:0:0:1:0:0:1", "::ffff:192.0.2.1", "::192.0.2.1", "::ffff:0:1",
                             "fe80::1:0:0:0", "1:0:0:2:0:0:0:3", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"}) {
        // The text only supplies the 16 bytes; the expected spelling comes from inet_ntop.
        const QByteArray a = test::ip6(text);
        const auto* p = reinterpret_cast<const std::uint8_t*>(a.constData());
        EXPECT_EQ(ours(p), reference(p)) << text;
    }
    // Random addresses made mostly of zero groups, where the compression rules matter.
    std::mt19937 rng(5952);
    for (int n = 0; n < 20000; ++n) {
        std::uint8_t a[16] = {};
        // About a third of the groups get random bytes, two in 21 become ffff, and the other four
        // in seven stay zero, which makes several zero runs in one address common.
        for (int w = 0; w < 8; ++w) {
            const unsigned r = rng();
            if (r % 3 == 0) {
                a[2 * w] = std::uint8_t(r >> 8);
                a[2 * w + 1] = std::uint8_t(r >> 16);
            } else if (r % 7 == 0) {
                a[2 * w] = a[2 * w + 1] = 0xFF;
            }
        }
        // Stops at the first mismatch, which could otherwise repeat thousands of times.
        ASSERT_EQ(ours(a), reference(a));
    }
}

TEST(AddressText, Ipv4AndMac) {
    // Covers a zero and numbers of one, two and three digits.
    const std::uint8_t v4[4] = {0, 10, 100, 255};
    char buf[kIpv4TextMax];
    EXPECT_EQ(std::string(buf, format_ipv4(v4, buf)), "0.10.100.255");
    const std::uint8_t mac[6] = {0x0A, 0xBC, 0, 0xFF, 0x10, 0x01};
    char m[kMacTextLength + 1];
    EXPECT_EQ(std::string(m, format_mac(mac, m)), "0a:bc:00:ff:10:01");
}

TEST(Checksum, WordWiseSumMatchesThePlainSum) {
    std::mt19937 rng(1071);
    // The lengths 0 to 79 take in empty data, odd lengths and every remainder after whole words.
    for (int length = 0; length < 80; ++length) {
        QByteArray data(length, '\0');
        for (char& c : data) c = char(rng());
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
        // The builder's plain sum gives the complement of the folded sum.
        EXPECT_EQ(std::uint16_t(~dissect::fold_sum(dissect::ones_sum(p, std::size_t(length)))),
                  test::internet_checksum(data))
            << "length " << length;
        // A starting value must count the same as one added to the sum before folding.
        EXPECT_EQ(dissect::fold_sum(dissect::ones_sum(p, std::size_t(length), 0x1234)),
                  dissect::fold_sum(dissect::ones_sum(p, std::size_t(length)) + 0x1234));
    }
}

}  // namespace
