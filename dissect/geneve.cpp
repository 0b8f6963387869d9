// Geneve (RFC 8926): an 8-byte header and up to 252 bytes of options on UDP
// port 6081, then the frame its protocol type names (an Ethernet frame for
// 0x6558, or an IP packet alone).
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

constexpr std::uint32_t kFixedHeader = 8;
constexpr std::uint32_t kOptionHeader = 4;
constexpr std::uint32_t kLengthUnit = 4;  // option lengths count 4-byte words
constexpr std::uint8_t kVersionShift = 6;
constexpr std::uint8_t kOptionsLengthMask = 0x3F;
constexpr std::uint8_t kControlBit = 0x80;   // O: a control message between tunnel endpoints
constexpr std::uint8_t kCriticalBit = 0x40;  // C: critical options are present
constexpr std::uint8_t kOptionCriticalType = 0x80;
constexpr std::uint8_t kOptionLengthMask = 0x1F;

std::uint32_t header_length(const ByteReader& f, std::uint32_t o) {
    return kFixedHeader + (f.u8(o) & kOptionsLengthMask) * kLengthUnit;
}

void dump_options(DumpContext& c, std::uint32_t start, std::uint32_t end) {
    const ByteReader& f = c.frame;
    c.w.line("Options").bytes_count(end - start);
    c.w.indent_in();
    for (std::uint32_t i = start; i < end;) {
        const std::uint16_t option_class = f.be16(i);
        const std::uint8_t type = f.u8(i + 2);
        const std::uint32_t data_length = (f.u8(i + 3) & kOptionLengthMask) * kLengthUnit;
        DumpLine line = c.w.line("Option");
        line.text("class ").hex(option_class, 4).text(", type ").hex(type, 2);
        if (type & kOptionCriticalType) line.text(" (critical)");
        if (end - i < kOptionHeader || data_length > end - i - kOptionHeader) {
            line.text(", malformed length ").bytes_count(data_length);
            break;
        }
        line.text(", ").bytes_count(data_length);
        if (data_length > 0) line.text(", data ").hex_bytes(f.bytes(i + kOptionHeader, data_length), data_length);
        i += kOptionHeader + data_length;
    }
    c.w.indent_out();
}

}  // namespace

WalkStep walk_geneve(const ByteReader& frame, const Span& span) {
    const std::uint32_t o = span.offset;
    const std::uint32_t header = span.available() >= 1 ? header_length(frame, o) : kFixedHeader;
    WalkStep s = header_step(span, header, header);
    if (s.flags & kLayerTruncated) return s;
    // A later version may lay its header out otherwise: its payload is left alone.
    if ((frame.u8(o) >> kVersionShift) == 0) s.next = proto_of_ethertype(frame.be16(o + 2));
    return s;
}

void dump_geneve(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    if (!layer_heading(c, "Geneve")) return;
    const std::uint8_t version = f.u8(o) >> kVersionShift;
    const std::uint16_t type = f.be16(o + 2);
    c.w.field_num("Version", version);
    c.w.line("Options length").bytes_count(l.header_length - kFixedHeader);
    static constexpr FlagName kFlags[] = {{kControlBit, "Control message"},
                                          {kCriticalBit, "Critical options present"}};
    c.w.field_flags("Flags", f.u8(o + 1), 2, kFlags, 2);
    c.w.field_named("Protocol type", ethertype_name(type), type, 4);
    c.w.field_num("Virtual network identifier", f.be24(o + 4));
    if (l.header_length > kFixedHeader) dump_options(c, o + kFixedHeader, o + l.header_length);
    if (version != 0) c.w.note("Unknown version: its payload is not decoded");
}

}  // namespace kestrune::dissect
