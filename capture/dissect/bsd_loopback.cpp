// BSD loopback (DLT_NULL, and OpenBSD's DLT_LOOP): a 4-byte address family,
// then the IP packet.
#include "capture/dissect/protocols.h"

namespace kestrune::dissect {
namespace {

// The 4-byte address family of BSD loopback is in the capturing host's byte
// order (network order for DLT_LOOP); a family fits in 16 bits, so the
// order that leaves the upper half empty is the right one.
std::uint32_t loopback_family(const ByteReader& frame, std::uint32_t offset) {
    const std::uint32_t le = frame.le32(offset);
    return (le & 0xFFFF0000u) ? frame.be32(offset) : le;
}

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

}  // namespace

WalkStep walk_bsd_loopback(const ByteReader& frame, const Span& span) {
    WalkStep s = header_step(span, 4, 4);
    if (!(s.flags & kLayerTruncated)) s.next = proto_of_family(loopback_family(frame, span.offset));
    return s;
}

void dump_bsd_loopback(DumpContext& c) {
    if (!layer_heading(c, "BSD loopback")) return;
    const Layer& l = c.layer();
    const std::uint32_t family = loopback_family(c.frame, l.offset);
    c.w.field_named("Family", family_name(family), family, 0);
}

}  // namespace kestrune::dissect
