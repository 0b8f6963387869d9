// The protocol table's rows, one per `Proto` in the enum's order, and the
// steps each row names. A protocol's walk and dump steps live in its own
// file; this is the one place that ties them to its `Proto`, its name, the
// layer kind it counts as and the ports that name it.
#include "dissect/protocol_table.h"

namespace kestrune::dissect {

// The steps, defined in each protocol's own file.
WalkStep walk_ethernet(const ByteReader& frame, const Span& span);
void dump_ethernet(DumpContext& c);
WalkStep walk_llc(const ByteReader& frame, const Span& span);
void dump_llc(DumpContext& c);
WalkStep walk_vlan(const ByteReader& frame, const Span& span);
void dump_vlan(DumpContext& c);
WalkStep walk_bsd_loopback(const ByteReader& frame, const Span& span);
void dump_bsd_loopback(DumpContext& c);
WalkStep walk_linux_cooked(const ByteReader& frame, const Span& span);
void dump_linux_cooked(DumpContext& c);
WalkStep walk_linux_cooked_v2(const ByteReader& frame, const Span& span);
void dump_linux_cooked_v2(DumpContext& c);
WalkStep walk_arp(const ByteReader& frame, const Span& span);
void dump_arp(DumpContext& c);
WalkStep walk_ipv4(const ByteReader& frame, const Span& span);
void dump_ipv4(DumpContext& c);
WalkStep walk_ipv6(const ByteReader& frame, const Span& span);
void dump_ipv6(DumpContext& c);
WalkStep walk_ipv6_hop_by_hop(const ByteReader& frame, const Span& span);
WalkStep walk_ipv6_routing(const ByteReader& frame, const Span& span);
WalkStep walk_ipv6_fragment(const ByteReader& frame, const Span& span);
WalkStep walk_ipv6_destination_options(const ByteReader& frame, const Span& span);
WalkStep walk_authentication(const ByteReader& frame, const Span& span);  // after IPv4 or IPv6
void dump_ipv6_extension(DumpContext& c);  // the four extension headers and the authentication header
WalkStep walk_gre(const ByteReader& frame, const Span& span);
void dump_gre(DumpContext& c);
WalkStep walk_tcp(const ByteReader& frame, const Span& span);
void dump_tcp(DumpContext& c);
WalkStep walk_udp(const ByteReader& frame, const Span& span);
void dump_udp(DumpContext& c);
WalkStep walk_icmp(const ByteReader& frame, const Span& span);
void dump_icmp(DumpContext& c);
WalkStep walk_icmpv6(const ByteReader& frame, const Span& span);
void dump_icmpv6(DumpContext& c);
WalkStep walk_igmp(const ByteReader& frame, const Span& span);
void dump_igmp(DumpContext& c);
WalkStep walk_vxlan(const ByteReader& frame, const Span& span);
void dump_vxlan(DumpContext& c);
WalkStep walk_geneve(const ByteReader& frame, const Span& span);
void dump_geneve(DumpContext& c);
void dump_dns(DumpContext& c);
void dump_dhcp(DumpContext& c);
void dump_ntp(DumpContext& c);
void dump_http(DumpContext& c);
bool looks_like_http(const ByteReader& frame, const Span& payload);
void dump_tls(DumpContext& c);
bool looks_like_tls(const ByteReader& frame, const Span& payload);

namespace {

// DNS, DHCP, NTP, HTTP and TLS take the rest of their span as one layer.
WalkStep walk_application(const ByteReader&, const Span& span) {
    WalkStep s;
    s.header_length = span.available();
    s.flags = kLayerReadable;
    return s;
}

// No layer is ever of Proto::None; its row only keeps the indices straight.
WalkStep walk_nothing(const ByteReader&, const Span&) { return {}; }
void dump_nothing(DumpContext&) {}

using Ports = std::array<std::uint16_t, 2>;

}  // namespace

// One row per protocol, in `Proto` order.
constexpr std::array<ProtocolRow, kProtoCount> kProtocolTable = {{
    {.proto = Proto::None, .name = "None", .walk = walk_nothing, .dump = dump_nothing},
    // Link layers
    {.proto = Proto::Ethernet, .name = "Ethernet", .walk = walk_ethernet, .dump = dump_ethernet,
     .kind = LayerKind::Ethernet},
    {.proto = Proto::Llc, .name = "802.2 LLC", .walk = walk_llc, .dump = dump_llc},
    {.proto = Proto::Vlan, .name = "802.1Q VLAN tag", .walk = walk_vlan, .dump = dump_vlan},
    {.proto = Proto::BsdLoopback, .name = "BSD loopback", .walk = walk_bsd_loopback,
     .dump = dump_bsd_loopback},
    {.proto = Proto::LinuxCooked, .name = "Linux cooked capture", .walk = walk_linux_cooked,
     .dump = dump_linux_cooked},
    {.proto = Proto::LinuxCookedV2, .name = "Linux cooked capture v2", .walk = walk_linux_cooked_v2,
     .dump = dump_linux_cooked_v2},
    // Network layers
    {.proto = Proto::Arp, .name = "ARP", .walk = walk_arp, .dump = dump_arp, .kind = LayerKind::ARP},
    {.proto = Proto::IPv4, .name = "IPv4", .walk = walk_ipv4, .dump = dump_ipv4, .kind = LayerKind::IPv4},
    {.proto = Proto::IPv6, .name = "IPv6", .walk = walk_ipv6, .dump = dump_ipv6, .kind = LayerKind::IPv6},
    // The extension headers' names are their dump headings.
    {.proto = Proto::IPv6HopByHop, .name = "IPv6 hop-by-hop options", .walk = walk_ipv6_hop_by_hop,
     .dump = dump_ipv6_extension},
    {.proto = Proto::IPv6Routing, .name = "IPv6 routing header", .walk = walk_ipv6_routing,
     .dump = dump_ipv6_extension},
    {.proto = Proto::IPv6Fragment, .name = "IPv6 fragment header", .walk = walk_ipv6_fragment,
     .dump = dump_ipv6_extension},
    {.proto = Proto::IPv6DestinationOptions, .name = "IPv6 destination options",
     .walk = walk_ipv6_destination_options, .dump = dump_ipv6_extension},
    // Its dump heading names its carrier: "IPv4 authentication header" or "IPv6 ...".
    {.proto = Proto::Authentication, .name = "Authentication header", .walk = walk_authentication,
     .dump = dump_ipv6_extension},
    {.proto = Proto::Gre, .name = "GRE", .walk = walk_gre, .dump = dump_gre},
    // Transport and control
    {.proto = Proto::Tcp, .name = "TCP", .walk = walk_tcp, .dump = dump_tcp, .kind = LayerKind::TCP},
    {.proto = Proto::Udp, .name = "UDP", .walk = walk_udp, .dump = dump_udp, .kind = LayerKind::UDP},
    {.proto = Proto::Icmp, .name = "ICMP", .walk = walk_icmp, .dump = dump_icmp, .kind = LayerKind::ICMP},
    {.proto = Proto::Icmpv6, .name = "ICMPv6", .walk = walk_icmpv6, .dump = dump_icmpv6},
    {.proto = Proto::Igmp, .name = "IGMP", .walk = walk_igmp, .dump = dump_igmp},
    {.proto = Proto::Vxlan, .name = "VXLAN", .walk = walk_vxlan, .dump = dump_vxlan, .udp_ports = {4789}},
    {.proto = Proto::Geneve, .name = "Geneve", .walk = walk_geneve, .dump = dump_geneve,
     .udp_ports = {6081}},
    // Shown in the dump only
    {.proto = Proto::Dns, .name = "DNS", .walk = walk_application, .dump = dump_dns,
     .udp_ports = {53, 5353}, .tcp_ports = {53}},
    {.proto = Proto::Dhcp, .name = "DHCP", .walk = walk_application, .dump = dump_dhcp,
     .udp_ports = {67, 68}},
    {.proto = Proto::Ntp, .name = "NTP", .walk = walk_application, .dump = dump_ntp, .udp_ports = {123}},
    {.proto = Proto::Http, .name = "HTTP", .walk = walk_application, .dump = dump_http,
     .tcp_sniff = looks_like_http},
    {.proto = Proto::Tls, .name = "TLS", .walk = walk_application, .dump = dump_tls,
     .tcp_sniff = looks_like_tls},
}};

namespace {

// Complete and in order: a missing row leaves an empty one (Proto::None)
// where its protocol should be, an extra row does not compile. A row's
// layer kind is a real one (below LayerKind::Count).
constexpr bool rows_complete() {
    for (std::size_t i = 0; i < kProtocolTable.size(); ++i) {
        const ProtocolRow& row = kProtocolTable[i];
        if (std::size_t(row.proto) != i || !row.name) return false;
        if (row.kind && std::size_t(*row.kind) >= kLayerKindCount) return false;
    }
    return true;
}
static_assert(rows_complete(), "the protocol table needs one row per Proto, in the enum's order");

// The port columns, gathered at compile time in table order so
// that the per-segment look-ups are short scans.
struct PortRow {
    std::uint16_t port;
    Proto proto;
};

template <std::size_t N>
using PortRows = std::array<PortRow, N>;

constexpr std::size_t count_ports(Ports ProtocolRow::*column) {
    std::size_t n = 0;
    for (const ProtocolRow& row : kProtocolTable)
        for (std::uint16_t port : row.*column) n += port != 0;
    return n;
}

template <std::size_t N>
constexpr PortRows<N> gather_ports(Ports ProtocolRow::*column) {
    PortRows<N> out{};
    std::size_t n = 0;
    for (const ProtocolRow& row : kProtocolTable)
        for (std::uint16_t port : row.*column)
            if (port != 0) out[n++] = {port, row.proto};
    return out;
}

constexpr auto kUdpPorts = gather_ports<count_ports(&ProtocolRow::udp_ports)>(&ProtocolRow::udp_ports);
constexpr auto kTcpPorts = gather_ports<count_ports(&ProtocolRow::tcp_ports)>(&ProtocolRow::tcp_ports);

struct SniffRow {
    SniffFunction sniff;
    Proto proto;
};

struct Sniffers {
    std::array<SniffRow, kProtoCount> rows{};
    std::size_t count = 0;
};

// Gathered on first use rather than at compile time: GCC's null-pointer
// sanitizer will not let a constant expression test a function pointer.
const Sniffers& tcp_sniffers() {
    static const Sniffers sniffers = [] {
        Sniffers out;
        for (const ProtocolRow& row : kProtocolTable)
            if (row.tcp_sniff) out.rows[out.count++] = {row.tcp_sniff, row.proto};
        return out;
    }();
    return sniffers;
}

template <std::size_t N>
Proto by_port(const PortRows<N>& rows, std::uint16_t source, std::uint16_t destination) {
    for (const PortRow& row : rows)
        if (source == row.port || destination == row.port) return row.proto;
    return Proto::None;
}

}  // namespace

Proto udp_application(const ByteReader&, const Span& payload, std::uint16_t source,
                      std::uint16_t destination) {
    if (payload.available() == 0) return Proto::None;
    return by_port(kUdpPorts, source, destination);
}

// A well-known port first, then the payload's first bytes.
Proto tcp_application(const ByteReader& frame, const Span& payload, std::uint16_t source,
                      std::uint16_t destination) {
    if (payload.available() == 0) return Proto::None;
    if (const Proto by_ports = by_port(kTcpPorts, source, destination); by_ports != Proto::None)
        return by_ports;
    const Sniffers& sniffers = tcp_sniffers();
    for (std::size_t i = 0; i < sniffers.count; ++i)
        if (sniffers.rows[i].sniff(frame, payload)) return sniffers.rows[i].proto;
    return Proto::None;
}

}  // namespace kestrune::dissect
