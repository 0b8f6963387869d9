// The dissector over a table of crafted frames: every link type, every layer
// kind's fields, tunnels (the outermost layer answers field reads, a layer
// test looks anywhere), fragments, extension headers, ICMP errors, and the
// frame decoding's results for the same frames.
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "tests/dissect/frame_builder.h"
#include "tests/support/exact_frame_copy.h"
#include "tests/support/shown_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// Documentation addresses. In most tunnel cases the A/B pair sits on the outer packet and C/D on
// the inner one, so a field read from the wrong layer shows up as a different address text.
constexpr const char* A4 = "198.51.100.1";
constexpr const char* B4 = "198.51.100.2";
constexpr const char* C4 = "203.0.113.1";
constexpr const char* D4 = "203.0.113.2";
constexpr const char* A6 = "2001:db8::1";
constexpr const char* B6 = "2001:db8::2";
// C6 and D6 exercise the IPv6 text form. C6 has a single zero group, which must stay written out.
// D6 has two zero runs of equal length, of which the first is shortened: 2001:db8:0:0:1:0:0:2
// reads 2001:db8::1:0:0:2.
constexpr const char* C6 = "2001:db8:0:1:1:1:1:1";
constexpr const char* D6 = "2001:db8:0:0:1:0:0:2";

using Kinds = std::set<LayerKind>;
const Kinds kEth = {LayerKind::Ethernet};

// The decoded event in text form, "N/A" standing for a field the event leaves empty. The rows fill
// it by position, so a row that expects an ICMP type has to spell out both ports as "N/A" first.
struct Expect {
    const char* protocol;
    const char* src_ip = "N/A";
    const char* dst_ip = "N/A";
    const char* src_port = "N/A";
    const char* dst_port = "N/A";
    // -1 cannot clash with a real value, since type and code are single bytes. Zero would clash:
    // an echo reply is type 0, code 0, and the NullLoopbackLittleEndian row expects exactly that.
    int icmp_type = -1;  // -1: absent
    int icmp_code = -1;
};

// One whole frame and what must come out of it. Rows are aggregates filled by position, so a field
// inserted in the middle shifts the existing rows; a new one belongs at the end with a default, as
// dump_lacks has.
struct Case {
    const char* name;
    int link_type;
    QByteArray frame;
    // The exact set, not a minimum: a kind that is missing here must be absent from the frame. It
    // counts layers inside tunnels too. IGMP, ICMPv6, VLAN tags, GRE, VXLAN and Geneve have no
    // entry in these sets and are checked through the dump text.
    Kinds layers;
    Expect expect;
    // Substrings of the layer dump, looked up independently of each other, so their order here
    // proves nothing. Where order or indentation matters, a row uses one string spanning several
    // lines.
    std::vector<const char*> dump_has;
    std::vector<const char*> dump_lacks = {};
};

// The addresses are needed because the UDP checksum covers a pseudo header with source and
// destination IP. They must equal those given to the surrounding ipv4() call, so a packet between
// C4 and D4 has to name them here as well; otherwise the dump reports the checksum as incorrect.
QByteArray udp4(int sp, int dp, const QByteArray& payload, const char* s = A4, const char* d = B4) {
    return udp(sp, dp, payload, ip4(s), ip4(d));
}
QByteArray udp6(int sp, int dp, const QByteArray& payload, const char* s = A6, const char* d = B6) {
    return udp(sp, dp, payload, ip6(s), ip6(d));
}
// Flags 0x12 are SYN and ACK; the IPv6 variant below sends 0x18, PSH and ACK. The addresses feed
// the checksum as in udp4.
QByteArray tcp4(int sp, int dp, const QByteArray& payload = {}, const char* s = A4, const char* d = B4) {
    return tcp(sp, dp, 0x12, payload, ip4(s), ip4(d));
}
QByteArray tcp6(int sp, int dp, const QByteArray& payload = {}, const char* s = A6, const char* d = B6) {
    return tcp(sp, dp, 0x18, payload, ip6(s), ip6(d));
}
// Linux cooked header, 16 bytes: packet type, hardware type, address length 6, an address field of
// fixed 8 bytes (the MAC plus two bytes of padding), then the protocol. Dropping the padding would
// move the protocol field.
QByteArray sll(int protocol, const QByteArray& payload) {
    return be16(0) + be16(1) + be16(6) + mac(kMacA) + bytes({0, 0}) + be16(protocol) + payload;
}
// The second version of the cooked header puts the protocol first and is 20 bytes long: protocol,
// reserved, interface index 3, hardware type, packet type 4, address length 6 and the padded
// 8-byte address.
QByteArray sll2(int protocol, const QByteArray& payload) {
    return be16(protocol) + be16(0) + be32(3) + be16(1) + bytes({4, 6}) + mac(kMacA) +
           bytes({0, 0}) + payload;
}
// An IPv6 extension header. length_units counts 8-byte units beyond the first 8 bytes, so 0 goes
// with a 6-byte body. Nothing here checks that the two agree; a caller that gets it wrong shifts
// the headers that follow.
QByteArray ext(int next, int length_units, const QByteArray& body) {
    return bytes({next, length_units}) + body;
}
// An authentication header (RFC 4302) with a 12-byte integrity check value:
// 24 bytes, its length field 24 / 4 - 2.
QByteArray ah(int next, const QByteArray& payload) {
    // After the next header, length and two reserved bytes come the security parameters index
    // 0x1001 and sequence number 7, both of which the dump must show. The 24 bytes are also a
    // multiple of 8, as IPv6 requires, so one helper serves both carriers.
    return bytes({next, 4, 0, 0}) + be32(0x00001001) + be32(7) + QByteArray(12, '\xab') + payload;
}
// An IGMPv2 membership report for 224.0.0.251, its checksum right.
const QByteArray kIgmpReport = bytes({0x16, 0, 0x09, 0x04, 224, 0, 0, 251});
// An IPv6 fragment header: `offset` in bytes (a multiple of 8), `more` fragments flag.
QByteArray frag6(int next, int offset, bool more) {
    // The field holds the offset in 8-byte units in its upper 13 bits, which equals the byte
    // offset itself when that is a multiple of 8: 1448 is 181 units, and 181 shifted left by 3 is
    // 1448 again. The low bits are then free, and bit 0 takes the more-fragments flag.
    return bytes({next, 0}) + be16(offset | (more ? 1 : 0)) + be32(0xabcd);
}

