/*
 * Turns a list of layers that the walk has already found into indented text. layer_dump_text
 * writes the frame's own lines, then dump_layers calls the dump function in each layer's protocol
 * row with a DumpContext that points at that layer. Those functions use the helpers here for their
 * heading, their checksum and a packet quoted in their payload; a quoted packet is walked into a
 * list of its own and goes through dump_layers again, one quote level deeper. Bytes after the last
 * layer are given as lengths.
 */
#include "dissect/layer_dump.h"

#include "dissect/checksum.h"
#include "dissect/link_types.h"
#include "dissect/protocol_table.h"

namespace kestrune::dissect {
namespace {

// Why a transport checksum cannot be checked, or empty when it can.
std::string_view unverifiable(const DumpContext& c) {
    const Layer& l = c.layer();
    // The order of the tests picks the reason shown when several apply: a quoted packet that is
    // also cut short reports "quoted".
    if (c.quote_depth > 0) return "quoted";
    // The sum covers the whole segment, so one uncaptured byte is enough to make a comparison
    // meaningless.
    if (l.end < l.wire_end) return "segment not fully captured";
    // Searches outward from the layer just below and stops at the nearest IP header. Fragment or
    // routing headers beyond that one belong to an outer tunnel and do not affect this segment.
    for (int i = c.index - 1; i >= 0; --i) {
        const Layer& below = c.layers.items[std::size_t(i)];
        if (below.proto == Proto::IPv6Fragment) return "fragmented datagram";
        // Byte 3 is the number of segments left. While it is not zero, the address in the IPv6
        // header is not the final destination, which is the one the pseudo-header sum uses.
        if (below.proto == Proto::IPv6Routing && c.frame.u8(below.offset + 3) != 0)
            return "routing header changes the destination";
        if (below.proto == Proto::IPv4) {
            // The mask takes the more-fragments bit and the 13-bit offset but not the
            // don't-fragment bit: 0x4000 passes and 0x2000 counts as fragmented.
            if (c.frame.be16(below.offset + 6) & 0x3FFF) return "fragmented datagram";
            break;
        }
        if (below.proto == Proto::IPv6) break;
    }
    return {};
}

}  // namespace

// Finds the innermost IP header before this layer, passing over extension headers and others
// between. The result points into the layer list; it is null when no IP header comes before.
const Layer* DumpContext::enclosing_ip() const {
    for (int i = index - 1; i >= 0; --i) {
        const Layer& below = layers.items[std::size_t(i)];
        if (below.proto == Proto::IPv4 || below.proto == Proto::IPv6) return &below;
    }
    return nullptr;
}

// False means the header is incomplete and the heading already says so; the caller must return
// before it reads fields.
bool layer_heading(DumpContext& c, std::string_view title) {
    const Layer& l = c.layer();
    if (l.truncated()) {
        c.w.heading_truncated(title, l.end - l.offset, l.header_length);
        return false;
    }
    c.w.heading(title);
    return true;
}

void dump_transport_checksum(DumpContext& c, std::uint32_t field_offset, PseudoHeader pseudo_header) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint16_t value = f.be16(l.offset + field_offset);
    if (const std::string_view why = unverifiable(c); !why.empty()) {
        c.w.field_checksum("Checksum", value, false, false, 0, why);
        return;
    }
    std::uint64_t initial = 0;
    if (pseudo_header == PseudoHeader::Ip) {
        // The captured length can stand for the segment's length here because unverifiable has
        // turned away segments whose capture ends early.
        const auto pseudo =
            pseudo_header_sum(f, c.enclosing_ip(), l.end - l.offset, ip_protocol_number(l.proto));
        if (!pseudo) {
            c.w.field_checksum("Checksum", value, false, false, 0, "no IP header");
            return;
        }
        initial = *pseudo;
    }
    const ChecksumCheck check = check_checksum(f, l.offset, l.end - l.offset, field_offset, initial);
    c.w.field_checksum("Checksum", value, check.verified, check.correct, check.expected);
}

void dump_quoted_packet(DumpContext& c, Proto first, std::uint32_t offset) {
    const Layer& l = c.layer();
    if (offset >= l.end) return;
    if (c.quote_depth > 0) {
        // A quote inside a quote would be at most a few bytes; it is not unpacked again.
        c.w.line("Quoted packet").bytes_count(l.end - offset);
        return;
    }
    c.w.line("Quoted packet").bytes_count(l.end - offset).text(" (shown only; not layers of this frame)");
    LayerList quoted;
    // A quote is cut short by design; how long the quoted datagram was, only
    // its own headers say.
    walk_from(first, c.frame, offset, l.end, l.end, 0xFFFFFFFFu, quoted);
    c.w.indent_in();
    c.w.indent_in();
    // The raised depth makes transport checksums inside the quote show as unchecked and keeps a
    // further quote from being unpacked, so the recursion stops after one level.
    dump_layers(c.w, c.frame, quoted, c.link_type, c.quote_depth + 1);
    c.w.indent_out();
    c.w.indent_out();
}

void dump_layers(DumpWriter& w, const ByteReader& frame, const LayerList& layers, int link_type,
                 int quote_depth) {
    for (int i = 0; i < layers.count; ++i) {
        DumpContext c{w, frame, layers, i, quote_depth, link_type};
        protocol_row(c.layer().proto).dump(c);
    }
    // With no layers there is no last element to index below.
    if (layers.count == 0) return;
    const Layer& last = layers.items[std::size_t(layers.count - 1)];
    if (layers.depth_exceeded) {
        w.heading("Decoding stopped: more than 32 nested layers");
    }
    if (const std::uint32_t rest = last.payload_length(); rest > 0 && !last.truncated()) {
        w.heading_line().text(quote_depth ? "Quoted payload: " : "Payload: ").bytes_count(rest);
    }
}

void layer_dump_text(int link_type, const ByteReader& frame, const LayerList& layers,
                     std::int64_t wire_length, DumpBuffer& out) {
    out.clear();
    DumpWriter w(out);
    w.heading("Frame");
    const char* link_name = link_type_name(link_type);
    {
        DumpLine line = w.line("Link type");
        // The step through 32 bits keeps a negative link type from being sign-extended to 64 bits:
        // -1 shows as 4294967295.
        line.named(link_name, std::uint64_t(std::uint32_t(link_type)), 0);
        if (!link_name) line.text(", not decoded");
    }
    w.line("Length on wire").bytes_count(wire_length < 0 ? 0 : std::uint64_t(wire_length));
    w.line("Captured").bytes_count(frame.size());
    if (!link_name || layers.count == 0) {
        if (frame.size() > 0) w.heading_line().text("Data: ").bytes_count(frame.size()).text(" (not decoded)");
        out.pop_back();  // no line feed after the last line
        return;
    }
    dump_layers(w, frame, layers, link_type, 0);
    // The last layer's end leaves out bytes that the headers do not account for, such as Ethernet
    // padding: if it is 54 in a 60-byte capture, the trailer is 6 bytes.
    const Layer& last = layers.items[std::size_t(layers.count - 1)];
    if (last.end < frame.size())
        w.heading_line().text("Trailer: ").bytes_count(frame.size() - last.end);
    out.pop_back();  // no line feed after the last line
}

}  // namespace kestrune::dissect
