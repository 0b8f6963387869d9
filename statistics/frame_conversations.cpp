#include "statistics/frame_conversations.h"

#include "streams/transport_layers.h"

namespace kestrune {
namespace {

using dissect::Proto;

NetAddress net_address(const streams::IpAddress& address) {
    return address.size == 4 ? NetAddress::ipv4(address.bytes.data()) : NetAddress::ipv6(address.bytes.data());
}

}  // namespace

FrameConversations frame_conversations(const dissect::LayerList& layers, const dissect::ByteReader& bytes,
                                       streams::IpFragments& fragments, std::uint64_t frame) {
    FrameConversations out;
    streams::TransportLayers transports = streams::transport_layers(layers, bytes);
    const int last = transports.rejected_at >= 0 ? transports.rejected_at : layers.count;
    for (int i = 0; i < last; ++i) {
        const dissect::Layer& layer = layers.items[std::size_t(i)];
        if (layer.proto == Proto::Ethernet) {
            const std::uint8_t* destination = bytes.bytes(layer.offset, 6);
            const std::uint8_t* source = bytes.bytes(layer.offset + 6, 6);
            if (!source || !destination) continue;
            out.ethernet_pairs[std::size_t(out.ethernet_pair_count++)] =
                FrameAddressPair{NetAddress::of_length(source, 6), NetAddress::of_length(destination, 6)};
            continue;
        }
        if ((layer.proto != Proto::IPv4 && layer.proto != Proto::IPv6) || !layer.readable()) continue;
        // tshark gives up on an IPv4 header whose total length falls short
        // of the header itself (0 is segmentation offload's, and stands).
        if (layer.proto == Proto::IPv4) {
            const std::uint32_t total = bytes.be16(layer.offset + 2);
            if (total != 0 && total < layer.header_length) break;
        }
        const bool v4 = layer.proto == Proto::IPv4;
        const std::uint8_t size = v4 ? 4 : 16;
        const std::uint32_t at = v4 ? 12 : 8;
        const std::uint8_t* source = bytes.bytes(layer.offset + at, size);
        const std::uint8_t* destination = bytes.bytes(layer.offset + at + size, size);
        if (!source || !destination) continue;
        out.address_pairs[std::size_t(out.address_pair_count++)] =
            v4 ? FrameAddressPair{NetAddress::ipv4(source), NetAddress::ipv4(destination)}
               : FrameAddressPair{NetAddress::ipv6(source), NetAddress::ipv6(destination)};
    }
    fragments.take(frame, layers, bytes, transports);
    for (const streams::TransportLayer& t : transports) {
        if (t.quoted) continue;
        out.port_pairs[std::size_t(out.port_pair_count++)] = FramePortPair{
            t.transport == streams::Transport::Tcp ? PacketProtocol::TCP : PacketProtocol::UDP,
            net_address(t.source), net_address(t.destination), t.source_port, t.destination_port};
    }
    return out;
}

}  // namespace kestrune