// Builds the table that the FrameCase suite runs over. Each name becomes part of a test name, so
// it must be unique and made of letters, digits and underscores.
std::vector<Case> cases() {
    const QByteArray payload("hello");
    std::vector<Case> c;
    // The baseline row. "(correct)" with its parenthesis cannot match inside "(incorrect, ...",
    // and forbidding "incorrect" covers the IPv4 and the TCP checksum together.
    c.push_back({"EthernetIpv4Tcp", 1, ethernet(0x0800, ipv4(6, "10.0.0.1", "10.0.0.2",
                 tcp(443, 80, 0x12, {}, ip4("10.0.0.1"), ip4("10.0.0.2")))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP},
                 {"TCP", "10.0.0.1", "10.0.0.2", "443", "80"},
                 {"Ethernet II", "Destination: 02:00:00:00:00:0b", "Source: 02:00:00:00:00:0a",
                  "Type: IPv4 (0x0800)", "Protocol: TCP (6)", "Header checksum: 0x", "(correct)",
                  "Flags: 0x012 (SYN, ACK)", "Source port: 443"},
                 {"incorrect"}});
    // The 32-bit argument is the rest of the ICMP header: 0x00010002 splits into identifier 1 and
    // sequence number 2. The 5 payload bytes are "hello".
    c.push_back({"EthernetIpv4IcmpEcho", 1, ethernet(0x0800, ipv4(1, A4, B4, icmp(8, 0, 0x00010002, payload))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::ICMP},
                 {"ICMP", A4, B4, "N/A", "N/A", 8, 0},
                 {"Type: Echo request (8)", "Identifier: 0x0001 (1)", "Sequence number: 2",
                  "Payload: 5 bytes"},
                 {"incorrect"}});
    // IGMP is described in the dump but is not a layer kind, so the event falls back to protocol
    // "IP" with the IPv4 addresses and no ports.
    c.push_back({"EthernetIpv4Igmp", 1, ethernet(0x0800, ipv4(2, A4, "224.0.0.1",
                 bytes({0x16, 0, 0xfa, 0x04, 224, 0, 0, 251}))),
                 {LayerKind::Ethernet, LayerKind::IPv4}, {"IP", A4, "224.0.0.1"},
                 {"IGMP", "Version 2 membership report", "Group address: 224.0.0.251"}});
    // The authentication header names what follows it by its carrier's
    // numbers: inside IPv4, IGMP is followed and IPv6's own numbers are not.
    c.push_back({"EthernetIpv4AhIgmp", 1, ethernet(0x0800, ipv4(51, A4, "224.0.0.1", ah(2, kIgmpReport))),
                 {LayerKind::Ethernet, LayerKind::IPv4}, {"IP", A4, "224.0.0.1"},
                 {"Protocol: Authentication header (51)",
                  "\nIPv4 authentication header\n    Next header: IGMP (2)\n    Length: 24 bytes\n"
                  "    Security parameters index: 0x00001001\n    Sequence number: 7\nIGMP\n",
                  "Version 2 membership report", "Checksum: 0x0904 (correct)", "Group address: 224.0.0.251"},
                 {"IPv6", "Payload: "}});
    // The authentication header adds no layer kind of its own, and the TCP segment behind it still
    // supplies the protocol and ports as if it followed IPv4 directly.
    c.push_back({"EthernetIpv4AhTcp", 1, ethernet(0x0800, ipv4(51, A4, B4, ah(6, tcp4(22, 50000)))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP}, {"TCP", A4, B4, "22", "50000"},
                 {"\nIPv4 authentication header\n    Next header: TCP (6)\n", "Source port: 22"}, {"IPv6"}});
    // The 8 bytes would read as an ICMPv6 echo request (type 128) if number 58 were followed.
    // Inside IPv4 the number is named but its content stays an undecoded payload, hence both the
    // "Payload: 8 bytes" and the forbidden "Echo request".
    c.push_back({"EthernetIpv4AhDoesNotFollowIcmpv6", 1,
                 ethernet(0x0800, ipv4(51, A4, B4, ah(58, bytes({128, 0, 0, 0, 0, 1, 0, 1})))),
                 {LayerKind::Ethernet, LayerKind::IPv4}, {"IP", A4, B4},
                 {"\nIPv4 authentication header\n    Next header: ICMPv6 (58)\n", "\nPayload: 8 bytes"},
                 {"\nICMPv6\n", "Echo request"}});
    // The counterpart inside IPv6, where 58 is followed. The ICMPv6 checksum must come out right
    // even though an authentication header stands between it and the addresses it covers.
    c.push_back({"EthernetIpv6AhIcmpv6", 1,
                 ethernet(0x86DD, ipv6(51, A6, B6, ah(58, icmpv6(128, 0, 0x00070001, payload, ip6(A6), ip6(B6))))),
                 {LayerKind::Ethernet, LayerKind::IPv6}, {"IPv6", A6, B6},
                 {"Next header: Authentication header (51)",
                  "\nIPv6 authentication header\n    Next header: ICMPv6 (58)\n    Length: 24 bytes\n",
                  "\nICMPv6\n", "Type: Echo request (128)", "(correct)"},
                 {"IPv4", "incorrect", "IGMP"}});
    // The mirror image of the IPv4 rows: the same IGMP bytes that are decoded behind an
    // authentication header in IPv4 stay a payload of 8 bytes in IPv6.
    c.push_back({"EthernetIpv6AhDoesNotFollowIgmp", 1, ethernet(0x86DD, ipv6(51, A6, B6, ah(2, kIgmpReport))),
                 {LayerKind::Ethernet, LayerKind::IPv6}, {"IPv6", A6, B6},
                 {"\nIPv6 authentication header\n    Next header: IGMP (2)\n", "\nPayload: 8 bytes"},
                 {"\nIGMP\n", "membership"}});
    c.push_back({"EthernetIpv6Tcp", 1, ethernet(0x86DD, ipv6(6, A6, B6, tcp6(50000, 443))),
                 {LayerKind::Ethernet, LayerKind::IPv6, LayerKind::TCP},
                 {"TCP", A6, B6, "50000", "443"}, {"Type: IPv6 (0x86dd)", "Source: 2001:db8::1"},
                 {"incorrect"}});
    // ICMPv6 is not LayerKind::ICMP. The dump shows type 128, yet the event's protocol is "IPv6"
    // and its ICMP type and code stay empty, which the default -1 of Expect checks.
    c.push_back({"EthernetIpv6Icmpv6IsIpv6", 1, ethernet(0x86DD, ipv6(58, A6, B6,
                 icmpv6(128, 0, 0x00070001, payload, ip6(A6), ip6(B6)))),
                 {LayerKind::Ethernet, LayerKind::IPv6}, {"IPv6", A6, B6},
                 {"ICMPv6", "Type: Echo request (128)", "Checksum: 0x", "(correct)"}, {"incorrect"}});
    c.push_back({"AddressTextForms", 1, ethernet(0x86DD, ipv6(17, C6, D6, udp6(1, 2, {}, C6, D6)),
                 "ff:ff:ff:ff:ff:ff", "0a:1b:2c:3d:4e:5f"),
                 {LayerKind::Ethernet, LayerKind::IPv6, LayerKind::UDP},
                 // One zero group is not compressed; the longest run is.
                 {"UDP", "2001:db8:0:1:1:1:1:1", "2001:db8::1:0:0:2", "1", "2"}, {"0a:1b:2c:3d:4e:5f"}});
    // The 28-byte ARP packet is padded with 18 zeros to the 46-byte Ethernet minimum. Its length
    // follows from its own header, 8 + 2 * (6 + 4) = 28, and the rest must be reported as a
    // trailer, not as addresses.
    c.push_back({"EthernetArpRequest", 1, ethernet(0x0806, arp_request(A4, B4) + QByteArray(18, '\0'), "ff:ff:ff:ff:ff:ff"),
                 {LayerKind::Ethernet, LayerKind::ARP}, {"ARP", A4, B4},
                 {"ARP", "Operation: Request (1)", "Sender protocol address: 198.51.100.1",
                  "Target protocol address: 198.51.100.2", "Trailer: 18 bytes"}});
    // ATM ARP: another layout; still ARP, its addresses not decoded (and no trailer taken for them).
    c.push_back({"AtmArpAddressesAreNotDecoded", 1, ethernet(0x0806, be16(19) + be16(0x0800) + bytes({6, 0}) + be16(1) +
                 bytes({4, 6, 0, 4}) + mac(kMacA) + ip4(A4) + mac(kMacB) + ip4(B4) + QByteArray(10, '\0')),
                 {LayerKind::Ethernet, LayerKind::ARP}, {"ARP"},
                 {"ATM ARP\n    Hardware type: ATM (19)\n    Protocol type: IPv4 (0x0800)\n    Operation: Request (1)\n"
                  "    Length: 32 bytes\n    ATM addresses (RFC 2225): not decoded\nTrailer: 10 bytes"}});
    // An EtherType that is known by name but not decoded: the frame stays "Ethernet" and the
    // content is counted as payload.
    c.push_back({"EthernetLldpIsEthernet", 1, ethernet(0x88CC, QByteArray(20, '\x01')), kEth,
                 {"Ethernet"}, {"Type: LLDP (0x88cc)", "Payload: 20 bytes"}});
    // The bytes are a well-formed IPv4 packet of 20 + 20 bytes, but the link type does not say so.
    // The dissector must not guess: no layer is found and the 40 bytes are plain data.
    c.push_back({"UnknownLinkType", 147, ipv4(6, A4, B4, tcp4(1, 2)), {}, {"Unknown"},
                 {"Link type: Unknown (147), not decoded", "Data: 40 bytes (not decoded)"}, {"IPv4"}});
    // With no bytes at all there is not even an Ethernet layer, although the link type names one.
    // Decoding still gives an event, with protocol "Unknown".
    c.push_back({"EmptyEthernetFrame", 1, {}, {}, {"Unknown"}, {"Captured: 0 bytes"}});
    // Four link types that start directly with the IP header and must give the same result. With
    // no Ethernet layer, the event must carry no source MAC either.
    for (int link : {12, 14, 101, 228}) {
        c.push_back({link == 12 ? "RawIpv4" : link == 14 ? "RawIpv4OpenBsd" : link == 101 ? "RawIpv4File" : "LinkIpv4",
                     link, ipv4(17, A4, B4, udp4(5000, 6000, payload)),
                     {LayerKind::IPv4, LayerKind::UDP}, {"UDP", A4, B4, "5000", "6000"}, {"IPv4"}, {"Ethernet"}});
    }
    // Link type 12 again, now with IPv6 inside. There is no protocol field in front of the packet,
    // so the packet's own version number has to tell the two apart.
    c.push_back({"RawIpv6", 12, ipv6(17, A6, B6, udp6(1, 2, payload)), {LayerKind::IPv6, LayerKind::UDP},
                 {"UDP", A6, B6, "1", "2"}, {"Link type: Raw IP (12)"}});
    c.push_back({"LinkIpv6", 229, ipv6(6, A6, B6, tcp6(1, 2)), {LayerKind::IPv6, LayerKind::TCP},
                 {"TCP", A6, B6, "1", "2"}, {"Link type: Raw IPv6 (229)"}});
    // The 4-byte address family is in the byte order of the capturing machine, so both orders must
    // be understood: 2, 0, 0, 0 here is a little-endian 2, and the next row has a big-endian 30.
    c.push_back({"NullLoopbackLittleEndian", 0, bytes({2, 0, 0, 0}) + ipv4(1, A4, B4, icmp(0, 0, 0, {})),
                 {LayerKind::IPv4, LayerKind::ICMP}, {"ICMP", A4, B4, "N/A", "N/A", 0, 0},
                 {"BSD loopback", "Family: IPv4 (2)"}});
    c.push_back({"NullLoopbackBigEndianIpv6", 0, bytes({0, 0, 0, 30}) + ipv6(17, A6, B6, udp6(7, 9, {})),
                 {LayerKind::IPv6, LayerKind::UDP}, {"UDP", A6, B6, "7", "9"}, {"Family: IPv6 (30)"}});
    // IPv6 has different family numbers on different BSD systems. 24 here and 30 in the row above
    // must both lead to IPv6.
    c.push_back({"OpenBsdLoop", 108, bytes({0, 0, 0, 24}) + ipv6(6, A6, B6, tcp6(7, 9)),
                 {LayerKind::IPv6, LayerKind::TCP}, {"TCP", A6, B6, "7", "9"}, {"Family: IPv6 (24)"}});
    // A cooked header is not an Ethernet layer. Its source address appears in the dump, but the
    // event's source MAC stays empty, because the test ties that field to LayerKind::Ethernet.
    c.push_back({"LinuxCooked", 113, sll(0x0800, ipv4(17, A4, B4, udp4(53000, 9, payload))),
                 {LayerKind::IPv4, LayerKind::UDP}, {"UDP", A4, B4, "53000", "9"},
                 {"Linux cooked capture", "Source address: 02:00:00:00:00:0a", "Protocol: IPv4 (0x0800)"},
                 {"Ethernet II"}});
    c.push_back({"LinuxCookedArp", 113, sll(0x0806, arp_request(A4, B4)), {LayerKind::ARP},
                 {"ARP", A4, B4}, {"Sender hardware address: 02:00:00:00:00:0a"}});
    c.push_back({"LinuxCookedV2", 276, sll2(0x86DD, ipv6(6, A6, B6, tcp6(80, 8080))),
                 {LayerKind::IPv6, LayerKind::TCP}, {"TCP", A6, B6, "80", "8080"},
                 {"Linux cooked capture v2", "Interface index: 3", "Packet type: Sent by us (4)"}});
    // A VLAN tag is transparent to the layer set: it shows in the dump, and the EtherType inside
    // it decides what follows.
    c.push_back({"Vlan", 1, ethernet(0x8100, vlan(100, 0x0800, ipv4(6, A4, B4, tcp4(1, 2)))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP}, {"TCP", A4, B4, "1", "2"},
                 {"802.1Q VLAN tag", "VLAN ID: 100", "Type: 802.1Q VLAN (0x8100)"}});
    // Two stacked tags, the outer one with its own EtherType. Both IDs must appear, so the
    // dissector has to go on after the first tag to reach the IPv6 packet.
    c.push_back({"QinQ88a8", 1, ethernet(0x88A8, vlan(10, 0x8100, vlan(20, 0x86DD, ipv6(17, A6, B6, udp6(1, 2, {}))))),
                 {LayerKind::Ethernet, LayerKind::IPv6, LayerKind::UDP}, {"UDP", A6, B6, "1", "2"},
                 {"VLAN ID: 10", "VLAN ID: 20"}});
    c.push_back({"QinQ9100", 1, ethernet(0x9100, vlan(30, 0x0806, arp_request(A4, B4))),
                 {LayerKind::Ethernet, LayerKind::ARP}, {"ARP", A4, B4}, {"VLAN ID: 30"}});
    {
        // An 802.2 LLC header (AA AA 03), a zero organisation code and then an ordinary EtherType:
        // 8 bytes before the IPv4 packet.
        const QByteArray snap = bytes({0xAA, 0xAA, 0x03, 0, 0, 0}) + be16(0x0800) +
                                ipv4(17, A4, B4, udp4(1, 2, {}));
        // The number passed as EtherType is the payload size, 8 + 20 + 8 = 36. A value that small
        // is an 802.3 length, not a type, and it is also what lets the 6 zero bytes after it be
        // recognised as a trailer.
        c.push_back({"Ieee8023SnapIpv4", 1, ethernet(int(snap.size()), snap) + QByteArray(6, '\0'),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP}, {"UDP", A4, B4, "1", "2"},
                     {"IEEE 802.3 Ethernet", "802.2 LLC with SNAP", "Protocol ID: IPv4 (0x0800)",
                      "Trailer: 6 bytes"}});
        // LLC without SNAP: 3 header bytes, then 35 bytes that are only counted. The service
        // access point 0x42 names the spanning tree protocol, but no layer kind is added.
        const QByteArray stp = bytes({0x42, 0x42, 0x03}) + QByteArray(35, '\0');
        c.push_back({"Ieee8023Stp", 1, ethernet(int(stp.size()), stp, "01:80:c2:00:00:00"), kEth,
                     {"Ethernet"}, {"DSAP: Spanning tree (BPDU) (0x42)", "Payload: 35 bytes"}});
    }
    // Tunnels: a layer test looks anywhere, field reads take the outermost.
    c.push_back({"Ipv4InIpv6", 1, ethernet(0x86DD, ipv6(4, A6, B6, ipv4(6, C4, D4, tcp4(1, 2, {}, C4, D4)))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::IPv6, LayerKind::TCP},
                 {"TCP", C4, D4, "1", "2"}, {"Next header: IPv4 (IP-in-IP) (4)"}});
    // With the row above, this shows how an event picks its addresses when both IP versions are
    // present: IPv4 wins, whether it is the inner packet (C4 and D4 above) or the outer one (A4
    // and B4 here).
    c.push_back({"Ipv6InIpv4", 1, ethernet(0x0800, ipv4(41, A4, B4, ipv6(17, A6, B6, udp6(1, 2, {})))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::IPv6, LayerKind::UDP},
                 {"UDP", A4, B4, "1", "2"}, {"Protocol: IPv6 (41)"}});
    c.push_back({"Ipv4InIpv4", 1, ethernet(0x0800, ipv4(4, A4, B4, ipv4(1, C4, D4, icmp(8, 0, 0, {})))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::ICMP},
                 {"ICMP", A4, B4, "N/A", "N/A", 8, 0}, {"Source: 203.0.113.1"}});
    c.push_back({"Ipv6InIpv6", 229, ipv6(41, A6, B6, ipv6(6, C6, D6, tcp6(3, 4, {}, C6, D6))),
                 {LayerKind::IPv6, LayerKind::TCP}, {"TCP", A6, B6, "3", "4"}, {"Source: 2001:db8:0:1:1:1:1:1"}});
    // 0x2000 is the GRE flag for a key, which adds 4 bytes after the protocol type. If the
    // dissector missed it, the key 77 would be taken for the start of the inner IPv4 header.
    c.push_back({"GreIpv4", 1, ethernet(0x0800, ipv4(47, A4, B4, be16(0x2000) + be16(0x0800) + be32(77) +
                 ipv4(17, C4, D4, udp4(1000, 2000, payload, C4, D4)))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP}, {"UDP", A4, B4, "1000", "2000"},
                 {"GRE", "Key: 0x0000004d (77)", "Protocol type: IPv4 (0x0800)", "Source: 203.0.113.1"}});
    // Protocol type 0x6558 carries a complete Ethernet frame. The inner frame has MAC addresses of
    // its own so that its presence in the dump can be told from the outer header.
    c.push_back({"GreEthernetBridging", 1, ethernet(0x0800, ipv4(47, A4, B4, be16(0) + be16(0x6558) +
                 ethernet(0x0800, ipv4(6, C4, D4, tcp4(5, 6, {}, C4, D4)), "02:00:00:00:00:cc", "02:00:00:00:00:dd"))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP}, {"TCP", A4, B4, "5", "6"},
                 {"Source: 02:00:00:00:00:dd"}});
    {
        const QByteArray inner = ethernet(0x0800, ipv4(6, C4, D4, tcp4(7, 8, {}, C4, D4)),
                                          "02:00:00:00:00:cc", "02:00:00:00:00:dd");
        // The VXLAN header is 8 bytes: the flag 0x08 marks the network identifier as valid, and
        // the identifier is the three bytes 00 12 34, that is 0x1234 = 4660.
        const QByteArray vx = bytes({0x08, 0, 0, 0, 0, 0x12, 0x34, 0}) + inner;
        // Both UDP (outer) and TCP (inner) are present, and TCP is preferred: the event has the
        // outer addresses A4 and B4 with the inner ports 7 and 8. The outer ports 49152 and 4789
        // are left to the dump.
        c.push_back({"Vxlan", 1, ethernet(0x0800, ipv4(17, A4, B4, udp4(49152, 4789, vx))),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP, LayerKind::TCP},
                     {"TCP", A4, B4, "7", "8"}, {"VXLAN", "VXLAN network identifier: 4660", "Source port: 7"}});
    }
    {
        // Geneve, like VXLAN: the inner frame's layers are layers of the frame.
        const QByteArray inner = ethernet(0x0800, ipv4(6, C4, D4, tcp4(7, 8, {}, C4, D4)),
                                          "02:00:00:00:00:cc", "02:00:00:00:00:dd");
        // 12 bytes in total: the first option has a 4-byte header and 4 bytes of data, the second
        // a bare 4-byte header. Bit 0x80 in the first one's type marks it critical, which is why
        // the next row sets the header flag 0x40.
        const QByteArray options = geneve_option(0x0102, 0x80, bytes({1, 2, 3, 4})) +
                                   geneve_option(0xFFF0, 0x01, {});
        // The long expected string pins the order and indentation of the Geneve lines and that the
        // inner Ethernet header comes directly after the options.
        c.push_back({"GeneveWithOptions", 1,
                     ethernet(0x0800, ipv4(17, A4, B4, udp4(49152, 6081, geneve(0x6558, 0x1234, options, inner, 0x40)))),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP, LayerKind::TCP},
                     {"TCP", A4, B4, "7", "8"},
                     {"Geneve\n    Version: 0\n    Options length: 12 bytes\n    Flags: 0x40 (Critical options present)\n"
                      "    Protocol type: Transparent Ethernet bridging (0x6558)\n    Virtual network identifier: 4660\n"
                      "    Options: 12 bytes\n"
                      "        Option: class 0x0102, type 0x80 (critical), 4 bytes, data 01020304\n"
                      "        Option: class 0xfff0, type 0x01, 0 bytes\nEthernet II",
                      "Source: 02:00:00:00:00:dd", "Source port: 7"}});
        // The protocol type may name an IP packet without an Ethernet frame around it.
        c.push_back({"GeneveCarryingIpv6", 1,
                     ethernet(0x0800, ipv4(17, A4, B4, udp4(6081, 6081, geneve(0x86DD, 1, {},
                              ipv6(17, A6, B6, udp6(5353, 5353, payload)), 0x80)))),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::IPv6, LayerKind::UDP},
                     {"UDP", A4, B4, "6081", "6081"},
                     {"Flags: 0x80 (Control message)", "Protocol type: IPv6 (0x86dd)", "Source: 2001:db8::1",
                      "Source port: 5353"}});
        // The last argument sets the version to 1. The inner frame of 14 + 20 + 20 = 54 bytes is
        // then only a payload, so TCP is absent and the event falls back to the outer UDP ports.
        c.push_back({"GeneveLaterVersionIsNotFollowed", 1,
                     ethernet(0x0800, ipv4(17, A4, B4, udp4(1, 6081, geneve(0x6558, 1, {}, inner, 0, 1)))),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP}, {"UDP", A4, B4, "1", "6081"},
                     {"Version: 1", "Unknown version: its payload is not decoded", "Payload: 54 bytes"},
                     {"Source port: 7"}});
        // An option whose length runs past the header: shown as malformed, the header still ends where it says.
        const QByteArray bad_option = be16(0x0102) + bytes({0x01, 3}) + bytes({9, 9, 9, 9});
        // The option claims 3 units of 4 bytes, 12 in all, while only 4 follow it inside the
        // header. The inner frame is still found, because its start comes from the header's own
        // options length and not from walking the options.
        c.push_back({"GeneveOptionLengthPastTheHeader", 1,
                     ethernet(0x0800, ipv4(17, A4, B4, udp4(1, 6081, geneve(0x6558, 1, bad_option, inner)))),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP, LayerKind::TCP}, {"TCP", A4, B4, "7", "8"},
                     {"Option: class 0x0102, type 0x01, malformed length 12 bytes", "Source port: 7"}});
        // Options cut off by the capture: the header is truncated and nothing after it is a layer.
        c.push_back({"GeneveOptionsCutShort", 1,
                     ethernet(0x0800, ipv4(17, A4, B4, udp4(1, 6081, geneve(0x6558, 1, options, inner)))).left(14 + 20 + 8 + 12),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP}, {"UDP", A4, B4, "1", "6081"},
                     {"Geneve (truncated: 12 of 20 header bytes captured)"}, {"Ethernet II\n    Destination: 02:00:00:00:00:cc"}});
    }
    // Fragments: only the first carries the transport header.
    c.push_back({"Ipv4LaterFragment", 1, ethernet(0x0800, ipv4(17, A4, B4, QByteArray(16, 'x'), 0x0003)),
                 {LayerKind::Ethernet, LayerKind::IPv4}, {"IP", A4, B4},
                 {"Fragment offset: 24 bytes", "Not the first fragment", "Payload: 16 bytes"}, {"Source port"}});
    // 0x2000 is the more-fragments bit with offset 0, so the UDP header is here and gives the
    // ports. Its checksum covers the whole datagram, of which this is a part, so it must be
    // reported as not verified instead of incorrect.
    c.push_back({"Ipv4FirstFragment", 1, ethernet(0x0800, ipv4(17, A4, B4, udp4(1, 2, payload), 0x2000)),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP}, {"UDP", A4, B4, "1", "2"},
                 {"Flags: 0x1 (More fragments)", "not verified: fragmented datagram"}});
    // Each header names the one after it, so the numbers run one step ahead: hop-by-hop (60),
    // destination options (43), routing (60), destination options (6), TCP. The routing header has
    // length 2, or 24 bytes: 8 plus one 16-byte address. With one segment left the final
    // destination is not the one in the IPv6 header, so the TCP checksum cannot be judged against
    // it.
    c.push_back({"Ipv6ExtensionChain", 1, ethernet(0x86DD, ipv6(0, A6, B6,
                 ext(60, 0, bytes({5, 2, 0, 0, 1, 0})) + ext(43, 0, bytes({0, 0, 0, 0, 0, 0})) +
                 bytes({60, 2, 0, 1, 0, 0, 0, 0}) + QByteArray(16, '\x11') + ext(6, 0, bytes({1, 4, 0, 0, 0, 0})) +
                 tcp6(22, 2222))),
                 {LayerKind::Ethernet, LayerKind::IPv6, LayerKind::TCP}, {"TCP", A6, B6, "22", "2222"},
                 {"IPv6 hop-by-hop options", "Option: Router alert (0x05), 2 bytes, value 0",
                  "IPv6 routing header", "Segments left: 1", "IPv6 destination options",
                  "routing header changes the destination"}});
    c.push_back({"Ipv6FirstFragment", 1, ethernet(0x86DD, ipv6(44, A6, B6, frag6(17, 0, true) + udp6(1, 2, payload))),
                 {LayerKind::Ethernet, LayerKind::IPv6, LayerKind::UDP}, {"UDP", A6, B6, "1", "2"},
                 {"IPv6 fragment header", "More fragments: yes", "fragmented datagram"}});
    // Offset 1448 means these 12 bytes are from the middle of a datagram. The fragment header
    // still names UDP, but reading ports from them would produce nonsense, so no UDP layer may
    // appear.
    c.push_back({"Ipv6LaterFragment", 1, ethernet(0x86DD, ipv6(44, A6, B6, frag6(17, 1448, false) + QByteArray(12, 'y'))),
                 {LayerKind::Ethernet, LayerKind::IPv6}, {"IPv6", A6, B6},
                 {"Fragment offset: 1448 bytes", "Not the first fragment", "Payload: 12 bytes"}, {"Source port"}});
    // ICMP errors quote a packet; its headers are shown, never layers of the frame.
    {
        // Cut to the 20-byte IPv4 header and 8 more bytes, the usual extent of a quote, which
        // leaves exactly the UDP header. The direction is reversed, B4 to A4, because the error
        // goes back to the sender of the quoted packet.
        const QByteArray quoted = ipv4(17, B4, A4, udp4(33000, 53, QByteArray(20, 'q'), B4, A4)).left(28);
        // The quoted headers are indented by 8 spaces in the dump and stay out of the layer set:
        // no UDP layer, and no ports in the event. Destination port 53 is shown but must not start
        // DNS decoding.
        c.push_back({"IcmpPortUnreachableQuotesUdp", 1, ethernet(0x0800, ipv4(1, A4, B4, icmp(3, 3, 0, quoted))),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::ICMP},
                     {"ICMP", A4, B4, "N/A", "N/A", 3, 3},
                     {"Code: Port unreachable (3)", "Quoted packet: 28 bytes (shown only",
                      "        IPv4", "            Source: 198.51.100.2", "        UDP",
                      "            Destination port: 53", "not verified: quoted"},
                     {"DNS"}});
        // Here the whole packet is quoted. In ICMPv6 port unreachable is type 1, code 4, unlike
        // type 3, code 3 in the IPv4 row, so the two need separate name tables.
        const QByteArray quoted6 = ipv6(17, B6, A6, udp6(33000, 53, payload, B6, A6));
        c.push_back({"Icmpv6UnreachableQuotesUdp", 1, ethernet(0x86DD, ipv6(58, A6, B6,
                     icmpv6(1, 4, 0, quoted6, ip6(A6), ip6(B6)))),
                     {LayerKind::Ethernet, LayerKind::IPv6}, {"IPv6", A6, B6},
                     {"Code: Port unreachable (4)", "        IPv6", "        UDP"}});
        // The 8 bytes that remain of the TCP header hold the ports and the sequence number, enough
        // to show the ports though the header is reported as truncated.
        const QByteArray quoted_tcp = ipv4(6, B4, A4, tcp4(80, 40000, {}, B4, A4)).left(28);
        c.push_back({"IcmpTimeExceededQuotesTcp", 228, ipv4(1, A4, B4, icmp(11, 0, 0, quoted_tcp)),
                     {LayerKind::IPv4, LayerKind::ICMP}, {"ICMP", A4, B4, "N/A", "N/A", 11, 0},
                     {"TTL exceeded in transit", "        TCP (truncated: 8 of 20 header bytes captured)",
                      "            Source port: 80"}});
    }
    // A lambda called on the spot, since the finished frame has to be modified before it goes into
    // the row. A wrong header checksum is only reported; the layers and fields are read as usual.
    c.push_back({"Ipv4OptionsAndBadChecksum", 1, [] {
                     QByteArray f = ethernet(0x0800, ipv4(17, A4, B4, udp4(1, 2, {}), 0, bytes({0x94, 4, 0, 0})));
                     // Offset 14 skips the Ethernet header and 10 is the first byte of the IPv4
                     // checksum. Flipping its bits makes the stored value differ from the computed
                     // one whatever that was.
                     f[14 + 10] = char(f[14 + 10] ^ 0xFF);
                     return f;
                 }(),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP}, {"UDP", A4, B4, "1", "2"},
                 {"Header length: 24 bytes", "Option: Router alert (148), 4 bytes, value 0",
                  "(incorrect, should be 0x"}});
    // Which application protocol a segment carries: a well-known port wins
    // over the payload's first bytes, and of two known ports the one whose
    // protocol comes first in the protocol table (VXLAN before DNS).
    c.push_back({"TcpPortBeforeFirstBytes", 1,
                 ethernet(0x0800, ipv4(6, A4, B4, tcp4(53, 40000, QByteArray("GET / HTTP/1.1\r\n\r\n")))),
                 {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP}, {"TCP", A4, B4, "53", "40000"},
                 {"DNS\n    Length: 18245"}, {"HTTP\n"}});
    {
        const QByteArray inner = ethernet(0x0800, ipv4(6, C4, D4, tcp4(7, 8, {}, C4, D4)),
                                          "02:00:00:00:00:cc", "02:00:00:00:00:dd");
        const QByteArray vx = bytes({0x08, 0, 0, 0, 0, 0x12, 0x34, 0}) + inner;
        // Source port 53 means DNS and destination port 4789 means VXLAN. VXLAN wins although 53
        // is both the source port and the lower number, so neither the direction nor the size of a
        // port decides.
        c.push_back({"UdpTableOrderPicksAmongKnownPorts", 1,
                     ethernet(0x0800, ipv4(17, A4, B4, udp4(53, 4789, vx))),
                     {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP, LayerKind::TCP},
                     {"TCP", A4, B4, "7", "8"}, {"VXLAN network identifier: 4660"}, {"DNS"}});
    }
    // After the reserved word come the 16-byte target address and one option. Option lengths count
    // 8-byte units, so type 1, length 1 is 2 bytes of header and the 6-byte MAC.
    c.push_back({"Ipv6NeighborSolicitation", 1, ethernet(0x86DD, ipv6(58, "fe80::1", "ff02::1:ff00:2",
                 icmpv6(135, 0, 0, ip6("fe80::2") + bytes({1, 1}) + mac(kMacA), ip6("fe80::1"), ip6("ff02::1:ff00:2")))),
                 {LayerKind::Ethernet, LayerKind::IPv6}, {"IPv6", "fe80::1", "ff02::1:ff00:2"},
                 {"Neighbor solicitation", "Target address: fe80::2",
                  "Option: Source link-layer address (1), 8 bytes: 02:00:00:00:00:0a"}});
    return c;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failing row is then reported by its name and not by a dump of the struct's bytes.
