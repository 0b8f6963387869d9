// TCP (RFC 9293): ports, sequence numbers, flags and options. The payload is
// looked at for DNS (port 53, behind a length prefix), HTTP/1.x and TLS.
#include "dissect/protocols.h"
#include "dissect/tlv_options.h"

namespace kestrune::dissect {
namespace {

// Sizes a TCP header from its data offset, picks what follows it, and later writes its fields.
// walk_tcp runs first and leaves its findings in the step's flags; dump_tcp relies on those flags
// to decide how much it may show, then reads the header length from the same byte again. Options
// are handed to the shared option walker, which calls back here for each value.
constexpr std::uint32_t kMinHeader = 20;
// Both ports fit in the first four bytes, so a header cut off after them still counts as readable
// and has its ports dumped.
constexpr std::uint32_t kPortBytes = 4;

const char* option_name(std::uint8_t kind) {
    switch (kind) {
    case 0: return "End of options";
    case 1: return "No operation";
    case 2: return "Maximum segment size";
    case 3: return "Window scale";
    case 4: return "SACK permitted";
    case 5: return "SACK";
    case 8: return "Timestamps";
    case 19: return "MD5 signature";
    case 28: return "User timeout";
    case 29: return "Authentication (TCP-AO)";
    case 30: return "Multipath TCP";
    case 34: return "Fast open cookie";
    default: return nullptr;
    }
}

void dump_options(DumpContext& c, std::uint32_t start, std::uint32_t end) {
    const ByteReader& f = c.frame;
    // The callback gets the option's start in i, so values begin at i + 2, after the kind and
    // length bytes. Fixed-size options are decoded only at their exact length; otherwise they fall
    // through to the hex branch.
    dump_tlv_options(c, start, end, option_name,
                     [&f](DumpLine& line, std::uint8_t kind, std::uint32_t i, std::uint8_t length) {
        if (kind == 2 && length == 4) {
            line.text(": ").num(f.be16(i + 2));
        } else if (kind == 3 && length == 3) {
            // A shift of 7 prints 128. Shifts above 14, the protocol's maximum, print 0, which
            // also keeps a byte as large as 255 from overshifting the integer.
            line.text(": shift ").num(f.u8(i + 2)).text(" (multiply by ")
                .num(f.u8(i + 2) <= 14 ? 1u << f.u8(i + 2) : 0).text(")");
        } else if (kind == 8 && length == 10) {
            line.text(": value ").num(f.be32(i + 2)).text(", echo reply ").num(f.be32(i + 6));
        } else if (kind == 5) {
            // Each SACK block is two 32-bit edges. With length 18, blocks are read at i + 2 and i
            // + 10; a remainder under eight bytes is not read.
            for (std::uint32_t b = i + 2; b + 8 <= i + length; b += 8)
                line.text(b == i + 2 ? ": " : ", ").num(f.be32(b)).text("-").num(f.be32(b + 4));
        } else if (length > 2) {
            line.text(", ").bytes_count(length).text(", data ").hex_bytes(f.bytes(i + 2, length - 2u),
                                                                          length - 2u);
        }
    });
}

}  // namespace

WalkStep walk_tcp(const ByteReader& frame, const Span& span) {
    const std::uint32_t o = span.offset;
    std::uint32_t header = kMinHeader;
    // The data offset sits in byte 12, so 13 bytes are needed to read it. With fewer, the 20-byte
    // minimum stands and header_step marks the layer truncated.
    if (span.available() >= 13) {
        // The high four bits count 32-bit words: 0x80 gives 8 * 4 = 32 bytes.
        header = (frame.u8(o + 12) >> 4) * 4u;
        // Returning here leaves next at None, because a payload cannot be located from an
        // impossible header length.
        if (header < kMinHeader) {
            WalkStep s = header_step(span, kMinHeader, kPortBytes);
            s.flags |= kLayerMalformed;
            return s;
        }
    }
    WalkStep s = header_step(span, header, kPortBytes);
    if (s.flags & kLayerTruncated) return s;
    const Span payload{o + header, span.end, span.wire_end};
    s.next = tcp_application(frame, payload, frame.be16(o), frame.be16(o + 2));
    return s;
}

void dump_tcp(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    bool complete;
    if (l.flags & kLayerMalformed) {
        c.w.heading_malformed("TCP", "data offset below 20 bytes");
        complete = false;
    } else {
        complete = layer_heading(c, "TCP");
    }
    // A malformed or truncated header still shows its ports if they were captured.
    if (!complete && !l.readable()) return;
    c.w.field_num("Source port", f.be16(o));
    c.w.field_num("Destination port", f.be16(o + 2));
    if (!complete) return;
    const std::uint32_t header = (f.u8(o + 12) >> 4) * 4u;
    c.w.field_num("Sequence number", f.be32(o + 4));
    c.w.field_num("Acknowledgment number", f.be32(o + 8));
    c.w.line("Header length").bytes_count(header);
    // Listed in the order people read them: "SYN, ACK", "FIN, ACK", "PSH, ACK".
    static constexpr FlagName kFlags[] = {{0x02, "SYN"}, {0x01, "FIN"}, {0x04, "RST"},
                                          {0x08, "PSH"}, {0x10, "ACK"}, {0x20, "URG"},
                                          {0x40, "ECE"}, {0x80, "CWR"}, {0x100, "AE"}};
    // The nine flag bits span two bytes: AE is the low bit of byte 12, the rest are byte 13.
    // 0x5012 masks to 0x012, SYN and ACK.
    c.w.field_flags("Flags", f.be16(o + 12) & 0x01FF, 3, kFlags, 9);
    c.w.field_num("Window", f.be16(o + 14));
    dump_transport_checksum(c, 16, PseudoHeader::Ip);
    c.w.field_num("Urgent pointer", f.be16(o + 18));
    if (header > kMinHeader) dump_options(c, o + kMinHeader, o + header);
}

}  // namespace kestrune::dissect
