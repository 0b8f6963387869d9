// The walk from a frame's first header to its last: each step names the
// protocol after it, and the walk stops at a protocol it does not follow, at
// a truncated header, or when the fixed layer array is full (nested tunnels
// and long extension-header chains cannot make it run on).
//
// Which layers a frame holds: a layer is present when the header before it
// was captured whole and names it (an EtherType, an IP protocol number, a
// port), and at least one of its bytes is there on the wire, captured or cut
// off by the capture's length limit. So a present layer may be a truncated
// one, down to no captured byte at all; whether its fields can be read is a
// separate question (the layer's readable flag). A header that is itself cut
// short names nothing after it: where it would end is not known, or what
// follows it was not captured.
//
// For the kinds the frame decoding asks about:
//   Ethernet  present from its first byte on an Ethernet link (or behind a
//             tunnel's EtherType 0x6558). The next layer needs all 14 bytes
//             (the EtherType); the addresses need the first 12.
//   ARP       named by an EtherType (or a cooked link's protocol field; so
//             for IPv4 and IPv6 below). Its protocol addresses need the whole
//             message: the 8-byte header and the four addresses it sizes.
//   IPv4      named by an EtherType, a raw-IP link (the version nibble picks
//             IPv4 or IPv6), IP protocol 4 or a tunnel. The next layer needs
//             the whole header with its options; the addresses need 20 bytes
//             of a header whose version is 4 and whose length is at least 20.
//   IPv6      the same, with its 40-byte header (version 6) for both, and
//             each extension header whole before what follows it.
//   TCP, UDP  named by an IP protocol number (after IPv6's extension
//             headers); the ports need the first 4 bytes.
//   ICMP      named by IPv4's protocol 1; type and code need the first 2.
#include "dissect/link_types.h"
#include "dissect/protocol_table.h"

namespace kestrune::dissect {

void walk_from(Proto first, const ByteReader& frame, std::uint32_t offset, std::uint32_t end,
               std::uint32_t wire_end, std::uint32_t wire_limit, LayerList& out) {
    if (end > frame.size()) end = std::uint32_t(frame.size());
    if (wire_end < end) wire_end = end;
    Span span{offset, end, wire_end};
    Proto proto = first;
    while (proto != Proto::None) {
        // An empty remainder is a layer only when the wire says bytes were
        // cut off there, by the enclosing header's length and within the
        // frame's own; then it shows as a truncated header.
        const std::uint32_t on_wire = span.wire_end < wire_limit ? span.wire_end : wire_limit;
        if (span.offset >= span.end && on_wire <= span.offset) return;
        if (out.count == kMaxLayers) {
            out.depth_exceeded = true;
            return;
        }
        const WalkStep s = protocol_row(proto).walk(frame, span);
        Layer& layer = out.items[std::size_t(out.count++)];
        layer.offset = span.offset;
        layer.header_length = s.header_length;
        layer.end = s.bounded ? s.end : span.end;
        layer.wire_end = s.bounded ? s.wire_end : span.wire_end;
        if (layer.end < layer.offset) layer.end = layer.offset;
        layer.proto = proto;
        layer.flags = s.flags;
        // A step that consumed nothing would walk in place forever.
        if ((s.flags & (kLayerTruncated | kLayerMalformed)) || s.header_length == 0) return;
        span = Span{layer.offset + s.header_length, layer.end, layer.wire_end,
                    s.carrier ? s.carrier : span.carrier};
        proto = s.next;
    }
}

void walk_frame(int link_type, const ByteReader& frame, std::int64_t wire_length, LayerList& out) {
    out.count = 0;
    out.depth_exceeded = false;
    // Offsets are 32-bit; no capture holds a frame anywhere near 4 GiB.
    if (frame.size() > 0xFFFFFFFFu) return;
    const std::uint32_t captured = std::uint32_t(frame.size());
    // A frame is never shorter on the wire than what was captured of it.
    const std::uint32_t wire_end = wire_length > std::int64_t(0xFFFFFFFFu) ? 0xFFFFFFFFu
                                   : wire_length > std::int64_t(captured) ? std::uint32_t(wire_length)
                                                                          : captured;
    walk_from(first_proto(link_type, frame), frame, 0, captured, wire_end, wire_end, out);
}

}  // namespace kestrune::dissect
