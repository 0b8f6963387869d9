// golden-captures FOLDER: writes the project's own small captures of the
// golden set into FOLDER ("crafted-*.pcap"), each frame built header by
// header, so that every protocol family and every hostile shape the decoder
// must survive has a case whose bytes are known and free of anyone's traffic.
// Only documentation addresses (RFC 5737, RFC 3849) and locally administered
// MAC addresses appear. The output is the same on every run: the time stamps
// are fixed.
#include "tests/dissect/frame_builder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <net/ethernet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <vector>

using namespace kestrune::test;

namespace {

// The numbers by the system's names (netinet, net/ethernet).
constexpr int kTcp = IPPROTO_TCP;
constexpr int kUdp = IPPROTO_UDP;
constexpr int kIcmp = IPPROTO_ICMP;
constexpr int kIcmpv6 = IPPROTO_ICMPV6;
constexpr int kIpv4 = ETHERTYPE_IP;
constexpr int kIpv6 = ETHERTYPE_IPV6;
constexpr int kArp = ETHERTYPE_ARP;
constexpr int kAck = TH_ACK;
constexpr int kPshAck = TH_PUSH | TH_ACK;
constexpr int kSyn = TH_SYN;
// IEEE 802.1ad, the service tag of QinQ (no name in net/ethernet.h).
constexpr int kServiceVlan = 0x88A8;

const char* kHostA = "192.0.2.10";
const char* kHostB = "198.51.100.20";
const char* kHostC = "203.0.113.30";
const char* kHost6A = "2001:db8::a";
const char* kHost6B = "2001:db8:1::b";

struct Frame {
    QByteArray bytes;
    // The length on the wire; the bytes' own size when 0.
    quint32 wire_length = 0;
};

QByteArray text(const char* s) { return QByteArray(s); }

QByteArray tcp4(int sport, int dport, int flags, const QByteArray& payload, const char* src = kHostA,
                const char* dst = kHostB) {
    return ethernet(kIpv4, ipv4(kTcp, src, dst, tcp(sport, dport, flags, payload, ip4(src), ip4(dst))));
}

QByteArray udp4(int sport, int dport, const QByteArray& payload, const char* src = kHostA,
                const char* dst = kHostB) {
    return ethernet(kIpv4, ipv4(kUdp, src, dst, udp(sport, dport, payload, ip4(src), ip4(dst))));
}

// A DNS name as labels, each led by its length.
QByteArray dns_name(std::initializer_list<const char*> labels) {
    QByteArray out;
    for (const char* label : labels) out += char(qstrlen(label)) + QByteArray(label);
    return out + '\0';
}

QByteArray dns_query(int id, const QByteArray& name) {
    return be16(id) + be16(0x0100) + be16(1) + be16(0) + be16(0) + be16(0) + name + be16(1) + be16(1);
}

QByteArray tls_client_hello(const QByteArray& server_name) {
    const QByteArray name_entry = bytes({0}) + be16(int(server_name.size())) + server_name;
    const QByteArray sni = be16(0) + be16(int(name_entry.size()) + 2) + be16(int(name_entry.size())) +
                           name_entry;
    const QByteArray versions = be16(43) + be16(3) + bytes({2, 0x03, 0x04});
    const QByteArray extensions = sni + versions;
    QByteArray body = be16(0x0303) + QByteArray(32, '\x11') + bytes({0}) + be16(4) + be16(0x1301) +
                      be16(0x1302) + bytes({1, 0}) + be16(int(extensions.size())) + extensions;
    const QByteArray handshake = bytes({1, 0}) + be16(int(body.size())) + body;
    return bytes({0x16}) + be16(0x0301) + be16(int(handshake.size())) + handshake;
}

QByteArray dhcp_discover() {
    QByteArray bootp = bytes({1, 1, 6, 0}) + be32(0x3903F326) + be16(0) + be16(0x8000);
    bootp += QByteArray(16, '\0');  // ciaddr, yiaddr, siaddr, giaddr
    bootp += mac(kMacA) + QByteArray(10, '\0') + QByteArray(64 + 128, '\0');
    bootp += be32(0x63825363);
    bootp += bytes({53, 1, 1, 55, 4, 1, 3, 6, 15, 12, 4}) + text("host") + bytes({255});
    return bootp;
}

// An IPv6 extension header of `next` with `body` (padded to 8-byte units).
QByteArray ipv6_extension(int next, QByteArray body) {
    while ((body.size() + 2) % 8) body += '\0';
    return bytes({next, int((body.size() + 2) / 8 - 1)}) + body;
}

QByteArray ipv6_raw(int next_header, const char* src, const char* dst, const QByteArray& payload) {
    return ethernet(kIpv6, ipv6(next_header, src, dst, payload));
}

// Each file: its name and its frames, in file order.
struct Capture {
    const char* name;
    int link_type;
    std::vector<Frame> frames;
    // Bytes cut from the end of the written file: a capture that breaks off.
    int cut_tail = 0;
};

std::vector<Capture> captures() {
    std::vector<Capture> out;

    const QByteArray request = text(
        "GET /index.html HTTP/1.1\r\nHost: www.example.com\r\nUser-Agent: golden/1.0\r\nAccept: */*\r\n\r\n");
    const QByteArray response = text(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
    // A header that carries a terminal's escape sequence and a bidirectional
    // override: the dump must show them, never pass them on.
    const QByteArray hostile = text(
        "GET /\x1b]0;owned\x07 HTTP/1.1\r\nHost: ex\xe2\x80\xae"
        "ample.com\r\nX-Note: a\x1b[2Jb\r\n\r\n");
    out.push_back({"crafted-http",
                   DLT_EN10MB,
                   {{tcp4(49152, 80, kPshAck, request)},
                    {tcp4(80, 49152, kPshAck, response, kHostB, kHostA)},
                    {tcp4(49153, 80, kPshAck, hostile)}}});

    out.push_back({"crafted-tls",
                   DLT_EN10MB,
                   {{tcp4(49200, 443, kPshAck, tls_client_hello("www.example.com"))},
                    {tcp4(49201, 443, kPshAck, tls_client_hello(text("evil\x1b[31m\n.example")))},
                    // A record that claims more than the segment holds.
                    {tcp4(49202, 443, kPshAck, tls_client_hello("www.example.com").left(40))}}});

    const QByteArray query = dns_query(0x1234, dns_name({"www", "example", "com"}));
    QByteArray answer = query;
    answer[2] = char(0x81);
    answer[3] = char(0x80);
    answer[7] = 1;  // one answer: the name by pointer, A, IN, TTL 300, 192.0.2.1
    answer += be16(0xC00C) + be16(1) + be16(1) + be32(300) + be16(4) + ip4("192.0.2.1");
    // A name whose pointer points at itself: a reader that follows it loops.
    const QByteArray loop = be16(0x4321) + be16(0x0100) + be16(1) + be16(0) + be16(0) + be16(0) +
                            be16(0xC00C) + be16(1) + be16(1);
    const QByteArray odd_label = dns_query(0x5555, dns_name({"a\x01\x7f", "ex ample"}));
    out.push_back({"crafted-dns",
                   DLT_EN10MB,
                   {{udp4(53000, 53, query)},
                    {udp4(53, 53000, answer, kHostB, kHostA)},
                    {udp4(53001, 53, loop)},
                    {udp4(53002, 53, odd_label)}}});

    out.push_back({"crafted-dhcp",
                   DLT_EN10MB,
                   {{ethernet(kIpv4,
                              ipv4(kUdp, "0.0.0.0", "255.255.255.255",
                                   udp(68, 67, dhcp_discover(), ip4("0.0.0.0"), ip4("255.255.255.255"))),
                              "ff:ff:ff:ff:ff:ff")},
                    // Options that run past the end of the datagram.
                    {udp4(68, 67, dhcp_discover().left(240) + bytes({53, 9, 1}))}}});

    QByteArray reply = arp_request(kHostB, kHostA);
    reply[7] = 2;  // a reply
    out.push_back({"crafted-arp",
                   DLT_EN10MB,
                   {{ethernet(kArp, arp_request(kHostA, kHostB), "ff:ff:ff:ff:ff:ff")},
                    {ethernet(kArp, reply)},
                    // Hardware type 6, addresses of odd sizes.
                    {ethernet(kArp, be16(6) + be16(kIpv4) + bytes({3, 2}) + be16(1) +
                                        bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))},
                    // Cut inside the sender's address.
                    {ethernet(kArp, arp_request(kHostA, kHostB).left(12))}}});

    const QByteArray quoted_udp = ipv4(kUdp, kHostA, kHostC,
                                       udp(40000, 33434, text("probe"), ip4(kHostA), ip4(kHostC)));
    const QByteArray quoted_tcp = ipv4(kTcp, kHostA, kHostC,
                                       tcp(40001, 80, kSyn, {}, ip4(kHostA), ip4(kHostC)));
    const QByteArray quoted_v6 = ipv6(kUdp, kHost6A, kHost6B,
                                      udp(40002, 53, QByteArray(1400, 'x'), ip6(kHost6A), ip6(kHost6B)));
    out.push_back({"crafted-icmp-errors",
                   DLT_EN10MB,
                   {{ethernet(kIpv4, ipv4(kIcmp, kHostB, kHostA, icmp(8, 0, 0x00010001, text("ping"))))},
                    {ethernet(kIpv4, ipv4(kIcmp, kHostC, kHostA, icmp(3, 3, 0, quoted_udp.left(28))))},
                    {ethernet(kIpv4, ipv4(kIcmp, kHostB, kHostA, icmp(11, 0, 0, quoted_tcp.left(28))))},
                    // A quoted header cut inside its addresses.
                    {ethernet(kIpv4, ipv4(kIcmp, kHostB, kHostA, icmp(3, 1, 0, quoted_udp.left(10))))},
                    {ipv6_raw(kIcmpv6, kHost6B, kHost6A,
                              icmpv6(2, 0, 1280, quoted_v6.left(48), ip6(kHost6B), ip6(kHost6A)))}}});

    const QByteArray v6_udp = udp(5353, 5353, text("ext"), ip6(kHost6A), ip6(kHost6B));
    const QByteArray chain =
        ipv6_extension(IPPROTO_ROUTING, bytes({5, 2, 0, 0, 1, 0})) +   // hop-by-hop: router alert, PadN
        ipv6_extension(IPPROTO_FRAGMENT, bytes({0, 0, 0, 0, 0, 0})) +  // routing: type 0, none left
        bytes({IPPROTO_DSTOPTS, 0, 0, 0}) + be32(0xCAFE) +             // fragment: the whole datagram
        ipv6_extension(kUdp, bytes({1, 4, 0, 0, 0, 0})) + v6_udp;      // destination options: PadN
    out.push_back({"crafted-ipv6-extensions",
                   DLT_EN10MB,
                   {{ipv6_raw(IPPROTO_HOPOPTS, kHost6A, kHost6B, chain)},
                    // A later fragment: what follows is not a header.
                    {ipv6_raw(IPPROTO_FRAGMENT, kHost6A, kHost6B,
                              bytes({kUdp, 0, 0x05, 0x28}) + be32(0xCAFE) + text("payload"))},
                    // A hop-by-hop header whose length runs past the frame.
                    {ipv6_raw(IPPROTO_HOPOPTS, kHost6A, kHost6B, bytes({kUdp, 200, 1, 0}))},
                    // No next header.
                    {ipv6_raw(IPPROTO_NONE, kHost6A, kHost6B, text("ignored"))}}});

    const QByteArray inner_ip = ipv4(kIcmp, kHostA, kHostB, icmp(8, 0, 0x00020001, text("tun")));
    const QByteArray inner_ether = ethernet(kIpv4, inner_ip, "02:00:00:00:00:0c", "02:00:00:00:00:0d");
    const QByteArray vxlan = be32(0x08000000) + be32(4242 << 8) + inner_ether;
    const QByteArray gre = be16(0) + be16(kIpv4) + inner_ip;
    const QByteArray v6_in_v4 = ipv6(kUdp, kHost6A, kHost6B, v6_udp);
    out.push_back(
        {"crafted-tunnels",
         DLT_EN10MB,
         {{ethernet(kIpv4, ipv4(IPPROTO_GRE, kHostC, kHostB, gre))},
          {udp4(51000, 4789, vxlan, kHostC, kHostB)},
          {udp4(51001, 6081, geneve(0x6558, 77, geneve_option(0x0102, 1, be32(7)), inner_ether), kHostC,
                kHostB)},
          {ethernet(kIpv4, ipv4(IPPROTO_IPV6, kHostC, kHostB, v6_in_v4))},
          {ethernet(kIpv4, ipv4(IPPROTO_IPIP, kHostC, kHostB, inner_ip))},
          // A GRE header that names a protocol it does not carry.
          {ethernet(kIpv4, ipv4(IPPROTO_GRE, kHostC, kHostB, be16(0) + be16(0x1234) + text("??")))}}});

    out.push_back(
        {"crafted-vlan",
         DLT_EN10MB,
         {{ethernet(ETHERTYPE_VLAN,
                    vlan(10, kIpv4,
                         ipv4(kUdp, kHostA, kHostB, udp(1234, 5678, text("v"), ip4(kHostA), ip4(kHostB)))))},
          {ethernet(kServiceVlan, vlan(100, ETHERTYPE_VLAN,
                                       vlan(10, kIpv6,
                                            ipv6(kTcp, kHost6A, kHost6B,
                                                 tcp(1, 22, kSyn, {}, ip6(kHost6A), ip6(kHost6B))))))},
          {ethernet(ETHERTYPE_VLAN, vlan(20, kArp, arp_request(kHostA, kHostC)), "ff:ff:ff:ff:ff:ff")},
          // A tag and nothing after it.
          {ethernet(ETHERTYPE_VLAN, be16(30))}}});

    const QByteArray full = tcp4(49160, 80, kPshAck, request);
    QByteArray bad_ihl = udp4(1, 2, text("x"));
    bad_ihl[14] = 0x44;  // a header length of 16 bytes
    QByteArray long_total = udp4(3, 4, text("y"));
    long_total[16] = 0x07;  // total length 2000 and more
    QByteArray bad_version = udp4(5, 6, text("z"));
    bad_version[14] = 0x75;
    QByteArray short_offset = tcp4(7, 8, kAck, text("w"));
    short_offset[46] = 0x30;  // a data offset of 12 bytes
    QByteArray short_udp = udp4(9, 10, text("udp"));
    short_udp[38] = 0;
    short_udp[39] = 4;  // a UDP length shorter than its header
    out.push_back({"crafted-malformed",
                   DLT_EN10MB,
                   {{full.left(54), quint32(full.size())},  // captured up to the TCP header only
                    {full.left(30), quint32(full.size())},  // cut inside the IPv4 header
                    {bad_ihl},
                    {long_total},
                    {bad_version},
                    {short_offset},
                    {short_udp},
                    {bytes({0x02, 0x00, 0x00})},
                    {QByteArray()}}});

    out.push_back({"crafted-broken-off",
                   DLT_EN10MB,
                   {{udp4(1000, 2000, text("first"))}, {udp4(1000, 2000, text("second, cut short"))}},
                   20});

    // Linux cooked capture v2: protocol, reserved, interface index, ARPHRD,
    // packet type, address length, 8 address bytes.
    const auto sll2 = [](int protocol, const QByteArray& payload) {
        return be16(protocol) + be16(0) + be32(3) + be16(1) + bytes({4, 6}) + mac(kMacA) + bytes({0, 0}) +
               payload;
    };
    out.push_back({"crafted-sll2",
                   DLT_LINUX_SLL2,
                   {{sll2(kIpv4, ipv4(kUdp, kHostA, kHostB,
                                      udp(123, 123, QByteArray(48, '\x1b'), ip4(kHostA), ip4(kHostB))))},
                    {sll2(kIpv6, ipv6(kIcmpv6, kHost6A, kHost6B,
                                      icmpv6(128, 0, 0x00070001, text("six"), ip6(kHost6A), ip6(kHost6B))))},
                    {sll2(kIpv4, QByteArray()).left(10)}}});

    // BSD loopback: the address family in the capturing host's byte order.
    const auto null_link = [](quint32 family, const QByteArray& payload) {
        QByteArray header(4, '\0');
        for (int i = 0; i < 4; ++i) header[i] = char(family >> (8 * i));
        return header + payload;
    };
    out.push_back(
        {"crafted-null-loopback",
         DLT_NULL,
         {{null_link(2, ipv4(kTcp, "127.0.0.1", "127.0.0.1",
                             tcp(5000, 6000, kSyn, {}, ip4("127.0.0.1"), ip4("127.0.0.1"))))},
          {null_link(30, ipv6(kUdp, "::1", "::1", udp(7000, 8000, text("lo6"), ip6("::1"), ip6("::1"))))},
          {null_link(99, text("unknown family"))}}});
    return out;
}

bool write_capture(const QString& path, const Capture& capture) {
    pcap_t* dead = pcap_open_dead(capture.link_type, 65535);
    if (!dead) return false;
    pcap_dumper_t* dumper = pcap_dump_open(dead, QFile::encodeName(path).constData());
    if (!dumper) {
        std::fprintf(stderr, "%s\n", pcap_geterr(dead));
        pcap_close(dead);
        return false;
    }
    quint32 seconds = 1700000000;
    for (const Frame& frame : capture.frames) {
        pcap_pkthdr header{};
        header.ts.tv_sec = seconds++;
        header.ts.tv_usec = 250000;
        header.caplen = quint32(frame.bytes.size());
        header.len = frame.wire_length ? frame.wire_length : header.caplen;
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header,
                  reinterpret_cast<const u_char*>(frame.bytes.constData()));
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    if (capture.cut_tail == 0) return true;
    QFile file(path);
    return file.resize(file.size() - capture.cut_tail);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: golden-captures FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const Capture& capture : captures()) {
        const QString path = folder.filePath(QString::fromLatin1(capture.name) + QStringLiteral(".pcap"));
        if (!write_capture(path, capture)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
