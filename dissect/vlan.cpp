// 802.1Q VLAN tags, stacked for QinQ (0x88A8, and the older 0x9100).
#include "dissect/protocols.h"

namespace kestrune::dissect {

WalkStep walk_vlan(const ByteReader& frame, const Span& span) {
    WalkStep s = header_step(span, 4, 4);
    if (s.flags & kLayerTruncated) return s;
    const std::uint16_t type = frame.be16(span.offset + 2);
    if (type >= 0x0600)
        s.next = proto_of_ethertype(type);
    else if (type <= 1500)
        s.next = Proto::Llc;  // a length: 802.3 framing inside the tag
    return s;
}

void dump_vlan(DumpContext& c) {
    const Layer& l = c.layer();
    if (!layer_heading(c, "802.1Q VLAN tag")) return;
    const std::uint16_t tci = c.frame.be16(l.offset);
    const std::uint16_t type = c.frame.be16(l.offset + 2);
    c.w.field_num("Priority", tci >> 13);
    c.w.field_num("Drop eligible", (tci >> 12) & 1);
    c.w.field_num("VLAN ID", tci & 0x0FFF);
    if (type <= 1500)
        c.w.field_num("Length", type);
    else
        c.w.field_named("Type", ethertype_name(type), type, 4);
}

}  // namespace kestrune::dissect
