// The link-layer headers that are not Ethernet: BSD loopback and Linux cooked
// capture (SLL and SLL2). Raw IP has no header; the walk starts at IP.
#include "capture/dissect/link_types.h"

#include "capture/dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// The 4-byte address family of BSD loopback is in the capturing host's byte
// order (network order for DLT_LOOP); a family fits in 16 bits, so the
// order that leaves the upper half empty is the right one.
std::uint32_t loopback_family(const ByteReader& frame, std::uint32_t offset) {
    // A little-endian host's IPv4 frame starts 02 00 00 00 and reads as 2 at once. From 00 00 00
    // 02 the little-endian value is 0x02000000, whose upper half is not empty, so the big-endian
    // reading, again 2, is taken.
    const std::uint32_t le = frame.le32(offset);
    return (le & 0xFFFF0000u) ? frame.be32(offset) : le;
}

// IPv4 has the same number on these systems, but IPv6 does not. The header does not say which
// system wrote it, so all five IPv6 numbers are accepted, whatever host reads the capture.
Proto proto_of_family(std::uint32_t family) {
    switch (family) {
    case 2: return Proto::IPv4;
    case 10:  // Linux
    case 23:  // Windows
    case 24:  // NetBSD, OpenBSD
    case 28:  // FreeBSD
    case 30:  // macOS
        return Proto::IPv6;
    default: return Proto::None;
    }
}

const char* family_name(std::uint32_t family) {
    switch (proto_of_family(family)) {
    case Proto::IPv4: return "IPv4";
    case Proto::IPv6: return "IPv6";
    default: return family == 7 ? "OSI" : family == 23 ? "IPX" : nullptr;
    }
}

// Serves both cooked headers: SLL holds the type in 16 bits, SLL2 in one byte that widens to the
// same numbers. An unlisted type gives null.
const char* packet_type_name(std::uint16_t type) {
    switch (type) {
    case 0: return "Unicast to us";
    case 1: return "Broadcast";
    case 2: return "Multicast";
    case 3: return "Unicast to another host";
    case 4: return "Sent by us";
    default: return nullptr;
    }
}

const char* hardware_type_name(std::uint16_t type) {
    switch (type) {
    case 1: return "Ethernet";
    case 24: return "IEEE 1394";
    case 32: return "InfiniBand";
    case 512: return "PPP";
    case 772: return "Loopback";
    case 776: return "IPv6-in-IPv4";
    case 778: return "GRE";
    case 801: return "IEEE 802.11";
    case 803: return "IEEE 802.11 radiotap";
    case 804: return "IEEE 802.15.4";
    case 824: return "Netlink";
    case 65534: return "None";
    default: return nullptr;
    }
}

// SLL's protocol field is an EtherType, or for a few small values a note that
// an 802.2 LLC header follows.
Proto proto_of_cooked(std::uint16_t hardware_type, std::uint16_t protocol) {
    // Must come before the protocol tests: a netlink family of 4 would otherwise be taken for an
    // LLC header.
    if (hardware_type == 824) return Proto::None;  // netlink families, not EtherTypes
    if (protocol == 0x0004) return Proto::Llc;
    return proto_of_ethertype(protocol);
}

const char* cooked_protocol_name(std::uint16_t protocol) {
    // These values are too small to be EtherTypes, so they are named here before the EtherType
    // lookup.
    switch (protocol) {
    case 0x0001: return "Novell 802.3";
    case 0x0003: return "All protocols";
    case 0x0004: return "802.2 LLC";
    case 0x000C: return "CAN";
    case 0x000D: return "CAN FD";
    default: return ethertype_name(protocol);
    }
}

// Despite its name, length_offset_value is the address length itself; `at` is where the address
// starts.
void dump_link_address(DumpContext& c, std::uint32_t length_offset_value, std::uint32_t at) {
    // Both cooked headers give the address a fixed 8-byte field, but the length may claim more. A
    // length of 20 shows the first 8 bytes and does not run into what follows; the callers print
    // the full number on a line of its own.
    const std::uint32_t length = length_offset_value > 8 ? 8 : length_offset_value;
    DumpLine l = c.w.line("Source address");
    const std::uint8_t* address = c.frame.bytes(at, length);
    // Six bytes are written as a MAC address whatever the hardware type; other lengths come out as
    // plain hex.
    if (length == 6 && address)
        l.mac(address);
    else if (length == 0)
        l.text("(none)");
    else if (address)
        l.hex_bytes(address, length);
}

}  // namespace

