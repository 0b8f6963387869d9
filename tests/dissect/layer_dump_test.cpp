// The layer dump's hostile-input behaviour: truncation at every header,
// escaping of wire text (HTTP headers, DNS names, TLS server names), depth
// bombs, and the application protocols shown in the dump only.
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "tests/dissect/frame_builder.h"
#include "tests/support/exact_frame_copy.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrune;
using namespace kestrune::test;

namespace {

constexpr const char* A4 = "198.51.100.1";
constexpr const char* B4 = "198.51.100.2";
constexpr const char* A6 = "2001:db8::1";
constexpr const char* B6 = "2001:db8::2";

struct Decoded {
    QString protocol;
    QString dump;
};

Decoded decode(int link_type, const QByteArray& f) {
    const test::ExactFrameCopy copy(f);
    const DissectedFrame frame(link_type, copy.data(), copy.size(), f.size());
    DecodeOptions options;
    options.clock = [] { return qint64(0); };
    const DecodeOutcome outcome = decode_frame(frame, options);
    if (const auto* failed = std::get_if<FrameFailed>(&outcome)) {
        ADD_FAILURE() << failed->message.toStdString();
        return {};
    }
    const auto& e = std::get<PacketEvent>(outcome);
    return {protocol_text(e.protocol), e.payload().layers_text()};
}

void expect_clean_ascii(const QString& dump) {
    for (QChar ch : dump)
        ASSERT_TRUE(ch == '\n' || (ch.unicode() >= 32 && ch.unicode() <= 126)) << dump.toStdString();
}

// Ethernet (14) + IPv4 with 4 bytes of options (24) + TCP with 16 bytes of options (36) + HTTP.
QByteArray http_frame(const QByteArray& http) {
    const QByteArray options = bytes({2, 4, 0x05, 0xb4, 1, 1, 8, 10}) + be32(7) + be32(0);
    const QByteArray segment = tcp(40000, 80, 0x18, http, ip4(A4), ip4(B4), options);
    return ethernet(0x0800, ipv4(6, A4, B4, segment, 0x4000, bytes({1, 1, 1, 0})));
}

// What the decoding makes of a frame cut at `cut` bytes: its protocol, or the
// failure's message, and the layer dump when there is a record.
struct CutOutcome {
    QString protocol;  // empty when the frame failed
    QString failure;
    QString dump;
};

CutOutcome decode_cut(const QByteArray& full, int cut, qint64 wire_length) {
    const QByteArray f = full.left(cut);
    const test::ExactFrameCopy copy(f);
    const DissectedFrame frame(1, copy.data(), copy.size(), wire_length);
    DecodeOptions options;
    options.clock = [] { return qint64(0); };
    const DecodeOutcome outcome = decode_frame(frame, options);
    if (const auto* failed = std::get_if<FrameFailed>(&outcome)) return {{}, failed->message, {}};
    const auto& e = std::get<PacketEvent>(outcome);
    return {protocol_text(e.protocol), {}, e.payload().layers_text()};
}

TEST(LayerDump, TruncationAtEveryLength) {
    // Ethernet 0-14, IPv4 with options 14-38, TCP with options 38-74, then HTTP.
    const QByteArray full = http_frame("GET / HTTP/1.1\r\nHost: example\r\n\r\n");
    // A layer counts from its first byte, or from the very end of the header
    // before it when the capture cut the frame there (the wire length says
    // more followed). Its fields need their bytes: 12 for the Ethernet
    // addresses, 20 for the IPv4 ones, 4 for the TCP ports; short of them the
    // frame fails. A header cut short ends the layers: IPv4 cut in its
    // options gives "IP" with its addresses.
    struct Expectation {
        int from;
        const char* if_short;  // the frame is that short on the wire too
        const char* if_cut;    // the capture cut a longer frame
    };
    constexpr const char* kFail = "";
    const Expectation table[] = {{0, "Unknown", kFail},      {1, kFail, kFail},
                                 {12, "Ethernet", "Ethernet"}, {14, "Ethernet", kFail},
                                 {15, kFail, kFail},           {34, "IP", "IP"},
                                 {38, "IP", kFail},            {39, kFail, kFail},
                                 {42, "TCP", "TCP"}};
    for (const bool cut_by_capture : {false, true}) {
        for (int cut = 0; cut <= full.size(); ++cut) {
            const CutOutcome d = decode_cut(full, cut, cut_by_capture ? full.size() : cut);
            const char* expected = nullptr;
            for (const Expectation& e : table)
                if (cut >= e.from) expected = cut_by_capture ? e.if_cut : e.if_short;
            const std::string where = "cut at " + std::to_string(cut) + (cut_by_capture ? " by the capture" : "");
            if (*expected == '\0') {
                EXPECT_TRUE(d.failure.startsWith("packet parse error: ")) << where << ": " << d.protocol.toStdString();
                EXPECT_TRUE(d.failure.contains(" header cut short: ")) << where << ": " << d.failure.toStdString();
                continue;
            }
            EXPECT_EQ(d.protocol, expected) << where << ": " << d.failure.toStdString();
            expect_clean_ascii(d.dump);
            // Every header that lost bytes to the cut shows as truncated.
            const bool header_cut = (cut > 0 && cut < 14) || (cut > 14 && cut < 38) || (cut > 38 && cut < 74);
            EXPECT_EQ(d.dump.contains("(truncated: "), header_cut) << where << "\n" << d.dump.toStdString();
        }
    }
    // The messages say which layer and what was missing.
    EXPECT_EQ(decode_cut(full, 33, 33).failure,
              "packet parse error: IPv4 header cut short: addresses not captured (19 of 20 header bytes)");
    EXPECT_EQ(decode_cut(full, 41, 41).failure,
              "packet parse error: TCP header cut short: ports not captured (3 of 20 header bytes)");
    EXPECT_EQ(decode_cut(full, 38, full.size()).failure,
              "packet parse error: TCP header cut short: ports not captured (0 of 20 header bytes)");
    EXPECT_EQ(decode_cut(full, 11, 11).failure,
              "packet parse error: Ethernet header cut short: addresses not captured (11 of 14 header bytes)");
}

TEST(LayerDump, TruncatedTcpStillGivesItsPorts) {
    const QByteArray f = http_frame("x").left(14 + 24 + 16);
    const Decoded d = decode(1, f);
    EXPECT_EQ(d.protocol, "TCP");
    EXPECT_TRUE(d.dump.contains("TCP (truncated: 16 of 36 header bytes captured)")) << d.dump.toStdString();
    EXPECT_TRUE(d.dump.contains("Source port: 40000"));
}

TEST(LayerDump, HttpRequestLineAndHeadersAreEscaped) {
    const QByteArray http("GET /\x1b[2J HTTP/1.1\r\nHost: a\\x41\r\nX-Bell: \x07\xff\r\n\r\nbody");
    const Decoded d = decode(1, http_frame(http));
    expect_clean_ascii(d.dump);
    EXPECT_TRUE(d.dump.contains("HTTP\n    Request line: GET /\\x1b[2J HTTP/1.1")) << d.dump.toStdString();
    // The backslash is escaped too, so "\x41" sent as text cannot pass for an escape.
    EXPECT_TRUE(d.dump.contains("Header: Host: a\\\\x41"));
    EXPECT_TRUE(d.dump.contains("Header: X-Bell: \\x07\\xff"));
    EXPECT_TRUE(d.dump.contains("Body: 4 bytes"));
    EXPECT_TRUE(d.dump.contains("Option: Maximum segment size (2): 1460"));
    EXPECT_TRUE(d.dump.contains("Option: Timestamps (8): value 7, echo reply 0")) << d.dump.toStdString();
}

QByteArray dns_name(std::initializer_list<QByteArray> labels) {
    QByteArray out;
    for (const QByteArray& l : labels) out += char(l.size()) + l;
    return out + '\0';
}

TEST(LayerDump, DnsQueryAndAnswerWithEscapedNames) {
    const QByteArray question = dns_name({"ex\nample", "te\\st"}) + be16(1) + be16(1);
    // The answer's name is a compression pointer to the question's name (offset 12).
    const QByteArray answer = be16(0xC00C) + be16(1) + be16(1) + be32(300) + be16(4) + ip4("192.0.2.7");
    const QByteArray dns = be16(0xbeef) + be16(0x8180) + be16(1) + be16(1) + be16(0) + be16(0) + question + answer;
    const Decoded d = decode(1, ethernet(0x0800, ipv4(17, A4, B4, udp(53, 33000, dns, ip4(A4), ip4(B4)))));
    expect_clean_ascii(d.dump);
    EXPECT_EQ(d.protocol, "UDP");
    EXPECT_TRUE(d.dump.contains("DNS\n    Transaction ID: 0xbeef")) << d.dump.toStdString();
    EXPECT_TRUE(d.dump.contains("Flags: 0x8180 (Response, Query (0), Recursion desired, Recursion available, No error (0))"));
    EXPECT_TRUE(d.dump.contains("Question: ex\\x0aample.te\\\\st A (1) IN (1)"));
    EXPECT_TRUE(d.dump.contains("Answer: ex\\x0aample.te\\\\st A (1) IN (1) TTL 300"));
    EXPECT_TRUE(d.dump.contains("        Data: 192.0.2.7"));
}

TEST(LayerDump, DnsOverTcpAndMdns) {
    const QByteArray query = be16(7) + be16(0x0100) + be16(1) + be16(0) + be16(0) + be16(0) +
                             dns_name({"example", "org"}) + be16(28) + be16(1);
    const QByteArray over_tcp = be16(int(query.size())) + query;
    Decoded d = decode(1, ethernet(0x0800, ipv4(6, A4, B4, tcp(40000, 53, 0x18, over_tcp, ip4(A4), ip4(B4)))));
    EXPECT_TRUE(d.dump.contains("DNS\n    Length: 29")) << d.dump.toStdString();
    EXPECT_TRUE(d.dump.contains("Question: example.org AAAA (28) IN (1)"));
    d = decode(1, ethernet(0x86DD, ipv6(17, "fe80::1", "ff02::fb", udp(5353, 5353, query, ip6("fe80::1"), ip6("ff02::fb")))));
    EXPECT_TRUE(d.dump.contains("mDNS\n")) << d.dump.toStdString();
}

TEST(LayerDump, DnsCompressionLoopsAndPointerChainsAreCut) {
    // A name that points at itself, and one that hops through a long chain.
    QByteArray loop = be16(1) + be16(0x0100) + be16(2) + be16(0) + be16(0) + be16(0);
    loop += be16(0xC00C) + be16(1) + be16(1);
    const Decoded d = decode(1, ethernet(0x0800, ipv4(17, A4, B4, udp(1234, 53, loop, ip4(A4), ip4(B4)))));
    EXPECT_TRUE(d.dump.contains("Question: (malformed or truncated)")) << d.dump.toStdString();
    QByteArray chain = be16(1) + be16(0x0100) + be16(1) + be16(0) + be16(0) + be16(0);
    for (int i = 0; i < 200; ++i) chain += be16(0xC000 | (12 + 2 * (i + 1)));
    chain += QByteArray(1, '\0');
    const Decoded c = decode(1, ethernet(0x0800, ipv4(17, A4, B4, udp(1234, 53, chain, ip4(A4), ip4(B4)))));
    EXPECT_TRUE(c.dump.contains("Question: (malformed or truncated)")) << c.dump.toStdString();
}

TEST(LayerDump, TlsClientHelloServerNameAndAlpnAreEscaped) {
    const QByteArray host("evil\r\n\x1b]0;pwn\x07.example");
    const QByteArray sni_list = bytes({0}) + be16(int(host.size())) + host;
    const QByteArray sni = be16(0) + be16(int(sni_list.size()) + 2) + be16(int(sni_list.size())) + sni_list;
    const QByteArray protocols = bytes({2}) + "h2" + bytes({8}) + "http/1.1";
    const QByteArray alpn = be16(16) + be16(int(protocols.size()) + 2) + be16(int(protocols.size())) + protocols;
    const QByteArray extensions = sni + alpn;
    const QByteArray hello = be16(0x0303) + QByteArray(32, '\x11') + bytes({0}) + be16(4) + be16(0x1301) +
                             be16(0x1302) + bytes({1, 0}) + be16(int(extensions.size())) + extensions;
    const QByteArray handshake = bytes({1}) + bytes({0, int(hello.size()) >> 8, int(hello.size())}) + hello;
    const QByteArray record = bytes({22}) + be16(0x0301) + be16(int(handshake.size())) + handshake;
    const Decoded d = decode(1, ethernet(0x0800, ipv4(6, A4, B4, tcp(40000, 443, 0x18, record, ip4(A4), ip4(B4)))));
    expect_clean_ascii(d.dump);
    EXPECT_TRUE(d.dump.contains("TLS record\n    Content type: Handshake (22)")) << d.dump.toStdString();
    EXPECT_TRUE(d.dump.contains("Handshake type: Client hello (1)"));
    EXPECT_TRUE(d.dump.contains("Cipher suites: 2"));
    EXPECT_TRUE(d.dump.contains("Server name: \"evil\\x0d\\x0a\\x1b]0;pwn\\x07.example\""));
    EXPECT_TRUE(d.dump.contains("ALPN: \"h2\", \"http/1.1\""));
}

TEST(LayerDump, DhcpAndNtp) {
    QByteArray dhcp = bytes({1, 1, 6, 0}) + be32(0x3903f326) + be16(0) + be16(0x8000) + QByteArray(16, '\0') +
                      mac(kMacA) + QByteArray(10 + 64 + 128, '\0') + be32(0x63825363) +
                      bytes({53, 1, 1, 12, 4}) + "host" + bytes({55, 3, 1, 3, 6, 255});
    Decoded d = decode(1, ethernet(0x0800, ipv4(17, "0.0.0.0", "255.255.255.255",
                                                udp(68, 67, dhcp, ip4("0.0.0.0"), ip4("255.255.255.255")))));
    EXPECT_TRUE(d.dump.contains("DHCP\n    Message: Boot request (1)")) << d.dump.toStdString();
    EXPECT_TRUE(d.dump.contains("Client hardware address: 02:00:00:00:00:0a"));
    EXPECT_TRUE(d.dump.contains("Option: Message type (53): Discover (1)"));
    EXPECT_TRUE(d.dump.contains("Option: Host name (12): \"host\""));
    EXPECT_TRUE(d.dump.contains("Option: Parameter request list (55): 1, 3, 6"));
    EXPECT_TRUE(d.dump.contains("Flags: 0x8000 (Broadcast)"));

    // 2024-01-01 00:00:00 UTC is NTP second 3913056000.
    const QByteArray ntp = bytes({0x23, 2, 6, 0xEC}) + be32(0) + be32(0) + ip4("192.0.2.1") +
                           QByteArray(24, '\0') + be32(3913056000u) + be32(0x80000000u);
    d = decode(1, ethernet(0x0800, ipv4(17, A4, B4, udp(123, 123, ntp, ip4(A4), ip4(B4)))));
    EXPECT_TRUE(d.dump.contains("NTP\n    Leap indicator: 0\n    Version: 4\n    Mode: Client (3)")) << d.dump.toStdString();
    EXPECT_TRUE(d.dump.contains("Precision: -20"));
    EXPECT_TRUE(d.dump.contains("Reference ID: 192.0.2.1"));
    EXPECT_TRUE(d.dump.contains("Transmit timestamp: 2024-01-01 00:00:00.500000 UTC"));
}

TEST(LayerDump, NestedTunnelsStopAtTheDepthCap) {
    QByteArray inner = icmp(8, 0, 0, {});
    int protocol = 1;
    for (int i = 0; i < 60; ++i) {
        inner = ipv4(protocol, A4, B4, inner.left(65000));
        protocol = 4;
        if (inner.size() > 60000) break;
    }
    const Decoded d = decode(1, ethernet(0x0800, inner));
    EXPECT_EQ(d.protocol, "IP");  // the ICMP header lies beyond the cap
    EXPECT_TRUE(d.dump.contains("Decoding stopped: more than 32 nested layers")) << d.dump.left(300).toStdString();
}

TEST(LayerDump, LongExtensionHeaderChainStopsAtTheDepthCap) {
    QByteArray chain = udp(1, 2, {}, ip6(A6), ip6(B6));
    int next = 17;
    for (int i = 0; i < 200; ++i) {
        chain = bytes({next, 0, 1, 4, 0, 0, 0, 0}) + chain;  // destination options with PadN
        next = 60;
    }
    const Decoded d = decode(229, ipv6(60, A6, B6, chain));
    EXPECT_EQ(d.protocol, "IPv6");
    EXPECT_TRUE(d.dump.contains("Decoding stopped"));
}

TEST(LayerDump, Ipv4TotalLengthBoundsTheTransportAndLeavesATrailer) {
    QByteArray f = ethernet(0x0800, ipv4(17, A4, B4, udp(1, 2, "abc", ip4(A4), ip4(B4))));
    f += QByteArray(7, '\0');  // Ethernet padding after the datagram
    const Decoded d = decode(1, f);
    EXPECT_TRUE(d.dump.contains("Checksum: 0x")) << d.dump.toStdString();
    EXPECT_TRUE(d.dump.contains("(correct)"));
    EXPECT_TRUE(d.dump.contains("Payload: 3 bytes\nTrailer: 7 bytes")) << d.dump.toStdString();
    // A datagram claiming more than was captured is not verified, and says why.
    const Decoded cut = decode(1, ethernet(0x0800, ipv4(17, A4, B4, udp(1, 2, QByteArray(100, 'z'), ip4(A4), ip4(B4)))).left(60));
    EXPECT_TRUE(cut.dump.contains("not verified: segment not fully captured")) << cut.dump.toStdString();
}

}  // namespace
