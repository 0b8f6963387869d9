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

}  // namespace

TransportLayers transport_layers(const dissect::LayerList& layers, const dissect::ByteReader& frame) {
    TransportLayers out;
    const Layer* carrier = nullptr;
    for (int i = 0; i < layers.count; ++i) {
        const Layer& layer = layers.items[std::size_t(i)];
        if (layer.proto == Proto::IPv4 || layer.proto == Proto::IPv6) {
            carrier = &layer;
            continue;
        }
        if (layer.proto != Proto::Tcp && layer.proto != Proto::Udp) continue;
        if (!carrier || layer.truncated() || (layer.flags & dissect::kLayerMalformed) || !layer.readable())
            continue;
        TransportLayer t;
        if (!ip_addresses(*carrier, frame, t.source, t.destination)) continue;
        const std::uint32_t o = layer.offset;
        t.transport = layer.proto == Proto::Tcp ? Transport::Tcp : Transport::Udp;
        t.layer = i;
        t.source_port = frame.be16(o);
        t.destination_port = frame.be16(o + 2);
        if (t.transport == Transport::Tcp) {
            t.sequence = frame.be32(o + 4);
            t.tcp_flags = frame.u8(o + 13);
        }
        t.payload_offset = layer.payload_offset();
        t.payload_length = layer.payload_length();
        out.items[std::size_t(out.count++)] = t;
    }
    return out;
}

}  // namespace kestrune::streams