const char* link_type_name(int link_type) {
    switch (link_type) {
    case kLinkNull: return "BSD loopback";
    case kLinkEthernet: return "Ethernet";
    case kLinkRaw:
    case kLinkRawOpenBsd:
    case kLinkRawFile: return "Raw IP";
    case kLinkLoop: return "OpenBSD loopback";
    case kLinkLinuxSll: return "Linux cooked capture";
    case kLinkIpv4: return "Raw IPv4";
    case kLinkIpv6: return "Raw IPv6";
    case kLinkLinuxSll2: return "Linux cooked capture v2";
    default: return nullptr;
    }
}

WalkStep walk_bsd_loopback(const ByteReader& frame, const Span& span) {
    WalkStep s = header_step(span, 4, 4);
    // The family is read only from a whole header; a truncated one keeps the step as header_step
    // made it.
    if (!(s.flags & kLayerTruncated)) s.next = proto_of_family(loopback_family(frame, span.offset));
    return s;
}

void dump_bsd_loopback(DumpContext& c) {
    if (!layer_heading(c, "BSD loopback")) return;
    const Layer& l = c.layer();
    const std::uint32_t family = loopback_family(c.frame, l.offset);
    c.w.field_named("Family", family_name(family), family, 0);
}

WalkStep walk_linux_cooked(const ByteReader& frame, const Span& span) {
    // Of the 16 bytes the walk needs two fields: the hardware type at 2 and the protocol at 14.
    WalkStep s = header_step(span, 16, 16);
    if (!(s.flags & kLayerTruncated))
        s.next = proto_of_cooked(frame.be16(span.offset + 2), frame.be16(span.offset + 14));
    return s;
}

void dump_linux_cooked(DumpContext& c) {
    if (!layer_heading(c, "Linux cooked capture")) return;
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    c.w.field_named("Packet type", packet_type_name(f.be16(o)), f.be16(o), 0);
    c.w.field_named("Hardware type", hardware_type_name(f.be16(o + 2)), f.be16(o + 2), 0);
    c.w.field_num("Address length", f.be16(o + 4));
    dump_link_address(c, f.be16(o + 4), o + 6);
    c.w.field_named("Protocol", cooked_protocol_name(f.be16(o + 14)), f.be16(o + 14), 4);
}

WalkStep walk_linux_cooked_v2(const ByteReader& frame, const Span& span) {
    // SLL2 puts the protocol first and the hardware type at 8, so the offsets below run the other
    // way round from SLL's, while the arguments keep their order.
    WalkStep s = header_step(span, 20, 20);
    if (!(s.flags & kLayerTruncated))
        s.next = proto_of_cooked(frame.be16(span.offset + 8), frame.be16(span.offset));
    return s;
}

void dump_linux_cooked_v2(DumpContext& c) {
    if (!layer_heading(c, "Linux cooked capture v2")) return;
    const Layer& l = c.layer();
    const ByteReader& f = c.frame;
    const std::uint32_t o = l.offset;
    c.w.field_named("Protocol", cooked_protocol_name(f.be16(o)), f.be16(o), 4);
    c.w.field_num("Interface index", f.be32(o + 4));
    c.w.field_named("Hardware type", hardware_type_name(f.be16(o + 8)), f.be16(o + 8), 0);
    // Packet type and address length are one byte each here, not two as in SLL; a 16-bit read
    // would mix them.
    c.w.field_named("Packet type", packet_type_name(f.u8(o + 10)), f.u8(o + 10), 0);
    c.w.field_num("Address length", f.u8(o + 11));
    dump_link_address(c, f.u8(o + 11), o + 12);
}

}  // namespace kestrune::dissect
