// The numbers that name the next protocol inside Ethernet-style headers
// (EtherTypes) and IP headers (IP protocol numbers): one row per number,
// with its display name and the protocol the walk follows it to, if any. The
// walk's look-ups are built from the rows at compile time.
#include "dissect/protocols.h"

#include <array>
#include <cstddef>

namespace kestrune::dissect {
namespace {

struct EtherTypeRow {
    std::uint16_t number;
    const char* name;
    Proto proto;  // None: named in the dump, not followed
};

// The ones the walk follows first, the commonest at the top: the walk's
// look-up tries them in this order.
constexpr EtherTypeRow kEtherTypes[] = {
    {0x0800, "IPv4", Proto::IPv4},
    {0x86DD, "IPv6", Proto::IPv6},
    {0x0806, "ARP", Proto::Arp},
    {0x8100, "802.1Q VLAN", Proto::Vlan},
    {0x88A8, "802.1ad QinQ", Proto::Vlan},
    {0x9100, "QinQ (legacy)", Proto::Vlan},
    {0x6558, "Transparent Ethernet bridging", Proto::Ethernet},  // GRE, Geneve
    {0x8035, "RARP", Proto::None},
    {0x8847, "MPLS unicast", Proto::None},
    {0x8848, "MPLS multicast", Proto::None},
    {0x8863, "PPPoE discovery", Proto::None},
    {0x8864, "PPPoE session", Proto::None},
    {0x888E, "802.1X EAPOL", Proto::None},
    {0x88CC, "LLDP", Proto::None},
    {0x88E5, "MACsec", Proto::None},
    {0x88F7, "PTP", Proto::None},
    {0x8809, "Slow protocols (LACP)", Proto::None},
    {0x8808, "Ethernet flow control", Proto::None},
    {0x0842, "Wake-on-LAN", Proto::None},
    {0x22F0, "AVTP", Proto::None},
    {0x22F3, "TRILL", Proto::None},
    {0x8137, "IPX", Proto::None},
    {0x809B, "AppleTalk", Proto::None},
    {0x80F3, "AARP", Proto::None},
    {0x88A2, "ATA over Ethernet", Proto::None},
    {0x88E3, "Media redundancy protocol", Proto::None},
    {0x8902, "CFM", Proto::None},
    {0x894F, "NSH", Proto::None},
    {0x88B5, "Local experimental", Proto::None},
    {0x88B6, "Local experimental", Proto::None},
    {0x880B, "PPP", Proto::None},
    {0x88BE, "ERSPAN", Proto::None},
    {0x9000, "Loopback", Proto::None},
};

struct IpProtocolRow {
    std::uint8_t number;
    const char* name;
    Proto proto;              // None: named in the dump, not followed
    std::uint8_t carriers;    // kOverIpv4 | kOverIpv6: which IP headers the walk follows it from
};

constexpr std::uint8_t kBoth = kOverIpv4 | kOverIpv6;

constexpr IpProtocolRow kIpProtocols[] = {
    {0, "IPv6 hop-by-hop options", Proto::IPv6HopByHop, kOverIpv6},
    {1, "ICMP", Proto::Icmp, kBoth},
    {2, "IGMP", Proto::Igmp, kOverIpv4},
    {4, "IPv4 (IP-in-IP)", Proto::IPv4, kBoth},
    {6, "TCP", Proto::Tcp, kBoth},
    {8, "EGP", Proto::None, 0},
    {9, "IGP", Proto::None, 0},
    {17, "UDP", Proto::Udp, kBoth},
    {33, "DCCP", Proto::None, 0},
    {41, "IPv6", Proto::IPv6, kBoth},
    {43, "IPv6 routing header", Proto::IPv6Routing, kOverIpv6},
    {44, "IPv6 fragment header", Proto::IPv6Fragment, kOverIpv6},
    {46, "RSVP", Proto::None, 0},
    {47, "GRE", Proto::Gre, kBoth},
    {50, "ESP", Proto::None, 0},
    {51, "Authentication header", Proto::Authentication, kBoth},
    {58, "ICMPv6", Proto::Icmpv6, kOverIpv6},
    {59, "No next header", Proto::None, 0},
    {60, "IPv6 destination options", Proto::IPv6DestinationOptions, kOverIpv6},
    {88, "EIGRP", Proto::None, 0},
    {89, "OSPF", Proto::None, 0},
    {94, "IP-within-IP (KA9Q)", Proto::None, 0},
    {103, "PIM", Proto::None, 0},
    {108, "IPComp", Proto::None, 0},
    {112, "VRRP", Proto::None, 0},
    {115, "L2TP", Proto::None, 0},
    {132, "SCTP", Proto::None, 0},
    {135, "Mobility header", Proto::None, 0},
    {136, "UDP-Lite", Proto::None, 0},
    {137, "MPLS-in-IP", Proto::None, 0},
    {139, "HIP", Proto::None, 0},
    {140, "Shim6", Proto::None, 0},
    {143, "Ethernet (RFC 8986)", Proto::None, 0},
};

// The followed EtherTypes alone, in row order: the walk's look-up is a short
// scan over these rather than over every named number.
constexpr std::size_t kFollowedEtherTypeCount = [] {
    std::size_t n = 0;
    for (const EtherTypeRow& row : kEtherTypes) n += row.proto != Proto::None;
    return n;
}();
constexpr auto kFollowedEtherTypes = [] {
    std::array<EtherTypeRow, kFollowedEtherTypeCount> out{};
    std::size_t n = 0;
    for (const EtherTypeRow& row : kEtherTypes)
        if (row.proto != Proto::None) out[n++] = row;
    return out;
}();

// IP protocol numbers index straight into 256-entry tables.
constexpr auto ip_protocols_over(std::uint8_t carrier) {
    std::array<Proto, 256> out{};
    for (const IpProtocolRow& row : kIpProtocols)
        if (row.carriers & carrier) out[row.number] = row.proto;
    return out;
}
constexpr auto kIpProtocolsOverIpv4 = ip_protocols_over(kOverIpv4);
constexpr auto kIpProtocolsOverIpv6 = ip_protocols_over(kOverIpv6);
constexpr auto kIpProtocolNames = [] {
    std::array<const char*, 256> out{};
    for (const IpProtocolRow& row : kIpProtocols) out[row.number] = row.name;
    return out;
}();

// Each number is written once.
constexpr bool unique_numbers() {
    for (std::size_t i = 0; i < std::size(kEtherTypes); ++i)
        for (std::size_t j = i + 1; j < std::size(kEtherTypes); ++j)
            if (kEtherTypes[i].number == kEtherTypes[j].number) return false;
    for (std::size_t i = 0; i < std::size(kIpProtocols); ++i)
        for (std::size_t j = i + 1; j < std::size(kIpProtocols); ++j)
            if (kIpProtocols[i].number == kIpProtocols[j].number) return false;
    return true;
}
static_assert(unique_numbers(), "an EtherType or IP protocol number has two rows");

}  // namespace

Proto proto_of_ethertype(std::uint16_t ethertype) {
    for (const EtherTypeRow& row : kFollowedEtherTypes)
        if (row.number == ethertype) return row.proto;
    return Proto::None;
}

const char* ethertype_name(std::uint16_t ethertype) {
    for (const EtherTypeRow& row : kEtherTypes)
        if (row.number == ethertype) return row.name;
    return nullptr;
}

Proto proto_of_ip_protocol(std::uint8_t protocol, std::uint8_t carrier) {
    return (carrier == kOverIpv4 ? kIpProtocolsOverIpv4 : kIpProtocolsOverIpv6)[protocol];
}

const char* ip_protocol_name(std::uint8_t protocol) { return kIpProtocolNames[protocol]; }

std::uint8_t ip_protocol_number(Proto proto) {
    for (const IpProtocolRow& row : kIpProtocols)
        if (row.proto == proto) return row.number;
    return 0;
}

}  // namespace kestrune::dissect
