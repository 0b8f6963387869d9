// ARP (RFC 826): an 8-byte fixed header, then the sender's and the target's
// hardware and protocol addresses, whose lengths the header gives. ATM ARP
// (RFC 2225) has a 12-byte header and six addresses; it is shown, its
// addresses are not decoded.
#include "dissect/arp.h"

#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

constexpr std::uint32_t kFixedHeader = 8;  // types, sizes and operation
constexpr std::uint16_t kHardwareAtm = 19;
constexpr std::uint32_t kAtmFixedHeader = 12;
constexpr std::uint8_t kAtmLengthMask = 0x3F;  // the rest of a type-and-length byte is the type

const char* operation_name(std::uint16_t op) {
    switch (op) {
    case 1: return "Request";
    case 2: return "Reply";
    case 3: return "Reverse request";
    case 4: return "Reverse reply";
    case 8: return "Inverse request";
    case 9: return "Inverse reply";
    default: return nullptr;
    }
}

void dump_address(DumpContext& c, const ByteReader& message, std::string_view name, std::uint32_t at,
                  std::uint8_t length, bool hardware) {
    DumpLine line = c.w.line(name);
    const std::uint8_t* p = message.bytes(at, length);
    if (length == 0)
        line.text("(none)");
    else if (!p)
        line.text("(not captured)");
    else if (hardware && length == 6)
        line.mac(p);
    else if (!hardware && length == 4)
        line.ipv4(p);
    else if (!hardware && length == 16)
        line.ipv6(p);
    else
        line.hex_bytes(p, length);
}

}  // namespace

ArpLayout arp_layout(const ByteReader& frame, std::uint32_t offset) {
    ArpLayout a;
    if (frame.be16(offset) == kHardwareAtm) {
        a.atm = true;
        a.total = kAtmFixedHeader;
        for (std::uint32_t field : {4u, 5u, 9u, 10u}) a.total += frame.u8(offset + field) & kAtmLengthMask;
        for (std::uint32_t field : {8u, 11u}) a.total += frame.u8(offset + field);
        return a;
    }
    a.hardware_length = frame.u8(offset + 4);
    a.protocol_length = frame.u8(offset + 5);
    a.sender_protocol = offset + kFixedHeader + a.hardware_length;
    a.target_protocol = a.sender_protocol + a.protocol_length + a.hardware_length;
    a.total = kFixedHeader + 2u * a.hardware_length + 2u * a.protocol_length;
    return a;
}

WalkStep walk_arp(const ByteReader& frame, const Span& span) {
    const bool atm = span.available() >= 2 && frame.be16(span.offset) == kHardwareAtm;
    const std::uint32_t fixed = atm ? kAtmFixedHeader : kFixedHeader;
    if (span.available() < fixed) return header_step(span, fixed, fixed);
    const ArpLayout a = arp_layout(frame, span.offset);
    WalkStep s = header_step(span, a.total, a.total);
    // An ARP message is the whole payload; what follows is padding.
    s.bound(span, a.total);
    return s;
}

void dump_arp(DumpContext& c) {
    const Layer& l = c.layer();
    const std::uint32_t o = l.offset;
    // A message cut short still shows its fixed header and whichever
    // addresses were captured; nothing past the layer's end is read.
    const ByteReader f = c.frame.sub(0, l.end);
    const bool atm = f.be16(o) == kHardwareAtm;
    if (!layer_heading(c, atm ? "ATM ARP" : "ARP") && !f.has(o, atm ? kAtmFixedHeader : kFixedHeader)) return;
    const ArpLayout a = arp_layout(f, o);
    const std::uint16_t htype = f.be16(o), ptype = f.be16(o + 2), op = f.be16(o + 6);
    c.w.field_named("Hardware type", htype == 1 ? "Ethernet" : htype == 6 ? "IEEE 802" : atm ? "ATM" : nullptr,
                    htype, 0);
    c.w.field_named("Protocol type", ethertype_name(ptype), ptype, 4);
    if (atm) {
        c.w.field_named("Operation", operation_name(op), op, 0);
        c.w.line("Length").bytes_count(a.total);
        c.w.note("ATM addresses (RFC 2225): not decoded");
        return;
    }
    c.w.field_num("Hardware size", a.hardware_length);
    c.w.field_num("Protocol size", a.protocol_length);
    c.w.field_named("Operation", operation_name(op), op, 0);
    dump_address(c, f, "Sender hardware address", o + kFixedHeader, a.hardware_length, true);
    dump_address(c, f, "Sender protocol address", a.sender_protocol, a.protocol_length, false);
    dump_address(c, f, "Target hardware address", a.sender_protocol + a.protocol_length,
                 a.hardware_length, true);
    dump_address(c, f, "Target protocol address", a.target_protocol, a.protocol_length, false);
}

}  // namespace kestrune::dissect
