#pragma once
// The layer structure of one frame: which protocol header starts where. The
// walk finds it once per frame into a small fixed array, with no allocation;
// field reads and the dump work from it later.
#include "dissect/byte_reader.h"

#include <array>
#include <cstdint>

namespace kestrune::dissect {

// Every protocol the dissector knows; each has its row in the protocol table
// (protocol_table.cpp), in this order.
enum class Proto : std::uint8_t {
    None,
    // Link layers
    Ethernet,
    Llc,
    Vlan,
    BsdLoopback,
    LinuxCooked,
    LinuxCookedV2,
    // Network layers
    Arp,
    IPv4,
    IPv6,
    IPv6HopByHop,
    IPv6Routing,
    IPv6Fragment,
    IPv6DestinationOptions,
    Authentication,  // after IPv4 or IPv6
    Gre,
    // Transport and control
    Tcp,
    Udp,
    Icmp,
    Icmpv6,
    Igmp,
    Vxlan,
    Geneve,
    // Shown in the dump only
    Dns,
    Dhcp,
    Ntp,
    Http,
    Tls,
    // Not a protocol: how many there are. New ones go above it.
    Count,
};

// Layer flags.
inline constexpr std::uint8_t kLayerReadable = 1;   // its field reads' bytes were captured
inline constexpr std::uint8_t kLayerTruncated = 2;  // its header was cut short by the capture
inline constexpr std::uint8_t kLayerMalformed = 4;  // a field contradicts the header's rules

struct Layer {
    std::uint32_t offset = 0;         // first byte of the header
    std::uint32_t header_length = 0;  // bytes the header needs (more than captured if truncated)
    std::uint32_t end = 0;            // end of this layer's bytes as captured
    std::uint32_t wire_end = 0;       // end as the enclosing headers declare it (may exceed `end`)
    Proto proto = Proto::None;
    std::uint8_t flags = 0;

    bool readable() const { return flags & kLayerReadable; }
    bool truncated() const { return flags & kLayerTruncated; }
    std::uint32_t captured_header() const {
        return end - offset < header_length ? end - offset : header_length;
    }
    std::uint32_t payload_offset() const { return offset + captured_header(); }
    std::uint32_t payload_length() const { return end - payload_offset(); }
};

// Deep enough for any sane frame (a tunnel inside a tunnel with VLAN tags and
// a few extension headers); a frame built to nest deeper stops here.
inline constexpr int kMaxLayers = 32;

struct LayerList {
    std::array<Layer, kMaxLayers> items;
    int count = 0;
    bool depth_exceeded = false;  // the walk stopped at kMaxLayers

    const Layer* begin() const { return items.data(); }
    const Layer* end() const { return items.data() + count; }
};

// Finds the layers of `frame` from its link type; `wire_length` is the
// frame's length on the wire, which tells a header cut off by the capture
// from one that is not there. A link type the dissector does not know gives
// no layers.
void walk_frame(int link_type, const ByteReader& frame, std::int64_t wire_length, LayerList& out);
// Finds the layers of a header sequence that starts with `first` at `offset`,
// captured up to `end`, ending at `wire_end` on the wire, and with no layer
// that lies wholly past `wire_limit` (what the enclosing headers declare is
// capped there). Used for the frame itself, and for the packet quoted inside
// an ICMP error, which is shown but never a layer of the frame that carries it.
void walk_from(Proto first, const ByteReader& frame, std::uint32_t offset, std::uint32_t end,
               std::uint32_t wire_end, std::uint32_t wire_limit, LayerList& out);

}  // namespace kestrune::dissect
