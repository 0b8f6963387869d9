// Ethernet II and IEEE 802.3 with its 802.2 LLC (and SNAP) header.
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

constexpr std::uint32_t kEthernetHeader = 14;
constexpr std::uint32_t kAddressBytes = 12;  // what the address reads need

bool is_snap(const ByteReader& f, std::uint32_t o) {
    return f.u8(o) == 0xAA && f.u8(o + 1) == 0xAA && f.u8(o + 2) == 0x03;
}

std::uint32_t llc_control_length(const ByteReader& f, std::uint32_t o) {
    // Unnumbered frames have a one-byte control field; I and S frames two.
    return (f.u8(o + 2) & 0x03) == 0x03 ? 1 : 2;
}

const char* sap_name(std::uint8_t sap) {
    switch (sap & 0xFE) {
    case 0x00: return "Null";
    case 0x04: return "SNA";
    case 0x06: return "IP";
    case 0x42: return "Spanning tree (BPDU)";
    case 0x7E: return "X.25";
    case 0x98: return "ARP";
    case 0xAA: return "SNAP";
    case 0xE0: return "IPX";
    case 0xF0: return "NetBIOS";
    case 0xF4: return "LAN management";
    case 0xFE: return "ISO network layer";
    default: return nullptr;
    }
}

}  // namespace

WalkStep walk_ethernet(const ByteReader& frame, const Span& span) {
    WalkStep s = header_step(span, kEthernetHeader, kAddressBytes);
    if (s.flags & kLayerTruncated) return s;
    const std::uint16_t type = frame.be16(span.offset + 12);
    if (type >= 0x0600) {
        s.next = proto_of_ethertype(type);
    } else if (type <= 1500) {
        // 802.3: a length, so whatever follows it is padding.
        s.bound(span, kEthernetHeader + std::uint64_t(type));
        const std::uint32_t o = span.offset + kEthernetHeader;
        // Novell's "raw" 802.3 puts IPX (checksum 0xFFFF) straight after the length.
        if (frame.be16(o) != 0xFFFF) s.next = Proto::Llc;
    }
    return s;
}

void dump_ethernet(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint16_t type = f.be16(l.offset + 12);
    const bool ieee = !l.truncated() && type <= 1500;
    if (!layer_heading(c, ieee ? "IEEE 802.3 Ethernet" : "Ethernet II") && !l.readable()) return;
    c.w.line("Destination").mac(f.bytes(l.offset, 6));
    c.w.line("Source").mac(f.bytes(l.offset + 6, 6));
    if (l.truncated()) return;
    if (ieee) {
        c.w.line("Length").num(type);
        if (f.be16(l.offset + kEthernetHeader) == 0xFFFF) c.w.note("Novell raw 802.3 (IPX)");
    } else if (type >= 0x0600) {
        c.w.field_named("Type", ethertype_name(type), type, 4);
    } else {
        c.w.line("Type").hex(type, 4).text(" (neither a length nor an EtherType)");
    }
}

WalkStep walk_llc(const ByteReader& frame, const Span& span) {
    const std::uint32_t o = span.offset;
    if (span.available() >= 8 && is_snap(frame, o)) {
        WalkStep s = header_step(span, 8, 8);
        const std::uint32_t oui = frame.be24(o + 3);
        // Organisation 0 (and 0x0000F8, 802.1H bridging) carries an EtherType.
        if (oui == 0 || oui == 0xF8) s.next = proto_of_ethertype(frame.be16(o + 6));
        return s;
    }
    const std::uint32_t needed = 2 + (span.available() >= 3 ? llc_control_length(frame, o) : 1);
    return header_step(span, needed, needed);
}

void dump_llc(DumpContext& c) {
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    const bool snap = !l.truncated() && l.header_length == 8 && is_snap(f, o);
    if (!layer_heading(c, snap ? "802.2 LLC with SNAP" : "802.2 LLC")) return;
    const std::uint8_t dsap = f.u8(o), ssap = f.u8(o + 1);
    c.w.line("DSAP").named(sap_name(dsap), dsap, 2).text((dsap & 1) ? ", group" : ", individual");
    c.w.line("SSAP").named(sap_name(ssap), ssap, 2).text((ssap & 1) ? ", response" : ", command");
    if (l.header_length - 2 == 2)
        c.w.field_hex("Control", f.be16(o + 2), 4);
    else
        c.w.field_hex("Control", f.u8(o + 2), 2);
    if (snap) {
        c.w.field_hex("Organization code", f.be24(o + 3), 6);
        const std::uint16_t pid = f.be16(o + 6);
        c.w.field_named("Protocol ID", f.be24(o + 3) == 0 ? ethertype_name(pid) : nullptr, pid, 4);
    }
}

}  // namespace kestrune::dissect
