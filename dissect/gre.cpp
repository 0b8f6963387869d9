// GRE (RFC 2784, 2890) and the enhanced GRE of PPTP (RFC 2637, version 1).
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// Sizes a GRE header so the walk can step over it, and prints its fields. The first 16 bits decide
// the layout: high bits announce optional 4-byte words, and the low three bits hold the version.
// walk_gre gets the length from them through header_length and looks up the payload's protocol for
// version 0 alone. dump_gre moves a cursor over the same words in the same order, so a change to
// one layout must be made in both.
constexpr std::uint16_t kChecksumBit = 0x8000;
constexpr std::uint16_t kRoutingBit = 0x4000;
constexpr std::uint16_t kKeyBit = 0x2000;
constexpr std::uint16_t kSequenceBit = 0x1000;
constexpr std::uint16_t kAckBit = 0x0080;  // version 1 only

// Works from the flag word alone: 0x3081 (key, sequence, acknowledgment, version 1) gives 4 + 4 +
// 4 + 4 = 16 bytes.
std::uint32_t header_length(std::uint16_t flags) {
    std::uint32_t length = 4;
    // Checksum and routing share one word, so either bit, or both together, adds 4 bytes once.
    if (flags & (kChecksumBit | kRoutingBit)) length += 4;
    if (flags & kKeyBit) length += 4;
    if (flags & kSequenceBit) length += 4;
    if ((flags & 7) == 1 && (flags & kAckBit)) length += 4;
    return length;
}

}  // namespace

WalkStep walk_gre(const ByteReader& frame, const Span& span) {
    if (span.available() < 4) return header_step(span, 4, 4);
    const std::uint16_t flags = frame.be16(span.offset);
    WalkStep s = header_step(span, header_length(flags), 4);
    if (s.flags & kLayerTruncated) return s;
    // Source routing (long obsolete) and PPTP's PPP payload are not followed.
    if ((flags & 7) == 0 && !(flags & kRoutingBit)) s.next = proto_of_ethertype(frame.be16(span.offset + 2));
    return s;
}

void dump_gre(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    if (!layer_heading(c, "GRE")) return;
    const std::uint16_t flags = f.be16(o);
    static constexpr FlagName kFlags[] = {{kChecksumBit, "Checksum present"},
                                          {kRoutingBit, "Routing present"},
                                          {kKeyBit, "Key present"},
                                          {kSequenceBit, "Sequence number present"},
                                          {kAckBit, "Acknowledgment present"}};
    c.w.field_flags("Flags", flags & 0xFFF8, 4, kFlags, 5);
    c.w.field_num("Version", flags & 7);
    const std::uint16_t type = f.be16(o + 2);
    c.w.field_named("Protocol type", ethertype_name(type), type, 4);
    std::uint32_t at = o + 4;
    if (flags & (kChecksumBit | kRoutingBit)) {
        if (flags & kChecksumBit) {
            dump_transport_checksum(c, 4, PseudoHeader::None);
        }
        // The word is present when just the routing bit is set, so the cursor moves on even if no
        // checksum was printed.
        at += 4;
    }
    if (flags & kKeyBit) {
        // Version 1 splits the key word in two: bytes 00 20 00 07 are payload length 32 and call
        // ID 7.
        if ((flags & 7) == 1) {
            c.w.field_num("Payload length", f.be16(at));
            c.w.field_num("Call ID", f.be16(at + 2));
        } else {
            c.w.line("Key").hex(f.be32(at), 8).text(" (").num(f.be32(at)).text(")");
        }
        at += 4;
    }
    if (flags & kSequenceBit) {
        c.w.field_num("Sequence number", f.be32(at));
        at += 4;
    }
    if ((flags & 7) == 1 && (flags & kAckBit)) c.w.field_num("Acknowledgment number", f.be32(at));
    if (flags & kRoutingBit) c.w.note("Source routing entries follow (not decoded)");
}

}  // namespace kestrune::dissect
