// Linux cooked capture (SLL, DLT_LINUX_SLL): the 16-byte pseudo-header Linux
// writes when it captures on "any" interface or on a link without a header of
// its own. Its field names are shared with SLL2 (linux_cooked.h).
#include "dissect/linux_cooked.h"

namespace kestrune::dissect {
namespace {

// With this hardware type the protocol field holds a netlink family, so proto_of_cooked tests for
// it before any protocol lookup.
constexpr std::uint16_t kHardwareNetlink = 824;

// The protocol field's values that are not EtherTypes.
struct CookedProtocolRow {
    std::uint16_t number;
    const char* name;
    Proto proto;
};

// A row with None gives the value a name but ends the walk there; of these, just 802.2 LLC leads
// on to another layer.
constexpr CookedProtocolRow kCookedProtocols[] = {
    {0x0001, "Novell 802.3", Proto::None},
    {0x0003, "All protocols", Proto::None},
    {0x0004, "802.2 LLC", Proto::Llc},
    {0x000C, "CAN", Proto::None},
    {0x000D, "CAN FD", Proto::None},
};

// Null tells both callers to treat the value as an EtherType instead.
const CookedProtocolRow* cooked_protocol(std::uint16_t protocol) {
    for (const CookedProtocolRow& row : kCookedProtocols)
        if (row.number == protocol) return &row;
    return nullptr;
}

}  // namespace

// Takes 16 bits to suit SLL; SLL2 stores the same values in a single byte.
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
    case kHardwareNetlink: return "Netlink";
    case 65534: return "None";
    default: return nullptr;
    }
}

// Hardware type 824 with protocol 0x0004 gives None, while 0x0004 on Ethernet gives LLC. A value
// outside the small table, such as 0x0800, goes to the EtherType lookup.
Proto proto_of_cooked(std::uint16_t hardware_type, std::uint16_t protocol) {
    if (hardware_type == kHardwareNetlink) return Proto::None;  // netlink families, not EtherTypes
    if (const CookedProtocolRow* row = cooked_protocol(protocol)) return row->proto;
    return proto_of_ethertype(protocol);
}

const char* cooked_protocol_name(std::uint16_t protocol) {
    const CookedProtocolRow* row = cooked_protocol(protocol);
    return row ? row->name : ethertype_name(protocol);
}

void dump_link_address(DumpContext& c, std::uint32_t length_offset_value, std::uint32_t at) {
    // Both layouts reserve 8 bytes for the address, but the length field can claim more. Without
    // the cap, the bytes of the next field or layer would be printed as part of the address.
    const std::uint32_t length = length_offset_value > 8 ? 8 : length_offset_value;
    DumpLine l = c.w.line("Source address");
    // The pointer is tested before each use; if it is null and the length is not zero, the line
    // keeps its label and gets no address.
    const std::uint8_t* address = c.frame.bytes(at, length);
    if (length == 6 && address)
        l.mac(address);
    else if (length == 0)
        l.text("(none)");
    else if (address)
        l.hex_bytes(address, length);
}

WalkStep walk_linux_cooked(const ByteReader& frame, const Span& span) {
    WalkStep s = header_step(span, 16, 16);
    // The protocol is in the last two bytes of the header, so it may be read only when all 16 were
    // captured.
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
    // The full claimed length is passed on and capped inside. The line above can therefore say 20
    // while 8 bytes of address are shown.
    dump_link_address(c, f.be16(o + 4), o + 6);
    c.w.field_named("Protocol", cooked_protocol_name(f.be16(o + 14)), f.be16(o + 14), 4);
}

}  // namespace kestrune::dissect
