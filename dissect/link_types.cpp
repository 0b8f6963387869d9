// The capture link types the dissector decodes: one row per DLT_ number,
// with its display name and the protocol its frames start with.
#include "dissect/link_types.h"

namespace kestrune::dissect {
namespace {

struct LinkTypeRow {
    int link_type;
    const char* name;
    Proto first;
    // Raw IP names no version outside the packet: the header's first nibble does.
    bool ip_version_from_packet = false;
};

constexpr LinkTypeRow kLinkTypes[] = {
    {kLinkEthernet, "Ethernet", Proto::Ethernet},
    {kLinkNull, "BSD loopback", Proto::BsdLoopback},
    {kLinkRaw, "Raw IP", Proto::IPv4, true},
    {kLinkRawOpenBsd, "Raw IP", Proto::IPv4, true},
    {kLinkRawFile, "Raw IP", Proto::IPv4, true},
    {kLinkLoop, "OpenBSD loopback", Proto::BsdLoopback},
    {kLinkLinuxSll, "Linux cooked capture", Proto::LinuxCooked},
    {kLinkIpv4, "Raw IPv4", Proto::IPv4},
    {kLinkIpv6, "Raw IPv6", Proto::IPv6},
    {kLinkLinuxSll2, "Linux cooked capture v2", Proto::LinuxCookedV2},
};

const LinkTypeRow* find(int link_type) {
    for (const LinkTypeRow& row : kLinkTypes)
        if (row.link_type == link_type) return &row;
    return nullptr;
}

}  // namespace

const char* link_type_name(int link_type) {
    const LinkTypeRow* row = find(link_type);
    return row ? row->name : nullptr;
}

Proto first_proto(int link_type, const ByteReader& frame) {
    const LinkTypeRow* row = find(link_type);
    if (!row) return Proto::None;
    if (row->ip_version_from_packet) return (frame.u8(0) >> 4) == 6 ? Proto::IPv6 : Proto::IPv4;
    return row->first;
}

}  // namespace kestrune::dissect
