// The numbers that name the next protocol (EtherTypes, IP protocol numbers,
// well-known ports) and their display names.
#include "capture/dissect/protocols.h"

#include <cstring>

namespace kestrune::dissect {

// Turns the numbers found in headers into the Proto the walk follows next and the names the dump
// prints. The name look-ups know more numbers than the Proto ones: 0x8847 has a name but gives
// Proto::None. An unknown number gives None or null, and no function here keeps state. Above UDP
// the ports alone choose the application; above TCP port 53 is tried first, then the payload's
// first bytes. walk_application then takes the chosen payload whole.
Proto proto_of_ethertype(std::uint16_t ethertype) {
    switch (ethertype) {
    case 0x0800: return Proto::IPv4;
    case 0x86DD: return Proto::IPv6;
    case 0x0806: return Proto::Arp;
    case 0x8100:
    case 0x88A8:
    case 0x9100: return Proto::Vlan;
    case 0x6558: return Proto::Ethernet;  // transparent Ethernet bridging (GRE, Geneve)
    default: return Proto::None;
    }
}

const char* ethertype_name(std::uint16_t ethertype) {
    switch (ethertype) {
    case 0x0800: return "IPv4";
    case 0x86DD: return "IPv6";
    case 0x0806: return "ARP";
    case 0x8035: return "RARP";
    case 0x8100: return "802.1Q VLAN";
    case 0x88A8: return "802.1ad QinQ";
    case 0x9100: return "QinQ (legacy)";
    case 0x6558: return "Transparent Ethernet bridging";
    case 0x8847: return "MPLS unicast";
    case 0x8848: return "MPLS multicast";
    case 0x8863: return "PPPoE discovery";
    case 0x8864: return "PPPoE session";
    case 0x888E: return "802.1X EAPOL";
    case 0x88CC: return "LLDP";
    case 0x88E5: return "MACsec";
    case 0x88F7: return "PTP";
    case 0x8809: return "Slow protocols (LACP)";
    case 0x8808: return "Ethernet flow control";
    case 0x0842: return "Wake-on-LAN";
    case 0x22F0: return "AVTP";
    case 0x22F3: return "TRILL";
    case 0x8137: return "IPX";
    case 0x809B: return "AppleTalk";
    case 0x80F3: return "AARP";
    case 0x88A2: return "ATA over Ethernet";
    case 0x88E3: return "Media redundancy protocol";
    case 0x8902: return "CFM";
    case 0x894F: return "NSH";
    case 0x88B5:
    case 0x88B6: return "Local experimental";
    case 0x880B: return "PPP";
    case 0x88BE: return "ERSPAN";
    case 0x9000: return "Loopback";
    default: return nullptr;
    }
}

// Numbers 4 and 41 lead back to an IP header, so tunnelled packets are followed inward. ESP (50)
// and "No next header" (59) have names below but give None here.
Proto proto_of_ip_protocol(std::uint8_t protocol) {
    switch (protocol) {
    case 1: return Proto::Icmp;
    case 2: return Proto::Igmp;
    case 4: return Proto::IPv4;
    case 6: return Proto::Tcp;
    case 17: return Proto::Udp;
    case 41: return Proto::IPv6;
    case 47: return Proto::Gre;
    case 58: return Proto::Icmpv6;
    // Zero is a real protocol number, not a mark for "unset".
    case 0: return Proto::IPv6HopByHop;
    case 43: return Proto::IPv6Routing;
    case 44: return Proto::IPv6Fragment;
    case 60: return Proto::IPv6DestinationOptions;
    case 51: return Proto::IPv6Authentication;
    default: return Proto::None;
    }
}

const char* ip_protocol_name(std::uint8_t protocol) {
    switch (protocol) {
    case 0: return "IPv6 hop-by-hop options";
    case 1: return "ICMP";
    case 2: return "IGMP";
    case 4: return "IPv4 (IP-in-IP)";
    case 6: return "TCP";
    case 8: return "EGP";
    case 9: return "IGP";
    case 17: return "UDP";
    case 33: return "DCCP";
    case 41: return "IPv6";
    case 43: return "IPv6 routing header";
    case 44: return "IPv6 fragment header";
    case 46: return "RSVP";
    case 47: return "GRE";
    case 50: return "ESP";
    case 51: return "Authentication header";
    case 58: return "ICMPv6";
    case 59: return "No next header";
    case 60: return "IPv6 destination options";
    case 88: return "EIGRP";
    case 89: return "OSPF";
    case 94: return "IP-within-IP (KA9Q)";
    case 103: return "PIM";
    case 108: return "IPComp";
    case 112: return "VRRP";
    case 115: return "L2TP";
    case 132: return "SCTP";
    case 135: return "Mobility header";
    case 136: return "UDP-Lite";
    case 137: return "MPLS-in-IP";
    case 139: return "HIP";
    case 140: return "Shim6";
    case 143: return "Ethernet (RFC 8986)";
    default: return nullptr;
    }
}

// Matches the start of a request line or of a status line, with exact case. The space after each
// method is part of the match, so "GETX" does not pass for "GET ".
bool looks_like_http(const ByteReader& frame, const Span& payload) {
    static constexpr const char* kStarts[] = {"GET ",    "POST ",  "PUT ",     "HEAD ",
                                              "DELETE ", "PATCH ", "OPTIONS ", "CONNECT ",
                                              "TRACE ",  "HTTP/1."};
    for (const char* start : kStarts) {
        const std::size_t n = std::strlen(start);
        // The starts differ in length, so one that does not fit must not end the search: a payload
        // of just "PUT " is too short for "POST " but matches the entry after it.
        if (payload.available() < n) continue;
        const std::uint8_t* p = frame.bytes(payload.offset, n);
        if (p && std::memcmp(p, start, n) == 0) return true;
    }
    return false;
}

// Asks for the five bytes of a TLS record header but tests only the first three: content type 20
// to 24, major version 3, minor version 0 to 4. Bytes 16 03 01 (hex) pass as type 22, version 3.1,
// while 16 03 05 fail. The record length in the other two bytes is not looked at, so a record cut
// off by the segment's end still matches.
bool looks_like_tls(const ByteReader& frame, const Span& payload) {
    if (payload.available() < 5) return false;
    const std::uint8_t type = frame.u8(payload.offset);
    const std::uint8_t major = frame.u8(payload.offset + 1);
    const std::uint8_t minor = frame.u8(payload.offset + 2);
    return type >= 20 && type <= 24 && major == 3 && minor <= 4;
}

// Either port may be the known one, so requests and replies both match. The order of the tests
// decides when both are known: source 53 with destination 4789 gives Vxlan, not Dns. The payload
// only has to be non-empty; its bytes are not examined.
Proto udp_application(const ByteReader&, const Span& payload, std::uint16_t source,
                      std::uint16_t destination) {
    if (payload.available() == 0) return Proto::None;
    auto either = [&](std::uint16_t port) { return source == port || destination == port; };
    if (either(4789)) return Proto::Vxlan;
    if (either(6081)) return Proto::Geneve;
    if (either(53) || either(5353)) return Proto::Dns;
    if (either(67) || either(68)) return Proto::Dhcp;
    if (either(123)) return Proto::Ntp;
    return Proto::None;
}

// Port 53 wins over content, so a payload starting with "GET " on that port is still Dns. HTTP and
// TLS are found by content on other ports, whatever their numbers. Each segment is judged alone:
// one that begins partway through a message gives None unless its bytes happen to look like a
// start.
Proto tcp_application(const ByteReader& frame, const Span& payload, std::uint16_t source,
                      std::uint16_t destination) {
    if (payload.available() == 0) return Proto::None;
    if (source == 53 || destination == 53) return Proto::Dns;
    if (looks_like_http(frame, payload)) return Proto::Http;
    if (looks_like_tls(frame, payload)) return Proto::Tls;
    return Proto::None;
}

// The header length covers every available byte, so nothing is left over as payload, and next
// keeps its default. The content is not checked here: a payload too short for its protocol is
// still marked readable, and dump_ntp, for one, does its own length check.
WalkStep walk_application(const Span& span) {
    WalkStep s;
    s.header_length = span.available();
    s.flags = kLayerReadable;
    return s;
}

}  // namespace kestrune::dissect