void PrintTo(const Case& k, std::ostream* os) { *os << k.name; }

class FrameCase : public ::testing::TestWithParam<Case> {};

// Replaces the current time in the decoding, so that the event's time text can be compared with a
// constant.
qint64 fixed_clock() { return stamp_at(u"09:05:03.042"); }

// Runs one row through three stages: the layer set of the dissected frame, the event decoded from
// it, and the text dump made from the event's payload.
TEST_P(FrameCase, LayersFieldsDecodingAndDump) {
    const Case& k = GetParam();
    // The size is passed twice, as the captured and as the wire length: these frames are complete.
    // Frames cut short have their own suite below.
    const DissectedFrame frame(k.link_type, reinterpret_cast<const unsigned char*>(k.frame.constData()),
                               std::size_t(k.frame.size()), k.frame.size());
    // Goes over the whole enum, not just the expected kinds, so a layer that is found but not
    // listed in the row fails as well.
    for (std::size_t i = 0; i < kLayerKindCount; ++i) {
        const auto kind = LayerKind(i);
        EXPECT_EQ(frame.has_layer(kind), k.layers.count(kind) == 1) << "layer kind " << i;
    }

    // Only the clock is replaced. The IPv6 rows rely on IPv6 support being on by default, and the
    // table as a whole on there being no address filter.
    DecodeOptions options;
    options.clock = fixed_clock;
    const DecodeOutcome outcome = decode_frame(frame, options);
    // An ASSERT, because the std::get below would throw if the outcome were a rejection or a
    // failure.
    ASSERT_TRUE(std::holds_alternative<PacketEvent>(outcome));
    const PacketEvent& e = std::get<PacketEvent>(outcome);
    EXPECT_EQ(protocol_text(e.protocol), k.expect.protocol);
    EXPECT_EQ(address_text(e.src_ip), k.expect.src_ip);
    EXPECT_EQ(address_text(e.dst_ip), k.expect.dst_ip);
    EXPECT_EQ(port_text(e.src_port), k.expect.src_port);
    EXPECT_EQ(port_text(e.dst_port), k.expect.dst_port);
    EXPECT_EQ(e.length, k.frame.size());
    EXPECT_EQ(e.raw, k.frame);
    EXPECT_EQ(packet_time_text(e.time), "09:05:03.042");
    // The source MAC is present exactly when there is an Ethernet layer, so raw IP, loopback and
    // cooked captures must leave it empty.
    EXPECT_EQ(e.mac_src.has_value(), k.layers.count(LayerKind::Ethernet) == 1);
    if (e.mac_src) {
        // Six pairs of hex digits and five colons make 17 characters.
        EXPECT_EQ(mac_text(*e.mac_src).size(), 17);
        EXPECT_EQ(*e.mac_src, frame.ethernet_addresses().source);
    }
    // Turns an absent value into the -1 used by Expect, so that absent and zero remain different
    // results.
    EXPECT_EQ(e.icmp_type ? int(*e.icmp_type) : -1, k.expect.icmp_type);
    EXPECT_EQ(e.icmp_code ? int(*e.icmp_code) : -1, k.expect.icmp_code);

    const QString dump = e.payload().layers_text();
    EXPECT_TRUE(dump.startsWith("Frame\n")) << dump.toStdString();
    for (const char* needle : k.dump_has)
        EXPECT_TRUE(dump.contains(QLatin1String(needle))) << "missing \"" << needle << "\" in\n" << dump.toStdString();
    for (const char* needle : k.dump_lacks)
        EXPECT_FALSE(dump.contains(QLatin1String(needle))) << "unexpected \"" << needle << "\" in\n" << dump.toStdString();
    // The dump may hold only newlines and printable ASCII, whatever bytes the frame contains.
    // ASSERT stops at the first offending character, where EXPECT would print the entire dump
    // again for each one.
    for (QChar ch : dump) ASSERT_TRUE(ch == '\n' || (ch.unicode() >= 32 && ch.unicode() <= 126)) << dump.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Dissector, FrameCase, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each layer kind has its own slot in the frame's table of outermost layers,
// which is sized by the enum itself; LayerKind::Count is no kind at all.
TEST(DissectedFrame, EveryLayerKindHasItsOwnSlot) {
    const QByteArray f = ethernet(0x0800, ipv4(6, A4, B4, tcp4(1, 2)));
    const DissectedFrame frame(1, reinterpret_cast<const unsigned char*>(f.constData()),
                               std::size_t(f.size()), f.size());
    const Kinds present = {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP};
    for (std::size_t i = 0; i < kLayerKindCount; ++i)
        EXPECT_EQ(frame.has_layer(LayerKind(i)), present.count(LayerKind(i)) == 1) << "layer kind " << i;
    // Values outside the enum must be answered with false and must not be used as an index into
    // the table of layers.
    EXPECT_FALSE(frame.has_layer(LayerKind::Count));
    EXPECT_FALSE(frame.has_layer(LayerKind(-1)));
    EXPECT_FALSE(frame.has_layer(LayerKind(1000)));
}

// An ARP frame has none of the layers read here, and each read must throw instead of returning
// empty values. The last line checks that the frame itself was dissected properly, so the
// exceptions are due to the absent layers.
TEST(DissectedFrame, FieldReadsOfAbsentLayersFail) {
    const QByteArray f = ethernet(0x0806, arp_request(A4, B4));
    const DissectedFrame frame(1, reinterpret_cast<const unsigned char*>(f.constData()), std::size_t(f.size()), f.size());
    EXPECT_THROW(frame.ipv4_addresses(), FrameError);
    EXPECT_THROW(frame.ipv6_addresses(), FrameError);
    EXPECT_THROW(frame.tcp_ports(), FrameError);
    EXPECT_THROW(frame.udp_ports(), FrameError);
    EXPECT_THROW(frame.icmp_fields(), FrameError);
    EXPECT_EQ(address_text(frame.arp_protocol_addresses().destination), B4);
}

// The frame has the same shape as the EthernetIpv6Tcp row, but with IPv6 switched off the decoding
// stops at Ethernet: neither the addresses nor the TCP ports behind the IPv6 header are reported.
TEST(DissectedFrame, Ipv6WithoutIpv6SupportIsEthernet) {
    const QByteArray f = ethernet(0x86DD, ipv6(6, A6, B6, tcp6(1, 2)));
    const DissectedFrame frame(1, reinterpret_cast<const unsigned char*>(f.constData()), std::size_t(f.size()), f.size());
    DecodeOptions options;
    options.has_ipv6 = false;
    const auto e = std::get<PacketEvent>(decode_frame(frame, options));
    EXPECT_EQ(e.protocol, PacketProtocol::Ethernet);
    EXPECT_TRUE(e.src_ip.is_none());
    EXPECT_FALSE(e.src_port);
}

// The filter is compared as text with the address as the dissector writes it, here the
// destination. The second filter is the same address in upper case and unshortened, and it is
// rejected because nothing normalises it.
TEST(DissectedFrame, TargetFilterComparesTheDissectorsText) {
    const QByteArray f = ethernet(0x86DD, ipv6(17, A6, B6, udp6(1, 2, {})));
    const DissectedFrame frame(1, reinterpret_cast<const unsigned char*>(f.constData()), std::size_t(f.size()), f.size());
    DecodeOptions options;
    options.ip_filter = QStringLiteral("2001:db8::2");
    EXPECT_TRUE(std::holds_alternative<PacketEvent>(decode_frame(frame, options)));
    options.ip_filter = QStringLiteral("2001:DB8:0:0:0:0:0:2");
    EXPECT_TRUE(std::holds_alternative<FrameRejected>(decode_frame(frame, options)));
}

// A wire length of 10 is impossible for a frame of which 54 bytes were captured, so the captured
// size takes its place. A larger value such as 1500 is normal for a shortened capture and is kept.
TEST(DissectedFrame, WireLengthBelowCapturedLengthIsTheCapturedLength) {
    const QByteArray f = ethernet(0x0800, ipv4(6, A4, B4, tcp4(1, 2)));
    const DissectedFrame frame(1, reinterpret_cast<const unsigned char*>(f.constData()), std::size_t(f.size()), 10);
    EXPECT_EQ(frame.length(), f.size());
    const DissectedFrame longer(1, reinterpret_cast<const unsigned char*>(f.constData()), std::size_t(f.size()), 1500);
    EXPECT_EQ(longer.length(), 1500);
}

}  // namespace

