// Linux cooked capture v2 (SLL2, DLT_LINUX_SLL2): SLL's fields in another
// order, with the interface index, in 20 bytes.
#include "dissect/linux_cooked.h"

namespace kestrune::dissect {

WalkStep walk_linux_cooked_v2(const ByteReader& frame, const Span& span) {
    WalkStep s = header_step(span, 20, 20);
    // The protocol comes first in this layout and the hardware type is at byte 8; both are read
    // only from a complete header.
    if (!(s.flags & kLayerTruncated))
        s.next = proto_of_cooked(frame.be16(span.offset + 8), frame.be16(span.offset));
    return s;
}

void dump_linux_cooked_v2(DumpContext& c) {
    if (!layer_heading(c, "Linux cooked capture v2")) return;
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    c.w.field_named("Protocol", cooked_protocol_name(f.be16(o)), f.be16(o), 4);
    c.w.field_num("Interface index", f.be32(o + 4));
    c.w.field_named("Hardware type", hardware_type_name(f.be16(o + 8)), f.be16(o + 8), 0);
    // Packet type and address length are one byte each here, two in SLL.
    c.w.field_named("Packet type", packet_type_name(f.u8(o + 10)), f.u8(o + 10), 0);
    c.w.field_num("Address length", f.u8(o + 11));
    // The address field runs from byte 12 to the header's end at 20, so the cap of 8 in
    // dump_link_address keeps the read inside the header.
    dump_link_address(c, f.u8(o + 11), o + 12);
}

}  // namespace kestrune::dissect
