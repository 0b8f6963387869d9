// ICMPv6 (RFC 4443) with neighbour discovery (RFC 4861) and multicast
// listener messages. Errors quote the offending packet, shown but never a
// layer of this frame.
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// Measures an ICMPv6 message for the walk and prints it, including neighbour-discovery options.
// walk_icmpv6 lets errors and types from 130 up take the whole remaining span as one header; other
// types, echo among them, keep the plain 8 bytes. dump_icmpv6 prints type and code as soon as they
// are readable, then needs the full 8-byte header before it goes on by type. Discovery messages
// differ in the size of their fixed part, so each case hands dump_nd_options the offset where its
// own options begin, with the layer's end as the limit.
constexpr std::uint32_t kHeader = 8;

const char* type_name(std::uint8_t type) {
    switch (type) {
    case 1: return "Destination unreachable";
    case 2: return "Packet too big";
    case 3: return "Time exceeded";
    case 4: return "Parameter problem";
    case 128: return "Echo request";
    case 129: return "Echo reply";
    case 130: return "Multicast listener query";
    case 131: return "Multicast listener report";
    case 132: return "Multicast listener done";
    case 133: return "Router solicitation";
    case 134: return "Router advertisement";
    case 135: return "Neighbor solicitation";
    case 136: return "Neighbor advertisement";
    case 137: return "Redirect";
    case 143: return "Multicast listener report v2";
    default: return nullptr;
    }
}

// The same code number has different meanings under types 1, 3 and 4. Each table is guarded by its
// own length, so an unlisted code gives null; for other types only code 0 has a name.
const char* code_name(std::uint8_t type, std::uint8_t code) {
    if (type == 1) {
        static constexpr const char* kNames[] = {
            "No route to destination", "Administratively prohibited", "Beyond scope of source address",
            "Address unreachable",     "Port unreachable",            "Source address failed policy",
            "Reject route",            "Error in source routing header"};
        return code < 8 ? kNames[code] : nullptr;
    }
    if (type == 3) return code == 0 ? "Hop limit exceeded" : code == 1 ? "Fragment reassembly time exceeded" : nullptr;
    if (type == 4) {
        static constexpr const char* kNames[] = {"Erroneous header field", "Unrecognized next header",
                                                 "Unrecognized option"};
        return code < 3 ? kNames[code] : nullptr;
    }
    return code == 0 ? "None" : nullptr;
}

const char* option_name(std::uint8_t type) {
    switch (type) {
    case 1: return "Source link-layer address";
    case 2: return "Target link-layer address";
    case 3: return "Prefix information";
    case 4: return "Redirected header";
    case 5: return "MTU";
    case 14: return "Nonce";
    case 24: return "Route information";
    case 25: return "Recursive DNS server";
    case 31: return "DNS search list";
    default: return nullptr;
    }
}

// Neighbour-discovery options: type, length in units of 8 bytes, data.
void dump_nd_options(DumpContext& c, std::uint32_t start, std::uint32_t end) {
    // A start beyond end, as when a message stops inside its fixed part, prints no option because
    // the loop condition fails at once.
    const ByteReader& f = c.frame;
    c.w.indent_in();
    // Two bytes must remain, since type and length are both read before the length can be checked.
    for (std::uint32_t i = start; i + 2 <= end;) {
        const std::uint8_t type = f.u8(i);
        // The count includes the type and length bytes themselves: a stored 4 is an option of 32
        // bytes in all.
        const std::uint32_t length = f.u8(i + 1) * 8u;
        // A zero length would leave i where it is and loop forever, and one running past end would
        // read bytes outside the message; either way the next option cannot be found, so the
        // listing stops.
        if (length == 0 || i + length > end) {
            c.w.line("Option").named(option_name(type), type, 0).text(", malformed length ").num(length);
            break;
        }
        DumpLine line = c.w.line("Option");
        line.named(option_name(type), type, 0).text(", ").bytes_count(length);
        // The data layouts below are read only at their exact size. Here 8 bytes are the two
        // leading ones and a 6-byte MAC address; a longer link-layer address shows just its
        // length.
        if ((type == 1 || type == 2) && length == 8) {
            line.text(": ").mac(f.bytes(i + 2, 6));
        } else if (type == 3 && length == 32) {
            // The prefix sits in the last 16 of the 32 bytes, while its bit length is the byte
            // right after type and length.
            line.text(": ").ipv6(f.bytes(i + 16, 16)).text("/").num(f.u8(i + 2));
            line.text(", valid ").num(f.be32(i + 4)).text(" s, preferred ").num(f.be32(i + 8)).text(" s");
        } else if (type == 5 && length == 8) {
            line.text(": ").num(f.be32(i + 4));
        } else if (type == 25) {
            // Addresses start after 8 bytes of type, length, reserved space and lifetime. An
            // option of 40 bytes holds two, at 8 and 24; a remainder under 16 bytes is passed
            // over.
            for (std::uint32_t a = i + 8; a + 16 <= i + length; a += 16) line.text(" ").ipv6(f.bytes(a, 16));
        }
        i += length;
    }
    c.w.indent_out();
}

