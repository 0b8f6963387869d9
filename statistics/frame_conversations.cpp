#include "statistics/frame_conversations.h"

#include "streams/transport_layers.h"

#include <algorithm>

namespace kestrune {
namespace {

using dissect::Proto;

NetAddress net_address(const streams::IpAddress& address) {
    return address.size == 4 ? NetAddress::ipv4(address.bytes.data()) : NetAddress::ipv6(address.bytes.data());
}

bool ipv6_extension(Proto proto) {
    return proto == Proto::IPv6HopByHop || proto == Proto::IPv6Routing || proto == Proto::IPv6Fragment ||
           proto == Proto::IPv6DestinationOptions || proto == Proto::Authentication;
}

// Whether a Hop-by-Hop header holds a Jumbo Payload option.
bool has_jumbo_option(const dissect::Layer& hop_by_hop, const dissect::ByteReader& bytes) {
    const std::uint32_t end = hop_by_hop.offset + hop_by_hop.header_length;
    for (std::uint32_t at = hop_by_hop.offset + 2; at < end && bytes.has(at, 1);) {
        const std::uint8_t type = bytes.u8(at);
        if (type == 0xC2) return true;
        if (type == 0) {  // Pad1 has no length
            ++at;
            continue;
        }
        if (!bytes.has(at + 1, 1)) break;
        at += 2 + bytes.u8(at + 1);
    }
    return false;
}

// tshark reads an IPv6 header's chain of extension headers before it counts
// the header's conversation: one cut short or malformed, or a payload length
// of 0 whose Hop-by-Hop header holds no Jumbo Payload option, and the header
// counts in none.
bool ipv6_chain_whole(const dissect::LayerList& layers, int ip_index, const dissect::ByteReader& bytes) {
    const dissect::Layer& ip = layers.items[std::size_t(ip_index)];
    for (int i = ip_index + 1; i < layers.count && ipv6_extension(layers.items[std::size_t(i)].proto); ++i) {
        const dissect::Layer& header = layers.items[std::size_t(i)];
        if (!header.readable() || header.truncated() || (header.flags & dissect::kLayerMalformed)) return false;
        if (i == ip_index + 1 && header.proto == Proto::IPv6HopByHop && bytes.be16(ip.offset + 4) == 0 &&
            !has_jumbo_option(header, bytes))
            return false;
    }
    return true;
}

}  // namespace

FrameConversations frame_conversations(const dissect::LayerList& layers, const dissect::ByteReader& bytes,
                                       streams::IpFragments& fragments, std::uint64_t frame) {
    FrameConversations out;
    streams::TransportLayers transports = streams::transport_layers(layers, bytes);
    int last = transports.rejected_at >= 0 ? transports.rejected_at : layers.count;
    out.dissected_layers = transports.rejected_at >= 0 && transports.rejected_layer_dissected ? last + 1 : last;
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
        const bool v4 = layer.proto == Proto::IPv4;
        // tshark names the header but goes no further into it when its
        // version field is not its own (a hostile frame lies in it; tshark
        // would read IPv6 behind IPv4's type as IPv6, which is not followed
        // here), when an IPv4 total length falls short of the header itself
        // (0 is segmentation offload's, and stands), or when IPv6's extension
        // headers are not whole.
        const std::uint32_t total = bytes.be16(layer.offset + 2);
        if (bytes.u8(layer.offset) >> 4 != (v4 ? 4 : 6) || (v4 && total != 0 && total < layer.header_length) ||
            (!v4 && !ipv6_chain_whole(layers, i, bytes))) {
            last = i;
            out.dissected_layers = i + 1;
            break;
        }
        const std::uint8_t size = v4 ? 4 : 16;
        const std::uint32_t at = v4 ? 12 : 8;
        const std::uint8_t* source = bytes.bytes(layer.offset + at, size);
        const std::uint8_t* destination = bytes.bytes(layer.offset + at + size, size);
        if (!source || !destination) continue;
        out.address_pairs[std::size_t(out.address_pair_count++)] =
            v4 ? FrameAddressPair{NetAddress::ipv4(source), NetAddress::ipv4(destination)}
               : FrameAddressPair{NetAddress::ipv6(source), NetAddress::ipv6(destination)};
    }
    // What lies past the header tshark goes no further into is not its
    // frame's, nor a fragment of a datagram.
    int kept = 0;
    for (const streams::TransportLayer& t : transports) {
        if (t.layer >= last) continue;
        transports.items[std::size_t(kept++)] = t;
        // A datagram's transport header is dissected where the datagram
        // is whole, not in its first fragment.
        if (t.in_fragment) out.dissected_layers = std::min(out.dissected_layers, t.layer);
    }
    transports.count = kept;
    fragments.take(frame, layers, bytes, transports);
    for (const streams::TransportLayer& t : transports) {
        if (t.pieces) out.completed_transport = t.transport == streams::Transport::Tcp ? Proto::Tcp : Proto::Udp;
        if (t.quoted) continue;
        out.port_pairs[std::size_t(out.port_pair_count++)] = FramePortPair{
            t.transport == streams::Transport::Tcp ? PacketProtocol::TCP : PacketProtocol::UDP,
            net_address(t.source), net_address(t.destination), t.source_port, t.destination_port};
    }
    return out;
}

}  // namespace kestrune
