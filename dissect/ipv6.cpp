// IPv6 (RFC 8200) and its extension headers: hop-by-hop options, routing,
// fragment and destination options; and the authentication header (RFC
// 4302), which IPv4 carries as well: the numbers it names what follows by
// are its carrier's. Only a first fragment carries the transport header;
// later fragments end the walk.
#include "dissect/protocol_table.h"

namespace kestrune::dissect {
namespace {

// The payload length field does not count these 40 bytes, so walk_ipv6 uses this both as the least
// it needs and as the base it adds the payload to.
constexpr std::uint32_t kFixedHeader = 40;

// Null means the type has no name here. The dump passes the number along with the name, so an
// unknown option can still be told apart.
const char* option_name(std::uint8_t type) {
    switch (type) {
    case 0x00: return "Pad1";
    case 0x01: return "PadN";
    case 0x04: return "Tunnel encapsulation limit";
    case 0x05: return "Router alert";
    case 0x07: return "CALIPSO";
    case 0x26: return "Quick-start";
    case 0x31: return "IOAM";
    case 0x63: return "RPL option";
    case 0x6D: return "MPL option";
    case 0x8B: return "ILNP nonce";
    case 0xC2: return "Jumbo payload";
    case 0xC9: return "Home address";
    default: return nullptr;
    }
}

const char* routing_type_name(std::uint8_t type) {
    switch (type) {
    case 0: return "Source route (deprecated)";
    case 2: return "Mobile IPv6";
    case 3: return "RPL source route";
    case 4: return "Segment routing";
    default: return nullptr;
    }
}

// Type-length-value options of hop-by-hop and destination-options headers.
void dump_tlv_options(DumpContext& c, std::uint32_t start, std::uint32_t end) {
    const ByteReader& f = c.frame;
    c.w.indent_in();
    std::uint32_t i = start;
    // At the top of each round, i is the first byte of an option; end is one past the last byte of
    // the header.
    while (i < end) {
        const std::uint8_t type = f.u8(i);
        if (type == 0) {  // Pad1 has no length byte
            c.w.line("Option").named(option_name(type), type, 2);
            ++i;
            continue;
        }
        // A type in the very last byte leaves no room for a length byte, so it is not read and
        // counts as 0. The test below still rejects the option: with end 48 and i 47, 47 + 2 + 0
        // is 49, past the end.
        const std::uint32_t length = i + 1 < end ? f.u8(i + 1) : 0;
        // An option may end exactly at the header's end: with i 42 and end 48, length 4 fits and
        // length 5 does not. The loop has to stop at a bad length, because the start of the next
        // option is derived from it.
        if (i + 2 + length > end) {
            c.w.line("Option").named(option_name(type), type, 2).text(", malformed length ").num(length);
            break;
        }
        DumpLine line = c.w.line("Option");
        line.named(option_name(type), type, 2).text(", ").bytes_count(length);
        // Router alert and jumbo payload are read as numbers just at their proper lengths, 2 and
        // 4, so that the read stays within the option. At another nonzero length they fall through
        // to the hex dump. PadN shows its length and no data.
        if (type == 0x05 && length == 2)
            line.text(", value ").num(f.be16(i + 2));
        else if (type == 0xC2 && length == 4)
            line.text(", payload length ").num(f.be32(i + 2));
        else if (type != 0x01 && length > 0)
            line.text(", data ").hex_bytes(f.bytes(i + 2, length), length);
        // The length byte counts the data alone, so 2 is added for the type and length bytes. Even
        // an empty option moves i forward by 2, so the loop ends.
        i += 2 + length;
    }
    c.w.indent_out();
}

}  // namespace

WalkStep walk_ipv6(const ByteReader& frame, const Span& span) {
    // No field may be read before this test; the step then tells how many bytes the header would
    // have needed.
    if (span.available() < kFixedHeader) return header_step(span, kFixedHeader, kFixedHeader);
    // The version is the high half of the first byte. On a mismatch the step names no next
    // protocol, and the flag makes dump_ipv6 show the version found in place of the fields.
    if ((frame.u8(span.offset) >> 4) != 6) {
        WalkStep s;
        s.header_length = kFixedHeader;
        s.flags = kLayerMalformed;
        return s;
    }
    WalkStep s = header_step(span, kFixedHeader, kFixedHeader);
    // The field counts the bytes after the fixed header, extension headers included. A value of
    // 100 therefore bounds the layer at 140 bytes from its start.
    const std::uint16_t payload = frame.be16(span.offset + 4);
    // Zero means a jumbogram or segmentation offload: the captured bytes bound it.
    if (payload != 0) s.bound(span, kFixedHeader + std::uint64_t(payload));
    s.next = proto_of_ip_protocol(frame.u8(span.offset + 6), kOverIpv6);
    // An authentication header further on reads this to know whose protocol numbers its own next
    // header field uses.
    s.carrier = kOverIpv6;
    return s;
}

namespace {

// Does the work for the five walkers below. They share the layout of the first byte, the next
// header number, and differ in how the length is found.
WalkStep walk_extension(Proto kind, const ByteReader& frame, const Span& span) {
    const std::uint32_t o = span.offset;
    // The length byte cannot be read yet, so the step asks for 8 bytes, the size of the smallest
    // extension header.
    if (span.available() < 2) return header_step(span, 8, 8);
    // The length byte counts 8-byte units beyond the first 8 bytes: 0 means 8 bytes and 2 means
    // 24.
    std::uint32_t length = (frame.u8(o + 1) + 1u) * 8u;
    // The fragment header has a fixed size and no length field; its second byte must not be taken
    // for one.
    if (kind == Proto::IPv6Fragment) length = 8;
    // The authentication header counts 4-byte words, less two: a value of 4 means 24 bytes.
    if (kind == Proto::Authentication) length = (frame.u8(o + 1) + 2u) * 4u;
    WalkStep s = header_step(span, length, length);
    // Past this point at least 8 bytes of header are there, which the read of the fragment field
    // at o + 2 relies on.
    if (s.flags & kLayerTruncated) return s;
    // The upper 13 bits hold the offset; the mask drops the more-fragments bit and two reserved
    // bits. 0x0001 is thus a first fragment with more to come, and 0x05A9 a later one.
    const bool later_fragment = kind == Proto::IPv6Fragment && (frame.be16(o + 2) & 0xFFF8) != 0;
    // IPv6's own extension headers come only after IPv6; the authentication
    // header after either version, and what it names is in its carrier's numbers.
    const std::uint8_t carrier = kind == Proto::Authentication && span.carrier == kOverIpv4 ? kOverIpv4
                                                                                            : kOverIpv6;
    // For a later fragment the next protocol stays unset, or payload from the middle of a segment
    // would be decoded as a transport header.
    if (!later_fragment) s.next = proto_of_ip_protocol(frame.u8(o), carrier);
    return s;
}

}  // namespace

WalkStep walk_ipv6_hop_by_hop(const ByteReader& frame, const Span& span) {
    return walk_extension(Proto::IPv6HopByHop, frame, span);
}
WalkStep walk_ipv6_routing(const ByteReader& frame, const Span& span) {
    return walk_extension(Proto::IPv6Routing, frame, span);
}
WalkStep walk_ipv6_fragment(const ByteReader& frame, const Span& span) {
    return walk_extension(Proto::IPv6Fragment, frame, span);
}
WalkStep walk_ipv6_destination_options(const ByteReader& frame, const Span& span) {
    return walk_extension(Proto::IPv6DestinationOptions, frame, span);
}
WalkStep walk_authentication(const ByteReader& frame, const Span& span) {
    return walk_extension(Proto::Authentication, frame, span);
}

void dump_ipv6(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    // This comes before the normal heading. walk_ipv6 sets the flag after it has made sure of 40
    // bytes, so the version can be read here.
    if (l.flags & kLayerMalformed) {
        c.w.heading_malformed("IPv6", "version is not 6");
        c.w.field_num("Version", f.u8(o) >> 4);
        return;
    }
    if (!layer_heading(c, "IPv6")) return;
    const std::uint32_t first = f.be32(o);
    // The first word holds 4 bits of version, 8 of traffic class and 20 of flow label. The cast
    // drops the version: 0x6B800000 shifted gives 0x6B8, then 0xB8, which is DSCP 46 and ECN 0.
    const std::uint8_t traffic_class = std::uint8_t(first >> 20);
    const std::uint16_t payload = f.be16(o + 4);
    const std::uint8_t next = f.u8(o + 6);
    c.w.field_num("Version", 6);
    c.w.line("Traffic class").hex(traffic_class, 2).text(" (DSCP ").num(traffic_class >> 2)
        .text(", ECN ").num(traffic_class & 3).text(")");
    c.w.field_hex("Flow label", first & 0xFFFFF, 5);
    {
        DumpLine line = c.w.line("Payload length");
        line.num(payload);
        if (payload == 0) line.text(" (jumbogram or offload; the captured length is used)");
    }
    c.w.field_named("Next header", ip_protocol_name(next), next, 0);
    c.w.field_num("Hop limit", f.u8(o + 7));
    c.w.line("Source").ipv6(f.bytes(o + 8, 16));
    c.w.line("Destination").ipv6(f.bytes(o + 24, 16));
}

void dump_ipv6_extension(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    const char* title = protocol_row(l.proto).name;
    if (l.proto == Proto::Authentication) {
        // The nearest IP header below decides the title; if there is none, the IPv6 title is used.
        const Layer* carrier = c.enclosing_ip();
        title = carrier && carrier->proto == Proto::IPv4 ? "IPv4 authentication header"
                                                         : "IPv6 authentication header";
    }
    if (!layer_heading(c, title)) return;
    const std::uint8_t next = f.u8(o);
    c.w.field_named("Next header", ip_protocol_name(next), next, 0);
    switch (l.proto) {
    case Proto::IPv6Fragment: {
        // The offset counts 8-byte units and sits 3 bits up in the word, so masking alone gives
        // bytes, with no shift: 0x05A9 is offset 1448 with more fragments to follow.
        const std::uint16_t word = f.be16(o + 2);
        c.w.line("Fragment offset").num(word & 0xFFF8u).text(" bytes");
        c.w.line("More fragments").text((word & 1) ? "yes" : "no");
        c.w.field_hex("Identification", f.be32(o + 4), 8);
        if ((word & 0xFFF8) != 0) c.w.note("Not the first fragment: its payload is not decoded");
        break;
    }
    case Proto::IPv6Routing: {
        c.w.line("Length").bytes_count(l.header_length);
        const std::uint8_t type = f.u8(o + 2);
        c.w.field_named("Routing type", routing_type_name(type), type, 0);
        c.w.field_num("Segments left", f.u8(o + 3));
        if (type == 0 || type == 2 || type == 4) {
            // Types 0, 2 and 4 list full 16-byte addresses after 8 bytes.
            const std::uint32_t start = o + 8;
            // The bound admits whole addresses only. A 40-byte header lists two, at o + 8 and o +
            // 24; a shorter remainder is not shown.
            for (std::uint32_t a = start; a + 16 <= o + l.header_length; a += 16)
                c.w.line("Address").ipv6(f.bytes(a, 16));
        }
        break;
    }
    case Proto::Authentication:
        c.w.line("Length").bytes_count(l.header_length);
        c.w.field_hex("Security parameters index", f.be32(o + 4), 8);
        c.w.field_num("Sequence number", f.be32(o + 8));
        break;
    // Hop-by-hop and destination options come here. Their options start right after the next
    // header and length bytes and fill the rest of the header.
    default:
        c.w.line("Length").bytes_count(l.header_length);
        dump_tlv_options(c, o + 2, o + l.header_length);
        break;
    }
}

}  // namespace kestrune::dissect
