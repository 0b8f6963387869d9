// ICMP for IPv4 (RFC 792). Error messages quote the offending packet's
// header; the quote is shown but its headers are not layers of this frame
// (a port-unreachable is ICMP, never UDP).
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// Measures an ICMP message for the walk and prints it according to its type. walk_icmp needs two
// captured bytes to make type and code readable and eight for a complete header; for an error it
// widens the layer over the quoted packet. dump_icmp follows the same two stages, printing type
// and code first and the rest only when the header is complete. Both ask is_error, so what the
// walk takes in as a quote is what the dump prints as one.
constexpr std::uint32_t kHeader = 8;
constexpr std::uint32_t kTypeCodeBytes = 2;

// A type added here changes two things at once: how far walk_icmp extends the header, and whether
// dump_icmp prints a quoted packet after it.
bool is_error(std::uint8_t type) {
    return type == 3 || type == 4 || type == 5 || type == 11 || type == 12;
}

const char* type_name(std::uint8_t type) {
    switch (type) {
    case 0: return "Echo reply";
    case 3: return "Destination unreachable";
    case 4: return "Source quench";
    case 5: return "Redirect";
    case 8: return "Echo request";
    case 9: return "Router advertisement";
    case 10: return "Router solicitation";
    case 11: return "Time exceeded";
    case 12: return "Parameter problem";
    case 13: return "Timestamp request";
    case 14: return "Timestamp reply";
    case 17: return "Address mask request";
    case 18: return "Address mask reply";
    case 42: return "Extended echo request";
    case 43: return "Extended echo reply";
    default: return nullptr;
    }
}

// A code means something only together with its type, so the tables are chosen by type and bounded
// by their own size; a code past the end gives null. Types without a table know just code 0.
const char* code_name(std::uint8_t type, std::uint8_t code) {
    if (type == 3) {
        static constexpr const char* kUnreachable[] = {
            "Network unreachable", "Host unreachable", "Protocol unreachable", "Port unreachable",
            "Fragmentation needed", "Source route failed", "Destination network unknown",
            "Destination host unknown", "Source host isolated", "Network administratively prohibited",
            "Host administratively prohibited", "Network unreachable for ToS",
            "Host unreachable for ToS", "Communication administratively prohibited",
            "Host precedence violation", "Precedence cutoff in effect"};
        return code < 16 ? kUnreachable[code] : nullptr;
    }
    if (type == 5) {
        static constexpr const char* kRedirect[] = {"Network", "Host", "ToS and network", "ToS and host"};
        return code < 4 ? kRedirect[code] : nullptr;
    }
    if (type == 11) return code == 0 ? "TTL exceeded in transit" : code == 1 ? "Fragment reassembly time exceeded" : nullptr;
    if (type == 12) {
        static constexpr const char* kProblem[] = {"Pointer indicates the error", "Missing a required option",
                                                   "Bad length"};
        return code < 3 ? kProblem[code] : nullptr;
    }
    return code == 0 ? "None" : nullptr;
}

}  // namespace

WalkStep walk_icmp(const ByteReader& frame, const Span& span) {
    // The 8-byte length stands for other types, so an echo request of 64 bytes has a header of 8,
    // while a port-unreachable quoting 28 bytes becomes one header of 36.
    WalkStep s = header_step(span, kHeader, kTypeCodeBytes);
    // An error's quote belongs to the ICMP message itself.
    if (!(s.flags & kLayerTruncated) && is_error(frame.u8(span.offset)))
        s.header_length = span.available();
    return s;
}

void dump_icmp(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    const bool complete = layer_heading(c, "ICMP");
    // A header cut after two bytes still shows its type and code; the second test on complete,
    // below, keeps the later fields from being read.
    if (!complete && !l.readable()) return;
    const std::uint8_t type = f.u8(o), code = f.u8(o + 1);
    c.w.field_named("Type", type_name(type), type, 0);
    c.w.field_named("Code", code_name(type, code), code, 0);
    if (!complete) return;
    // The IPv4 form of ICMP sums its own message only, with no IP addresses mixed in.
    dump_transport_checksum(c, 2, PseudoHeader::None);
    switch (type) {
    case 0:
    case 8:
    case 13:
    case 14:
    case 17:
    case 18:
        c.w.line("Identifier").hex(f.be16(o + 4), 4).text(" (").num(f.be16(o + 4)).text(")");
        c.w.field_num("Sequence number", f.be16(o + 6));
        // The three timestamps lie beyond the 8 bytes that complete guarantees, so their 12 bytes
        // need a check of their own.
        if ((type == 13 || type == 14) && f.has(o + 8, 12)) {
            c.w.line("Originate timestamp").num(f.be32(o + 8)).text(" ms");
            c.w.line("Receive timestamp").num(f.be32(o + 12)).text(" ms");
            c.w.line("Transmit timestamp").num(f.be32(o + 16)).text(" ms");
        }
        if ((type == 17 || type == 18) && f.has(o + 8, 4)) c.w.line("Address mask").ipv4(f.bytes(o + 8, 4));
        break;
    case 3:
        // The low half of the second word carries an MTU only under code 4, fragmentation needed.
        if (code == 4) c.w.field_num("Next-hop MTU", f.be16(o + 6));
        break;
    case 5: c.w.line("Gateway").ipv4(f.bytes(o + 4, 4)); break;
    case 12: c.w.field_num("Pointer", f.u8(o + 4)); break;
    // Types without a case of their own, such as time exceeded, show the second header word
    // undecoded.
    default: c.w.field_hex("Rest of header", f.be32(o + 4), 8); break;
    }
    if (is_error(type)) dump_quoted_packet(c, Proto::IPv4, o + kHeader);
}

}  // namespace kestrune::dissect
