// UDP (RFC 768). Its length bounds the datagram; the ports say which of
// VXLAN, Geneve, DNS, DHCP or NTP it carries.
#include "dissect/protocols.h"

namespace kestrune::dissect {

namespace {
constexpr std::uint32_t kHeader = 8;
constexpr std::uint32_t kPortBytes = 4;
}  // namespace

WalkStep walk_udp(const ByteReader& frame, const Span& span) {
    WalkStep s = header_step(span, kHeader, kPortBytes);
    if (s.flags & kLayerTruncated) return s;
    const std::uint32_t o = span.offset;
    const std::uint16_t length = frame.be16(o + 4);
    // A length below the header (0 for jumbograms) leaves the captured bytes as the bound.
    if (length >= kHeader) s.bound(span, length);
    const std::uint32_t end = s.bounded ? s.end : span.end;
    const Span payload{o + kHeader, end, s.bounded ? s.wire_end : span.wire_end};
    s.next = udp_application(frame, payload, frame.be16(o), frame.be16(o + 2));
    return s;
}

void dump_udp(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    const bool complete = layer_heading(c, "UDP");
    if (!complete && !l.readable()) return;
    c.w.field_num("Source port", f.be16(o));
    c.w.field_num("Destination port", f.be16(o + 2));
    if (!complete) return;
    const std::uint16_t length = f.be16(o + 4);
    {
        DumpLine line = c.w.line("Length");
        line.num(length);
        if (length < kHeader) line.text(" (below the header length; the captured length is used)");
    }
    const Layer* ip = c.enclosing_ip();
    if (f.be16(o + 6) == 0 && ip && ip->proto == Proto::IPv4)
        c.w.line("Checksum").hex(0, 4).text(" (none)");
    else
        dump_transport_checksum(c, 6, PseudoHeader::Ip);
}

}  // namespace kestrune::dissect
