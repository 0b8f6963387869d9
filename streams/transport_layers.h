#pragma once
// The TCP and UDP layers of one frame, each with the addresses of the IP
// layer that carries it: what a conversation is keyed on. A tunnelled frame
// has several (the outer UDP of a Geneve or VXLAN tunnel, the TCP inside it),
// and each belongs to its own conversation, as tshark counts them.
#include "dissect/byte_reader.h"
#include "dissect/layer_list.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrune::streams {

enum class Transport : std::uint8_t { Tcp, Udp };

// An IPv4 or IPv6 address as its bytes; `size` is 4 or 16.
struct IpAddress {
    std::array<std::uint8_t, 16> bytes{};
    std::uint8_t size = 0;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;
    friend auto operator<=>(const IpAddress&, const IpAddress&) = default;
};

// TCP header flags as the header carries them.
inline constexpr std::uint8_t kTcpFin = 0x01;
inline constexpr std::uint8_t kTcpSyn = 0x02;
inline constexpr std::uint8_t kTcpRst = 0x04;
inline constexpr std::uint8_t kTcpAck = 0x10;

// Bytes of one frame: a reassembled datagram's payload lies in several.
struct PayloadPiece {
    std::uint64_t frame = 0;
    std::uint32_t offset = 0, length = 0;
};

struct TransportLayer {
    Transport transport = Transport::Tcp;
    int layer = 0;  // index into the frame's LayerList; -1 when quoted
    // In the packet an ICMP error quotes: in the conversation, but its
    // bytes are no part of the stream's (tshark follows none of them).
    bool quoted = false;
    IpAddress source, destination;
    std::uint16_t source_port = 0, destination_port = 0;
    std::uint32_t sequence = 0;  // TCP only
    std::uint32_t acknowledged = 0;  // TCP only, when the ACK flag is set
    std::uint8_t tcp_flags = 0;  // TCP only
    std::uint16_t udp_length = 0;  // UDP only: its length field
    // The payload as captured: from `payload_offset` in the frame, up to the
    // end the IP layer declares (never the link's padding).
    std::uint32_t payload_offset = 0, payload_length = 0;
    // Carried in an IP fragment captured whole: the layer is the
    // datagram's, numbered once the datagram is whole (ip_fragments.h), not
    // here. A fragment cut short is read as it is, as tshark reads it.
    bool in_fragment = false;
    // Carried in the first fragment of a datagram, itself cut short: its
    // TCP bytes join no stream (tshark does not follow them either).
    bool in_cut_fragment = false;
    // For a datagram reassembled from fragments: its payload, piece by
    // piece in order, in place of `payload_offset` and `payload_length`.
    std::shared_ptr<const std::vector<PayloadPiece>> pieces;
};

struct TransportLayers {
    std::array<TransportLayer, dissect::kMaxLayers> items;
    int count = 0;
    // The index in the LayerList of a layer whose lengths tshark rejects,
    // where it stops dissecting the frame (nothing past it counts in a
    // conversation), or -1.
    int rejected_at = -1;
    // Whether tshark still dissects that layer itself (a UDP length below its
    // header: UDP stops, having named itself) rather than its carrier never
    // handing it over (an IP length with no room for it).
    bool rejected_layer_dissected = false;

    const TransportLayer* begin() const { return items.data(); }
    const TransportLayer* end() const { return items.data() + count; }
};

// Every TCP and UDP layer of `layers` whose header was captured whole and
// that an IP layer carries, outermost first. As in tshark, a layer belongs
// to no conversation when its header is cut short or malformed, when the IP
// header that carries it declares too few bytes to hold it (an IPv4 total
// length below the headers, an IPv6 payload length of 0 with no jumbo
// option), or, for UDP, when its own length is below its 8-byte header (0
// is a jumbogram's), and then neither does anything it carries. The TCP or
// UDP header quoted in an ICMP error is one too, marked quoted.
TransportLayers transport_layers(const dissect::LayerList& layers, const dissect::ByteReader& frame);

}  // namespace kestrune::streams