bool is_error(std::uint8_t type) { return type >= 1 && type <= 4; }

}  // namespace

WalkStep walk_icmpv6(const ByteReader& frame, const Span& span) {
    // Two bytes are enough to show type and code, though the message counts as truncated until all
    // 8 are there.
    WalkStep s = header_step(span, kHeader, 2);
    // The whole message is one layer: an error's quote and the
    // neighbour-discovery options belong to it.
    if (!(s.flags & kLayerTruncated) && (is_error(frame.u8(span.offset)) || frame.u8(span.offset) >= 130))
        s.header_length = span.available();
    return s;
}

void dump_icmpv6(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    const bool complete = layer_heading(c, "ICMPv6");
    if (!complete && !l.readable()) return;
    const std::uint8_t type = f.u8(o), code = f.u8(o + 1);
    c.w.field_named("Type", type_name(type), type, 0);
    c.w.field_named("Code", code_name(type, code), code, 0);
    if (!complete) return;
    // Unlike ICMP for IPv4, the ICMPv6 checksum also covers a pseudo-header with the IP addresses,
    // so it depends on the IP layer around this one.
    dump_transport_checksum(c, 2, PseudoHeader::Ip);
    const std::uint32_t end = l.end;
    switch (type) {
    case 128:
    case 129:
        c.w.line("Identifier").hex(f.be16(o + 4), 4).text(" (").num(f.be16(o + 4)).text(")");
        c.w.field_num("Sequence number", f.be16(o + 6));
        break;
    case 2: c.w.field_num("MTU", f.be32(o + 4)); break;
    case 4: c.w.field_num("Pointer", f.be32(o + 4)); break;
    case 130:
    case 131:
    case 132:
        c.w.line("Maximum response delay").num(f.be16(o + 4)).text(" ms");
        // The group address follows the 8-byte header, whose presence is all that has been
        // established so far, hence the separate check.
        if (f.has(o + 8, 16)) c.w.line("Multicast address").ipv6(f.bytes(o + 8, 16));
        break;
    case 133:
        dump_nd_options(c, o + 8, end);
        break;
    case 134:
        // A router advertisement has 16 fixed bytes, the common 8 and two 4-byte timers, which is
        // why its options start at 16.
        c.w.field_num("Current hop limit", f.u8(o + 4));
        c.w.field_hex("Flags", f.u8(o + 5), 2);
        c.w.line("Router lifetime").num(f.be16(o + 6)).text(" s");
        c.w.line("Reachable time").num(f.be32(o + 8)).text(" ms");
        c.w.line("Retransmit timer").num(f.be32(o + 12)).text(" ms");
        dump_nd_options(c, o + 16, end);
        break;
    case 135:
    case 136: {
        if (type == 136) {
            static constexpr FlagName kFlags[] = {{4, "Router"}, {2, "Solicited"}, {1, "Override"}};
            // The three flags are the top bits of the byte, shifted down to match the table: 0x60
            // becomes 3, solicited and override.
            c.w.field_flags("Flags", f.u8(o + 4) >> 5, 1, kFlags, 3);
        }
        c.w.line("Target address").ipv6(f.bytes(o + 8, 16));
        // Options start after the 8-byte header and the 16-byte target, at 24.
        dump_nd_options(c, o + 24, end);
        break;
    }
    case 137:
        c.w.line("Target address").ipv6(f.bytes(o + 8, 16));
        c.w.line("Destination address").ipv6(f.bytes(o + 24, 16));
        // A redirect carries two addresses, so its options start at 8 + 16 + 16 = 40.
        dump_nd_options(c, o + 40, end);
        break;
    // The count is in the last two header bytes; the records themselves are not listed.
    case 143: c.w.field_num("Number of records", f.be16(o + 6)); break;
    default: break;
    }
    if (is_error(type)) dump_quoted_packet(c, Proto::IPv6, o + kHeader);
}

}  // namespace kestrune::dissect
