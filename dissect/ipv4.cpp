// IPv4 (RFC 791) with its options. Only the first fragment of a datagram
// carries the transport header; later fragments end the walk.
#include "dissect/checksum.h"
#include "dissect/protocols.h"
#include "dissect/tlv_options.h"

namespace kestrune::dissect {
namespace {

// Validates and measures an IPv4 header, bounds the datagram behind it and prints the fields.
// walk_ipv4 checks in order: 20 captured bytes, then version and header length, then the total
// length, and last the fragment offset, which decides whether a next protocol is named. dump_ipv4
// reads the outcome from the layer's flags: a malformed header shows only the fields that failed,
// a header with cut-off options shows its first 20 bytes, and a complete one adds the checksum
// verdict and the options.
constexpr std::uint32_t kMinHeader = 20;

const char* option_name(std::uint8_t type) {
    switch (type) {
    case 0: return "End of options";
    case 1: return "No operation";
    case 7: return "Record route";
    case 68: return "Timestamp";
    case 82: return "Traceroute";
    case 130: return "Security";
    case 131: return "Loose source route";
    case 133: return "Extended security";
    case 134: return "Commercial security";
    case 136: return "Stream ID";
    case 137: return "Strict source route";
    case 148: return "Router alert";
    default: return nullptr;
    }
}

// Takes the whole service byte and masks it to its low two bits, so the index stays within the
// four names.
const char* ecn_name(std::uint8_t ecn) {
    static constexpr const char* kNames[] = {"Not-ECT", "ECT(1)", "ECT(0)", "CE"};
    return kNames[ecn & 3];
}

void dump_options(DumpContext& c, std::uint32_t start, std::uint32_t end) {
    const ByteReader& f = c.frame;
    dump_tlv_options(c, start, end, option_name,
                     [&f](DumpLine& line, std::uint8_t type, std::uint32_t i, std::uint8_t length) {
        // i is the option's first byte and length counts the type and length bytes too, so the
        // data starts at i + 2.
        line.text(", ").bytes_count(length);
        // Route options hold a pointer byte and then addresses from i + 3: a length of 11 leaves
        // room for two. The length test keeps the pointer from being read out of the next option.
        if ((type == 7 || type == 131 || type == 137) && length >= 3) {
            line.text(", pointer ").num(f.u8(i + 2));
            for (std::uint32_t a = i + 3; a + 4 <= i + length; a += 4) line.text(" ").ipv4(f.bytes(a, 4));
        } else if (type == 148 && length == 4) {
            line.text(", value ").num(f.be16(i + 2));
        } else if (length > 2) {
            line.text(", data ").hex_bytes(f.bytes(i + 2, length - 2u), length - 2u);
        }
    });
}

}  // namespace

WalkStep walk_ipv4(const ByteReader& frame, const Span& span) {
    // The fixed 20 bytes must be there before any field is read; the reads below, up to offset 9,
    // rest on this.
    if (span.available() < kMinHeader) return header_step(span, kMinHeader, kMinHeader);
    const std::uint8_t first = frame.u8(span.offset);
    // The low four bits count 4-byte words: 0x45 gives 20 bytes and 0x4F the largest header, 60.
    const std::uint32_t header = (first & 0x0F) * 4u;
    if ((first >> 4) != 4 || header < kMinHeader) {
        WalkStep s;
        s.header_length = kMinHeader;
        // This flag ends the walk in walk_from, so nothing is decoded behind a header whose length
        // cannot be relied on.
        s.flags = kLayerMalformed;
        return s;
    }
    // If the options are cut off, the steps below still run and can bound the layer, but walk_from
    // stops at the truncated flag before it uses the next protocol.
    WalkStep s = header_step(span, header, kMinHeader);
    const std::uint16_t total = frame.be16(span.offset + 2);
    // A total length below the header (0 under segmentation offload) says
    // nothing usable; then the captured bytes bound the datagram.
    if (total >= header) s.bound(span, total);
    // The mask drops the three flag bits. A first fragment with more to come has 0x2000 here,
    // offset 0, and is still followed.
    const bool later_fragment = (frame.be16(span.offset + 6) & 0x1FFF) != 0;
    if (!later_fragment) s.next = proto_of_ip_protocol(frame.u8(span.offset + 9), kOverIpv4);
    // walk_from hands the carrier on to the layers behind this one until another step sets its
    // own, so in a tunnel the innermost IP header counts.
    s.carrier = kOverIpv4;
    return s;
}

void dump_ipv4(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    // Tested first because the fields further down assume a valid version and header length.
    if (l.flags & kLayerMalformed) {
        c.w.heading_malformed("IPv4", (f.u8(o) >> 4) != 4 ? "version is not 4"
                                                           : "header length below 20 bytes");
        c.w.field_num("Version", f.u8(o) >> 4);
        c.w.line("Header length").bytes_count((f.u8(o) & 0x0F) * 4u);
        return;
    }
    const bool complete = layer_heading(c, "IPv4");
    // Past this point the first 20 bytes can be read, but the options may be missing unless
    // complete is set.
    if (!complete && !l.readable()) return;
    const std::uint32_t header = (f.u8(o) & 0x0F) * 4u;
    const std::uint8_t tos = f.u8(o + 1);
    const std::uint16_t total = f.be16(o + 2);
    const std::uint16_t flags_fragment = f.be16(o + 6);
    const std::uint8_t protocol = f.u8(o + 9);
    c.w.field_num("Version", 4);
    c.w.line("Header length").bytes_count(header);
    c.w.line("Differentiated services").hex(tos, 2).text(" (DSCP ").num(tos >> 2).text(", ECN ")
        .text(ecn_name(tos)).text(")");
    {
        DumpLine line = c.w.line("Total length");
        line.num(total);
        // The same comparison as in walk_ipv4, which ignores such a total length; keep the two in
        // step.
        if (total < header) line.text(" (below the header length; the captured length is used)");
    }
    c.w.line("Identification").hex(f.be16(o + 4), 4).text(" (").num(f.be16(o + 4)).text(")");
    static constexpr FlagName kFlags[] = {{4, "Reserved"}, {2, "Don't fragment"}, {1, "More fragments"}};
    // The top three bits are flags: 0x4000 shifts down to 2, don't fragment.
    c.w.field_flags("Flags", flags_fragment >> 13, 1, kFlags, 3);
    // The offset is stored in units of 8 bytes: 185 stands for byte 1480.
    c.w.line("Fragment offset").num((flags_fragment & 0x1FFFu) * 8u).text(" bytes");
    c.w.field_num("Time to live", f.u8(o + 8));
    c.w.field_named("Protocol", ip_protocol_name(protocol), protocol, 0);
    // The checksum covers the options as well, so it can be verified only when the whole header
    // was captured.
    if (complete) {
        const ChecksumCheck check = check_checksum(f, o, header, 10, 0);
        c.w.field_checksum("Header checksum", f.be16(o + 10), check.verified, check.correct,
                           check.expected);
    } else {
        c.w.field_checksum("Header checksum", f.be16(o + 10), false, false, 0,
                           "header not fully captured");
    }
    c.w.line("Source").ipv4(f.bytes(o + 12, 4));
    c.w.line("Destination").ipv4(f.bytes(o + 16, 4));
    if (complete && header > kMinHeader) dump_options(c, o + kMinHeader, o + header);
    if ((flags_fragment & 0x1FFF) != 0) c.w.note("Not the first fragment: its payload is not decoded");
}

}  // namespace kestrune::dissect