namespace {

// Frames cut short, by the capture (wire length beyond what was captured) or
// on the wire itself: which layers are present, which of them can give their
// fields, and what the decoding makes of it.
struct CutCase {
    const char* name;
    QByteArray frame;
    // Decides what missing bytes mean. After a bare 14-byte Ethernet header, a wire length of 60
    // says an IPv4 header existed but was not captured, so the layer is present and unreadable;
    // with -1 the frame simply ended and there is no IPv4 layer.
    qint64 wire_length;  // -1: the captured length
    Kinds present;
    // A subset of present. A layer cut after the bytes its fields need is not listed: 4 bytes of
    // TCP are enough for the ports, 2 bytes of ICMP for type and code.
    Kinds unreadable;      // present, but their field reads fail
    // The test tells the two meanings apart by a space: "TCP" is a protocol, a text with spaces is
    // a failure message. A protocol name containing a space would be taken for a failure.
    const char* outcome;   // the protocol, or the failure's message
    // Looked at only in rows that decode to an event; rows expecting a failure leave it null.
    const char* dump_has = nullptr;
};

// Builds intact frames first and derives the rows by cutting them with left(), or by changing one
// header byte.
std::vector<CutCase> cut_cases() {
    const QByteArray arp = ethernet(0x0806, arp_request(A4, B4));
    const QByteArray tcp_frame = ethernet(0x0800, ipv4(6, A4, B4, tcp4(443, 80)));
    const QByteArray udp_frame = ethernet(0x0800, ipv4(17, A4, B4, udp4(53, 53, QByteArray(12, 'x'))));
    const QByteArray icmp_frame = ethernet(0x0800, ipv4(1, A4, B4, icmp(8, 0, 0, {})));
    const QByteArray v6_frame = ethernet(0x86DD, ipv6(6, A6, B6, tcp6(443, 80)));
    // Three one-byte no-operation options and an end marker lengthen the IPv4 header to 24 bytes,
    // so it can be cut inside its options, after the addresses.
    const QByteArray options_frame = ethernet(0x0800, ipv4(6, A4, B4, tcp4(443, 80), 0, bytes({1, 1, 1, 0})));
    // An ARP header that claims 134-byte protocol addresses: more than the frame holds.
    QByteArray long_arp = arp + QByteArray(18, '\0');
    // Byte 5 of the ARP header is the protocol address size, and 0x86 is 134. The header then
    // claims 8 + 2 * (6 + 134) = 288 bytes, while the 28 bytes of ARP and 18 of padding make 46:
    // the "46 of 288" in the expected dump.
    long_arp[14 + 5] = char(0x86);
    QByteArray bad_version = tcp_frame;
    // The first header byte holds the version and the header length in 4-byte words: 0x65 is
    // version 6 with a length of 20. The EtherType still makes it an IPv4 layer, but its addresses
    // may not be read.
    bad_version[14] = char(0x65);
    QByteArray short_ihl = tcp_frame;
    // 0x44 keeps version 4 but gives a header length of 4 words, 16 bytes, less than the 20 that
    // the fixed fields take.
    short_ihl[14] = char(0x44);
    const QByteArray inner = ethernet(0x0800, ipv4(6, C4, D4, tcp4(7, 8, {}, C4, D4)));
    // Used for a cut inside the inner TCP header. The outer UDP ports are intact, yet the decoding
    // fails, because a TCP layer is preferred to UDP even when its ports are unreadable.
    const QByteArray geneve_frame = ethernet(0x0800, ipv4(17, A4, B4, udp4(1, 6081, geneve(0x6558, 1, {}, inner))));
    const Kinds eth_ip4 = {LayerKind::Ethernet, LayerKind::IPv4};
    const Kinds eth_arp = {LayerKind::Ethernet, LayerKind::ARP};
    // The cuts are written as sums of header sizes: 14 for Ethernet, 20 for IPv4, then the bytes
    // left of the next header. ARP is the exception among unreadable layers: it still decodes to
    // an event, without addresses, where the others make the decoding fail with a message giving
    // captured and needed bytes.
    return {
        {"ArpCutAt20", arp.left(20), 60, eth_arp, {LayerKind::ARP}, "ARP", "ARP (truncated: 6 of 8 header bytes captured)"},
        {"ArpShortOnTheWire", arp.left(20), -1, eth_arp, {LayerKind::ARP}, "ARP", "ARP (truncated: 6 of 8 header"},
        {"ArpAddressesLongerThanTheFrame", long_arp, -1, eth_arp, {LayerKind::ARP}, "ARP",
         "ARP (truncated: 46 of 288 header bytes captured)\n    Hardware type: Ethernet (1)\n"
         "    Protocol type: IPv4 (0x0800)\n    Hardware size: 6\n    Protocol size: 134\n    Operation: Request (1)\n"
         "    Sender hardware address: 02:00:00:00:00:0a\n    Sender protocol address: (not captured)"},
        {"ArpNoByteCapturedAfterEtherType", arp.left(14), 60, eth_arp, {LayerKind::ARP}, "ARP",
         "ARP (truncated: 0 of 8 header bytes captured)"},
        {"EtherTypeOnlyHalfCaptured", arp.left(13), 60, kEth, {}, "Ethernet",
         "Ethernet II (truncated: 13 of 14 header bytes captured)"},
        {"EthernetAddressesCut", arp.left(11), 60, kEth, kEth,
         "Ethernet header cut short: addresses not captured (11 of 14 header bytes)"},
        {"FrameEndsAfterEthernet", tcp_frame.left(14), -1, kEth, {}, "Ethernet", "Type: IPv4 (0x0800)"},
        {"CaptureEndsAfterEthernet", tcp_frame.left(14), 60, eth_ip4, {LayerKind::IPv4},
         "IPv4 header cut short: addresses not captured (0 of 20 header bytes)"},
        {"Ipv4HeaderOf19Bytes", tcp_frame.left(14 + 19), 60, eth_ip4, {LayerKind::IPv4},
         "IPv4 header cut short: addresses not captured (19 of 20 header bytes)"},
        {"Ipv4CutInItsOptions", options_frame.left(14 + 22), 80, eth_ip4, {}, "IP",
         "IPv4 (truncated: 22 of 24 header bytes captured)"},
        {"Ipv4VersionNot4", bad_version, -1, eth_ip4, {LayerKind::IPv4}, "IPv4 header malformed: addresses not readable"},
        {"Ipv4HeaderLengthBelow20", short_ihl, -1, eth_ip4, {LayerKind::IPv4},
         "IPv4 header malformed: addresses not readable"},
        {"TcpHeaderOf3Bytes", tcp_frame.left(14 + 20 + 3), 60, {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP},
         {LayerKind::TCP}, "TCP header cut short: ports not captured (3 of 20 header bytes)"},
        {"TcpPortsOnly", tcp_frame.left(14 + 20 + 4), 60, {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP}, {},
         "TCP", "TCP (truncated: 4 of 20 header bytes captured)"},
        {"UdpHeaderOf3Bytes", udp_frame.left(14 + 20 + 3), -1, {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP},
         {LayerKind::UDP}, "UDP header cut short: ports not captured (3 of 8 header bytes)"},
        {"IcmpHeaderOf1Byte", icmp_frame.left(14 + 20 + 1), -1, {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::ICMP},
         {LayerKind::ICMP}, "ICMP header cut short: type and code not captured (1 of 8 header bytes)"},
        {"IcmpTypeAndCodeOnly", icmp_frame.left(14 + 20 + 2), -1, {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::ICMP},
         {}, "ICMP", "ICMP (truncated: 2 of 8 header bytes captured)"},
        {"Ipv6HeaderOf39Bytes", v6_frame.left(14 + 39), -1, {LayerKind::Ethernet, LayerKind::IPv6}, {LayerKind::IPv6},
         "IPv6 header cut short: addresses not captured (39 of 40 header bytes)"},
        // The outermost layer of a kind answers, cut short or not.
        {"TcpInsideGeneveCut", geneve_frame.left(14 + 20 + 8 + 8 + 14 + 20 + 3), 200,
         {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP, LayerKind::TCP}, {LayerKind::TCP},
         "TCP header cut short: ports not captured (3 of 20 header bytes)"},
    };
}

void PrintTo(const CutCase& k, std::ostream* os) { *os << k.name; }

class CutLayers : public ::testing::TestWithParam<CutCase> {};

// Checks, for each kind of layer, that presence and readability are separate answers, and then
// that the decoding turns an unreadable layer into the outcome the row names.
TEST_P(CutLayers, PresentLayersReadOnlyWhatWasCaptured) {
    const CutCase& k = GetParam();
    // A QByteArray keeps a zero byte after its data, so reading one byte too far in k.frame could
    // go unnoticed. The dissector therefore gets a copy of its own, with that copy's size.
    const test::ExactFrameCopy copy(k.frame);
    const DissectedFrame frame(1, copy.data(), copy.size(), k.wire_length < 0 ? k.frame.size() : k.wire_length);
    // The reads return different types, so each is wrapped in a function that discards its result
    // and leaves only the question whether it throws. The lambdas refer to the local frame and
    // must not outlive it.
    const std::pair<LayerKind, std::function<void()>> reads[] = {
        {LayerKind::Ethernet, [&] { (void)frame.ethernet_addresses(); }},
        {LayerKind::IPv4, [&] { (void)frame.ipv4_addresses(); }},
        {LayerKind::IPv6, [&] { (void)frame.ipv6_addresses(); }},
        {LayerKind::ARP, [&] { (void)frame.arp_protocol_addresses(); }},
        {LayerKind::TCP, [&] { (void)frame.tcp_ports(); }},
        {LayerKind::UDP, [&] { (void)frame.udp_ports(); }},
        {LayerKind::ICMP, [&] { (void)frame.icmp_fields(); }},
    };
    for (const auto& [kind, read] : reads) {
        EXPECT_EQ(frame.has_layer(kind), k.present.count(kind) == 1) << "layer kind " << int(kind);
        bool failed = false;
        try {
            read();
        } catch (const FrameError&) {
            failed = true;
        }
        // A read must fail in two situations, when the layer is absent and when it is present but
        // unreadable, and must succeed otherwise.
        EXPECT_EQ(failed, k.present.count(kind) == 0 || k.unreadable.count(kind) == 1) << "layer kind " << int(kind);
    }

    DecodeOptions options;
    options.clock = fixed_clock;
    const DecodeOutcome outcome = decode_frame(frame, options);
    const QString expected = QString::fromLatin1(k.outcome);
    // A space marks a failure message, as described at CutCase. The decoding puts its own prefix
    // before the dissector's text, and since a failure carries no event, the remaining checks are
    // skipped.
    if (expected.contains(' ')) {
        ASSERT_TRUE(std::holds_alternative<FrameFailed>(outcome));
        EXPECT_EQ(std::get<FrameFailed>(outcome).message, "packet parse error: " + expected);
        return;
    }
    // The streamed message is evaluated only if the assertion fails, so the std::get for the
    // failure type does not throw when an event was returned.
    ASSERT_TRUE(std::holds_alternative<PacketEvent>(outcome)) << std::get<FrameFailed>(outcome).message.toStdString();
    const PacketEvent& e = std::get<PacketEvent>(outcome);
    EXPECT_EQ(protocol_text(e.protocol), expected);
    // Holds for this table because its ARP rows all have unreadable addresses; a row with a
    // complete ARP packet would need different expectations.
    if (e.protocol == PacketProtocol::ARP) {
        // Its protocol addresses unreadable, both stay "N/A".
        EXPECT_TRUE(e.src_ip.is_none());
        EXPECT_TRUE(e.dst_ip.is_none());
    }
    EXPECT_TRUE(e.payload().layers_text().contains(QLatin1String(k.dump_has))) << e.payload().layers_text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Dissector, CutLayers, ::testing::ValuesIn(cut_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
