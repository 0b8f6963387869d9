// IGMP versions 1 to 3 (RFC 1112, 2236, 3376).
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// Takes an IGMP message as a single layer and prints it in one of two layouts. walk_igmp asks for
// 8 bytes and then claims everything left in the span, so group records and source lists belong to
// the layer. dump_igmp branches on the type: a version 3 report is a list of variable-sized
// records, while other types share a fixed layout with one group address, which a long query
// extends with sources.
constexpr std::uint32_t kHeader = 8;
// A frame cannot hold more records than bytes; this caps the dump's lines.
constexpr std::uint32_t kMaxListed = 64;

const char* type_name(std::uint8_t type) {
    switch (type) {
    case 0x11: return "Membership query";
    case 0x12: return "Version 1 membership report";
    case 0x16: return "Version 2 membership report";
    case 0x17: return "Leave group";
    case 0x22: return "Version 3 membership report";
    default: return nullptr;
    }
}

const char* record_type_name(std::uint8_t type) {
    static constexpr const char* kNames[] = {"Mode is include", "Mode is exclude",
                                             "Change to include", "Change to exclude",
                                             "Allow new sources", "Block old sources"};
    // Record types count from 1 and the table from 0, so type 3 is entry 2, "Change to include".
    return type >= 1 && type <= 6 ? kNames[type - 1] : nullptr;
}

}  // namespace

WalkStep walk_igmp(const ByteReader&, const Span& span) {
    // Both sizes are 8, so a shorter message has no partly readable stage, and dump_igmp needs
    // just one test.
    WalkStep s = header_step(span, kHeader, kHeader);
    if (!(s.flags & kLayerTruncated)) s.header_length = span.available();
    return s;
}

void dump_igmp(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    if (!layer_heading(c, "IGMP")) return;
    const std::uint8_t type = f.u8(o);
    c.w.field_named("Type", type_name(type), type, 2);
    if (type == 0x22) {
        dump_transport_checksum(c, 2, PseudoHeader::None);
        const std::uint16_t records = f.be16(o + 6);
        c.w.field_num("Number of group records", records);
        c.w.indent_in();
        std::uint32_t at = o + 8;
        // The record count comes from the message, so the loop also stops at the cap, at the
        // captured bytes and at the layer's end.
        for (std::uint32_t r = 0; r < records && r < kMaxListed && f.has(at, 8) && at + 8 <= l.end; ++r) {
            const std::uint16_t sources = f.be16(at + 2);
            c.w.line("Group record").named(record_type_name(f.u8(at)), f.u8(at), 0).text(", group ")
                .ipv4(f.bytes(at + 4, 4)).text(", ").num(sources).text(" sources");
            // Sources and auxiliary data are both counted in 4-byte units: two sources and no
            // auxiliary data move on by 8 + 8 = 16.
            at += 8 + 4u * sources + 4u * f.u8(at + 1);
        }
        c.w.indent_out();
        return;
    }
    const std::uint8_t max_response = f.u8(o + 1);
    c.w.line("Maximum response time").num(max_response / 10).text(".").num(max_response % 10).text(" s");
    dump_transport_checksum(c, 2, PseudoHeader::None);
    c.w.line("Group address").ipv4(f.bytes(o + 4, 4));
    // Length tells a version 3 query from the older 8-byte ones. This relies on the IPv4 layer
    // having bounded the span by its total length, so that link padding is not counted.
    if (type == 0x11 && l.end - o >= 12) {
        c.w.line("Querier robustness").num(f.u8(o + 8) & 7);
        c.w.field_num("Querier interval code", f.u8(o + 9));
        const std::uint16_t sources = f.be16(o + 10);
        c.w.field_num("Number of sources", sources);
        // Source i fills bytes 12 + 4i up to 16 + 4i, so a 20-byte query lists at most two.
        for (std::uint32_t i = 0; i < sources && i < kMaxListed && o + 16 + 4 * i <= l.end; ++i)
            c.w.line("Source").ipv4(f.bytes(o + 12 + 4 * i, 4));
    }
}

}  // namespace kestrune::dissect
