// VXLAN (RFC 7348): an 8-byte header on UDP port 4789, then an Ethernet frame.
#include "dissect/protocols.h"

namespace kestrune::dissect {

WalkStep walk_vxlan(const ByteReader&, const Span& span) {
    WalkStep s = header_step(span, 8, 8);
    if (!(s.flags & kLayerTruncated)) s.next = Proto::Ethernet;
    return s;
}

void dump_vxlan(DumpContext& c) {
    const Layer& l = c.layer();
    if (!layer_heading(c, "VXLAN")) return;
    const std::uint8_t flags = c.frame.u8(l.offset);
    static constexpr FlagName kFlags[] = {{0x08, "VNI valid"}};
    c.w.field_flags("Flags", flags, 2, kFlags, 1);
    c.w.field_num("VXLAN network identifier", c.frame.be24(l.offset + 4));
}

}  // namespace kestrune::dissect
