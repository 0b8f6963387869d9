// BSD loopback (DLT_NULL, and OpenBSD's DLT_LOOP): a 4-byte address family,
// then the IP packet.
#include "dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// The 4-byte address family of BSD loopback is in the capturing host's byte
// order (network order for DLT_LOOP); a family fits in 16 bits, so the
// order that leaves the upper half empty is the right one.
std::uint32_t loopback_family(const ByteReader& frame, std::uint32_t offset) {
    const std::uint32_t le = frame.le32(offset);
    return (le & 0xFFFF0000u) ? frame.be32(offset) : le;
}

// Address families as the capturing systems number them. IPv6 has a
// different number on nearly every system.
struct FamilyRow {
    std::uint32_t family;
    const char* name;
    Proto proto;
};

constexpr FamilyRow kFamilies[] = {
    {2, "IPv4", Proto::IPv4},
    {10, "IPv6", Proto::IPv6},  // Linux
    {23, "IPv6", Proto::IPv6},  // Windows
    {24, "IPv6", Proto::IPv6},  // NetBSD, OpenBSD
    {28, "IPv6", Proto::IPv6},  // FreeBSD
    {30, "IPv6", Proto::IPv6},  // macOS
    {7, "OSI", Proto::None},
};

const FamilyRow* find_family(std::uint32_t family) {
    for (const FamilyRow& row : kFamilies)
        if (row.family == family) return &row;
    return nullptr;
}

}  // namespace

WalkStep walk_bsd_loopback(const ByteReader& frame, const Span& span) {
    WalkStep s = header_step(span, 4, 4);
    if (s.flags & kLayerTruncated) return s;
    if (const FamilyRow* row = find_family(loopback_family(frame, span.offset))) s.next = row->proto;
    return s;
}

void dump_bsd_loopback(DumpContext& c) {
    if (!layer_heading(c, "BSD loopback")) return;
    const Layer& l = c.layer();
    const std::uint32_t family = loopback_family(c.frame, l.offset);
    const FamilyRow* row = find_family(family);
    c.w.field_named("Family", row ? row->name : nullptr, family, 0);
}

}  // namespace kestrune::dissect
