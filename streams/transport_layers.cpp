#include "streams/transport_layers.h"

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

// The addresses of the IP layer `ip`: false when they were not captured.
bool ip_addresses(const Layer& ip, const dissect::ByteReader& frame, IpAddress& source, IpAddress& destination) {
    if (!ip.readable()) return false;
    if (ip.proto == Proto::IPv4)
        return read_address(frame, ip.offset + 12, 4, source) && read_address(frame, ip.offset + 16, 4, destination);
    return read_address(frame, ip.offset + 8, 16, source) && read_address(frame, ip.offset + 24, 16, destination);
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

}  // namespace

TransportLayers transport_layers(const dissect::LayerList& layers, const dissect::ByteReader& frame) {
    TransportLayers out;
    const Layer* carrier = nullptr;
    int carrier_index = -1;
    for (int i = 0; i < layers.count; ++i) {
        const Layer& layer = layers.items[std::size_t(i)];
        if (layer.proto == Proto::IPv4 || layer.proto == Proto::IPv6) {
            carrier = &layer;
            carrier_index = i;
            continue;
        }
        if (layer.proto != Proto::Tcp && layer.proto != Proto::Udp) continue;
        if (!carrier || layer.truncated() || (layer.flags & dissect::kLayerMalformed) || !layer.readable())
            continue;
        // tshark stops at a layer whose lengths it rejects: what it carries
        // is not dissected either.
        const bool tcp = layer.proto == Proto::Tcp;
        if (!declares_room(layers, carrier_index, layer.offset, tcp ? layer.header_length : 8, frame)) break;
        const std::uint16_t udp_length = frame.be16(layer.offset + 4);
        const bool jumbogram = carrier->proto == Proto::IPv6 && frame.be16(carrier->offset + 4) == 0;
        if (!tcp && udp_length < 8 && !(udp_length == 0 && jumbogram)) break;
        TransportLayer t;
        if (!ip_addresses(*carrier, frame, t.source, t.destination)) continue;
        const std::uint32_t o = layer.offset;
        t.transport = layer.proto == Proto::Tcp ? Transport::Tcp : Transport::Udp;
        t.layer = i;
        t.source_port = frame.be16(o);
        t.destination_port = frame.be16(o + 2);
        if (t.transport == Transport::Tcp) {
            t.sequence = frame.be32(o + 4);
            t.acknowledged = frame.be32(o + 8);
            t.tcp_flags = frame.u8(o + 13);
        }
        t.payload_offset = layer.payload_offset();
        t.payload_length = layer.payload_length();
        out.items[std::size_t(out.count++)] = t;
    }
    return out;
}

}  // namespace kestrune::streams
