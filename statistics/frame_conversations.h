#pragma once
// The conversations one frame adds to, as tshark counts them: every Ethernet
// layer's hardware address pair, every IPv4 and IPv6 layer's address pair,
// and every TCP and UDP layer's endpoint pair with the addresses of the IP
// layer that carries it. A tunnelled frame adds to its outer and its inner
// conversations alike (Geneve's UDP between the tunnel's ends, the TCP
// inside between the inner addresses); the TCP or UDP of a fragmented
// datagram counts once, in the frame that makes it whole; what an ICMP error
// quotes counts in no conversation; nothing past a header whose lengths
// tshark rejects counts either, nor anything past an IP header it goes no
// further into (of another version than its own, an IPv4 total length
// below its header, IPv6 extension headers cut short or malformed). Held as
// numbers, in fixed arrays: a frame costs no allocation.
#include "dissect/layer_list.h"
#include "records/packet_fields.h"
#include "streams/ip_fragments.h"

#include <array>
#include <cstdint>

namespace kestrune {

struct FrameAddressPair {
    NetAddress source, destination;
};

struct FramePortPair {
    PacketProtocol transport = PacketProtocol::TCP;  // TCP or UDP
    NetAddress source, destination;
    quint16 source_port = 0, destination_port = 0;
};

struct FrameConversations {
    // A hardware address as a NetAddress of 6 bytes (shown as MAC text).
    std::array<FrameAddressPair, dissect::kMaxLayers> ethernet_pairs;
    int ethernet_pair_count = 0;
    std::array<FrameAddressPair, dissect::kMaxLayers> address_pairs;
    int address_pair_count = 0;
    std::array<FramePortPair, dissect::kMaxLayers> port_pairs;
    int port_pair_count = 0;
    // The layers, outermost first, that tshark dissects before it gives up
    // on a length it rejects or reaches a fragment's payload: the protocol
    // hierarchy counts these, and then the TCP or UDP of the datagram the
    // frame's fragment makes whole, if it does.
    int dissected_layers = 0;
    dissect::Proto completed_transport = dissect::Proto::None;
};

// The frame's conversations; `fragments` holds the datagrams still in
// pieces from frame to frame, `frame` is the frame's place among them.
FrameConversations frame_conversations(const dissect::LayerList& layers, const dissect::ByteReader& bytes,
                                       streams::IpFragments& fragments, std::uint64_t frame);

}  // namespace kestrune
