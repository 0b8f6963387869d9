#include "streams/transport_layers.h"

#include <optional>

namespace kestrune::streams {
namespace {

using dissect::Layer;
using dissect::Proto;

bool read_address(const dissect::ByteReader& frame, std::uint32_t offset, std::uint8_t size, IpAddress& out) {
    const std::uint8_t* bytes = frame.bytes(offset, size);
    if (!bytes) return false;
    for (std::uint8_t i = 0; i < size; ++i) out.bytes[i] = bytes[i];
    out.size = size;
    return true;
}

// Where a routing header sends the packet in the end while segments are
// left: the last address of a type 0 header, the home address of a type 2,
// the first of a segment list (type 4, which lists them backwards). False
// for a header without one.
bool final_destination(const Layer& routing, const dissect::ByteReader& frame, IpAddress& out) {
    const std::uint32_t o = routing.offset;
    const std::uint8_t type = frame.u8(o + 2), segments_left = frame.u8(o + 3);
    const std::uint32_t addresses = frame.u8(o + 1) / 2;
    if (segments_left == 0 || addresses == 0) return false;
    if (type == 0) return read_address(frame, o + 8 + 16 * (addresses - 1), 16, out);
    if (type == 2 || type == 4) return read_address(frame, o + 8, 16, out);
    return false;
}

// The addresses of the IP layer at `ip_index`: false when they were not
// captured. As in tshark, a transport layer's conversation is with an IPv6
// packet's final destination when a routing header names another.
bool ip_addresses(const dissect::LayerList& layers, int ip_index, int transport_index,
                  const dissect::ByteReader& frame, IpAddress& source, IpAddress& destination) {
    const Layer& ip = layers.items[std::size_t(ip_index)];
    if (!ip.readable()) return false;
    if (ip.proto == Proto::IPv4)
        return read_address(frame, ip.offset + 12, 4, source) && read_address(frame, ip.offset + 16, 4, destination);
    if (!read_address(frame, ip.offset + 8, 16, source) || !read_address(frame, ip.offset + 24, 16, destination))
        return false;
    for (int i = ip_index + 1; i < transport_index; ++i) {
        const Layer& ext = layers.items[std::size_t(i)];
        if (ext.proto == Proto::IPv6Routing && ext.readable() && !ext.truncated())
            (void)final_destination(ext, frame, destination);
    }
    return true;
}

// Whether the IP layer at `ip_index` is a fragment of a larger datagram:
// IPv4's more-fragments flag or offset, or an IPv6 Fragment header after it.
// Only a fragment captured whole is put together with the others, as in
// tshark; one cut short is read as it is (its transport header, when it is
// the first, right there).
bool fragmented(const dissect::LayerList& layers, int ip_index, const dissect::ByteReader& frame,
                bool& cut_short) {
    const Layer& ip = layers.items[std::size_t(ip_index)];
    cut_short = ip.end < ip.wire_end;
    bool fragment = false;
    if (ip.proto == Proto::IPv4) {
        fragment = (frame.be16(ip.offset + 6) & 0x3FFF) != 0;
    } else {
        for (int i = ip_index + 1; i < layers.count; ++i) {
            const Proto p = layers.items[std::size_t(i)].proto;
            if (p == Proto::IPv6Fragment) {
                fragment = (frame.be16(layers.items[std::size_t(i)].offset + 2) & 0xFFF9) != 0;
                break;
            }
            if (p != Proto::IPv6HopByHop && p != Proto::IPv6Routing && p != Proto::IPv6DestinationOptions) break;
        }
    }
    cut_short = cut_short && fragment;
    return fragment && !cut_short;
}

// Whether the IP layer `ip` declares room for a `header`-byte transport
// header at `offset`. An IPv4 total length of 0 is a segmentation offload's
// (the captured bytes are the datagram); an IPv6 payload length of 0 is a
// jumbogram's only behind a Hop-by-Hop header.
bool declares_room(const dissect::LayerList& layers, int ip_index, std::uint32_t offset, std::uint32_t header,
                   const dissect::ByteReader& frame) {
    const Layer& ip = layers.items[std::size_t(ip_index)];
    if (ip.proto == Proto::IPv4) {
        const std::uint32_t total = frame.be16(ip.offset + 2);
        return total == 0 || ip.offset + total >= offset + header;
    }
    const std::uint32_t payload = frame.be16(ip.offset + 4);
    if (payload == 0)
        return ip_index + 1 < layers.count && layers.items[std::size_t(ip_index + 1)].proto == Proto::IPv6HopByHop;
    return ip.offset + 40 + payload >= offset + header;
}

constexpr std::uint32_t kIcmpHeader = 8;

// The first bytes of the packet an ICMP or ICMPv6 error message quotes.
std::optional<Proto> quoted_packet(const Layer& layer, const dissect::ByteReader& frame) {
    if (!layer.readable() || !frame.has(layer.offset, kIcmpHeader)) return std::nullopt;
    const std::uint8_t type = frame.u8(layer.offset);
    if (layer.proto == Proto::Icmp && (type == 3 || type == 4 || type == 5 || type == 11 || type == 12))
        return Proto::IPv4;
    if (layer.proto == Proto::Icmpv6 && type >= 1 && type <= 4) return Proto::IPv6;
    return std::nullopt;
}

void collect(const dissect::LayerList& layers, const dissect::ByteReader& frame, bool quoted, TransportLayers& out) {
    const Layer* carrier = nullptr;
    int carrier_index = -1;
    bool inside_fragment = false;
    for (int i = 0; i < layers.count; ++i) {
        const Layer& layer = layers.items[std::size_t(i)];
        if (layer.proto == Proto::IPv4 || layer.proto == Proto::IPv6) {
            carrier = &layer;
            carrier_index = i;
            continue;
        }
        if (const std::optional<Proto> first = quoted ? std::nullopt : quoted_packet(layer, frame)) {
            // tshark puts the quoted header into its conversation too (a
            // quote inside a quote it does not unpack).
            dissect::LayerList inner;
            dissect::walk_from(*first, frame, layer.offset + kIcmpHeader, layer.end, layer.end, 0xFFFFFFFFu, inner);
            collect(inner, frame, true, out);
            continue;
        }
        if (layer.proto != Proto::Tcp && layer.proto != Proto::Udp) continue;
        // A quote holds at least the first 8 bytes of the transport header
        // by design: all of UDP's. tshark reads a TCP header up to its window
        // (16 bytes) before it looks up the conversation, so a quote that
        // holds less is in none.
        const std::uint32_t quoted_needs = layer.proto == Proto::Tcp ? 16 : 8;
        const bool usable =
            layer.readable() && !(layer.flags & dissect::kLayerMalformed) &&
            (quoted ? layer.offset + quoted_needs <= layer.end && frame.has(layer.offset, quoted_needs)
                    : !layer.truncated());
        if (!carrier || !usable) continue;
        // tshark stops at a layer whose lengths it rejects: what it carries
        // is not dissected either.
        const bool tcp = layer.proto == Proto::Tcp;
        const std::uint16_t udp_length = frame.be16(layer.offset + 4);
        const bool jumbogram = carrier->proto == Proto::IPv6 && frame.be16(carrier->offset + 4) == 0;
        const bool room =
            quoted || declares_room(layers, carrier_index, layer.offset, tcp ? layer.header_length : 8, frame);
        if (!room || (!tcp && udp_length < 8 && !(udp_length == 0 && jumbogram))) {
            if (!quoted) out.rejected_at = i, out.rejected_layer_dissected = room;
            break;
        }
        TransportLayer t;
        if (!ip_addresses(layers, carrier_index, i, frame, t.source, t.destination)) continue;
        const std::uint32_t o = layer.offset;
        t.transport = tcp ? Transport::Tcp : Transport::Udp;
        t.layer = quoted ? -1 : i;
        t.quoted = quoted;
        t.source_port = frame.be16(o);
        t.destination_port = frame.be16(o + 2);
        if (tcp) {
            t.sequence = frame.be32(o + 4);
            t.acknowledged = frame.be32(o + 8);
            t.tcp_flags = frame.u8(o + 13);
        } else {
            t.udp_length = udp_length;
        }
        t.payload_offset = layer.payload_offset();
        t.payload_length = layer.payload_length();
        // What a fragment carries, however deep, is the datagram's.
        bool cut_fragment = false;
        inside_fragment = inside_fragment || (!quoted && fragmented(layers, carrier_index, frame, cut_fragment));
        t.in_fragment = inside_fragment;
        t.in_cut_fragment = cut_fragment;
        if (out.count < int(out.items.size())) out.items[std::size_t(out.count++)] = t;
    }
}

}  // namespace

TransportLayers transport_layers(const dissect::LayerList& layers, const dissect::ByteReader& frame) {
    TransportLayers out;
    collect(layers, frame, false, out);
    return out;
}

}  // namespace kestrune::streams
