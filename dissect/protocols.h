#pragma once
// What every protocol file provides: a walk step, which finds the header's
// length and the protocol that follows it (run in the frame's constructor,
// cheap and allocation-free), and a dump step, which writes the header's
// fields (run only when the layer dump is asked for).
#include "dissect/byte_reader.h"
#include "dissect/dump_writer.h"
#include "dissect/layer_list.h"

#include <cstdint>

namespace kestrune::dissect {

// Which IP header a protocol is carried by: some numbers are followed from
// one version only (IGMP from IPv4, IPv6's extension headers and ICMPv6 from
// IPv6), and a header both versions carry (the authentication header) names
// what follows it by the numbers of the one that carries it.
inline constexpr std::uint8_t kOverIpv4 = 1;
inline constexpr std::uint8_t kOverIpv6 = 2;

// The bytes a header may use: from `offset` to `end` as captured; `wire_end`
// is where the enclosing headers say the bytes end on the wire. `carrier` is
// the nearest IP header before them (kOverIpv4 or kOverIpv6; 0 before any).
struct Span {
    std::uint32_t offset = 0;
    std::uint32_t end = 0;
    std::uint32_t wire_end = 0;
    std::uint8_t carrier = 0;
    std::uint32_t available() const { return end > offset ? end - offset : 0; }
};

struct WalkStep {
    std::uint32_t header_length = 0;  // what the header needs; more than captured if truncated
    std::uint8_t flags = 0;
    Proto next = Proto::None;
    // Set by an IP header (kOverIpv4, kOverIpv6): it carries what follows.
    // Unset, the next layer has this one's carrier.
    std::uint8_t carrier = 0;
    // This layer's own extent (and so the next layer's bounds); the span's when unset.
    bool bounded = false;
    std::uint32_t end = 0;
    std::uint32_t wire_end = 0;

    // Limits the extent to `length` bytes from `offset` as the header declares it.
    void bound(const Span& span, std::uint64_t length) {
        bounded = true;
        const std::uint64_t declared = std::uint64_t(span.offset) + length;
        wire_end = declared > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(declared);
        end = wire_end < span.end ? wire_end : span.end;
    }
};

// A header that needs `needed` bytes: readable (for field reads) once
// `readable_from` bytes are there, truncated when fewer than `needed` are.
inline WalkStep header_step(const Span& span, std::uint32_t needed, std::uint32_t readable_from) {
    WalkStep s;
    s.header_length = needed;
    if (span.available() >= readable_from) s.flags |= kLayerReadable;
    if (span.available() < needed) s.flags |= kLayerTruncated;
    return s;
}

// Everything a dump step may look at.
struct DumpContext {
    DumpWriter& w;
    const ByteReader& frame;
    const LayerList& layers;
    int index;            // of the layer being dumped, in `layers`
    int quote_depth = 0;  // 1 inside the packet an ICMP error quotes
    int link_type = 0;

    const Layer& layer() const { return layers.items[std::size_t(index)]; }
    // The nearest IPv4 or IPv6 layer before this one, or null.
    const Layer* enclosing_ip() const;
};

// The protocol an EtherType names (None for one the dissector does not
// follow), and its name (null for one it does not know).
Proto proto_of_ethertype(std::uint16_t ethertype);
const char* ethertype_name(std::uint16_t ethertype);
// The protocol an IP protocol number names inside the IP header `carrier`
// (kOverIpv4 or kOverIpv6, see above), and the number's name.
Proto proto_of_ip_protocol(std::uint8_t protocol, std::uint8_t carrier);
const char* ip_protocol_name(std::uint8_t protocol);
// The IP protocol number of `proto` (what a pseudo-header carries), or 0.
std::uint8_t ip_protocol_number(Proto proto);
// The application protocol a UDP or TCP payload carries, judged from its
// ports and, for TCP, its first bytes (the protocol table's port and sniff
// columns).
Proto udp_application(const ByteReader& frame, const Span& payload, std::uint16_t source,
                      std::uint16_t destination);
Proto tcp_application(const ByteReader& frame, const Span& payload, std::uint16_t source,
                      std::uint16_t destination);

// Each protocol's own walk and dump steps are declared beside its row in
// protocol_table.cpp; the walk, the dump and the layer tests reach them
// through the table (protocol_table.h).

// Dumps every layer of `layers` at the writer's current indent; the quoted
// packet of an ICMP error goes through here one level deeper.
void dump_layers(DumpWriter& w, const ByteReader& frame, const LayerList& layers, int link_type,
                 int quote_depth);

}  // namespace kestrune::dissect

namespace kestrune::dissect {
// Writes the layer's heading. For a header cut short by the capture it
// writes the truncated heading instead and answers false: the caller then
// shows only what its field reads need, if that much was captured.
bool layer_heading(DumpContext& c, std::string_view title);
}  // namespace kestrune::dissect

namespace kestrune::dissect {
// The checksum line of a TCP, UDP or ICMPv6 header (checksum field at
// `field_offset`), verified with the pseudo-header when the whole
// unfragmented segment was captured. Without a pseudo-header (ICMP, IGMP,
// GRE) the checksum covers the message alone.
enum class PseudoHeader : bool { None, Ip };
void dump_transport_checksum(DumpContext& c, std::uint32_t field_offset, PseudoHeader pseudo);
// The packet an ICMP or ICMPv6 error quotes, from `offset` to the layer's end,
// starting with `first`: shown one level deeper, never a layer of the frame.
void dump_quoted_packet(DumpContext& c, Proto first, std::uint32_t offset);
}  // namespace kestrune::dissect
