// The field table: each field's name (tshark's), its type, the protocol
// whose layers carry it, and where in the layer its bytes lie. Most fields
// are a number at a fixed offset, masked and shifted, or a run of bytes at a
// fixed offset; the rest (DNS records, HTTP header lines, TLS extensions,
// lengths that need the enclosing headers) have a reader of their own.
//
// A field is there when its bytes were captured inside its layer, as in
// tshark, which adds a header's fields up to the first one the capture cut
// off: the ports of the TCP header an ICMP error quotes are there, its flags
// are not.
#include "display_filter/frame_fields.h"

#include "dissect/arp.h"
#include "dissect/dns_names.h"
#include "dissect/protocols.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>

namespace kestrune::display_filter {
namespace {

using dissect::ByteReader;
using dissect::Layer;
using dissect::LayerList;
using dissect::Proto;

// Where a reader stands: one layer of one frame.
struct At {
    // An At is made for one layer and lives for one call of a reader: it refers to the caller's
    // frame, list and buffer and owns nothing. `index` says which layer of the list it is.
    const ByteReader& f;
    const LayerList& layers;
    int index;
    const FilterFrame& frame;
    std::string& scratch;

    // Needs an index within the list. Frame-level readers get an empty list, so they must not call
    // this, nor o() or has(), which go through it.
    const Layer& l() const { return layers.items[std::size_t(index)]; }
    std::uint32_t o() const { return l().offset; }
    // Whether `n` bytes at `rel` from the layer's start were captured inside it.
    bool has(std::uint32_t rel, std::uint32_t n) const {
        // Summed in 64 bits, as a large `rel` could wrap round in 32 and seem to lie within the
        // layer. With the layer at 14 ending at 34, has(12, 4) ends at 30 and holds; has(20, 1)
        // ends at 35 and does not.
        const std::uint64_t end = std::uint64_t(o()) + rel + n;
        return end <= l().end && f.has(o() + rel, n);
    }
    // These four and view() take offsets from the layer's start and do not look at the layer's
    // end; has() is the test for that.
    std::uint8_t u8(std::uint32_t rel) const { return f.u8(o() + rel); }
    std::uint16_t be16(std::uint32_t rel) const { return f.be16(o() + rel); }
    std::uint32_t be24(std::uint32_t rel) const { return f.be24(o() + rel); }
    std::uint32_t be32(std::uint32_t rel) const { return f.be32(o() + rel); }
    // A view of the frame's own bytes, not a copy: it is good as long as the frame's data is.
    std::string_view view(std::uint32_t rel, std::uint32_t n) const {
        return {reinterpret_cast<const char*>(f.data() + o() + rel), n};
    }
    const Layer* previous() const { return index > 0 ? &layers.items[std::size_t(index - 1)] : nullptr; }
};

// Hands values to the sink until it has enough.
class Emit {
public:
    explicit Emit(ValueSink& sink) : sink_(sink) {}
    // Readers ask this to stop early. One that does not is still right, as number() and bytes() do
    // nothing once the sink has had enough.
    bool done() const { return done_; }
    void number(std::uint64_t n) {
        if (!done_) done_ = sink_.take(FieldValue{n, {}});
    }
    // The view may point into at.scratch or a reader's local string, which the next record
    // overwrites, so a sink that wants to keep the bytes has to copy them within take().
    void bytes(std::string_view b) {
        if (!done_) done_ = sink_.take(FieldValue{0, b});
    }

private:
    ValueSink& sink_;
    // Set by the first take() that answers true, and not reset: one Emit serves one field of one
    // frame, over all its layers.
    bool done_ = false;
};

using Reader = void (*)(const At& at, Emit& emit);
using Condition = bool (*)(const At& at);

// A frame-level field has no layer: its source is kFrame.
constexpr Proto kFrame = Proto::None;

// With `read` set, offset, width, mask and second go unused. A kFrame row must have a reader, as
// FrameFields::read() calls it untested and does not ask `when`. The rows name their members, and
// C++ wants those names in the order declared here, so moving a member means touching the rows.
struct FieldRow {
    const char* name;
    FieldType type;
    Proto proto;
    // A fixed field: `width` bytes (1 to 4) at `offset`, masked and shifted
    // down; for addresses and bytes, `width` bytes taken as they are. A
    // second offset gives a second value (the "addr" and "port" fields).
    std::uint32_t offset = 0;
    std::uint32_t width = 0;
    std::uint32_t mask = 0;  // 0: all bits
    // Signed, because 0 is an offset like others; -1 means there is no second value.
    std::int32_t second = -1;
    Condition when = nullptr;  // the layer carries the field at all
    Reader read = nullptr;     // instead of the fixed field
    Proto also = Proto::None;  // a second protocol whose layers carry it too
    bool streams = false;      // read from the frame's stream numbers
};

// The number is read whole first, then cut down to the mask's bits and moved to the right until
// the mask's lowest bit is bit 0. A VLAN tag of 0x6064 under mask 0xE000 leaves 0x6000, and
// thirteen shifts make it priority 3.
std::uint64_t fixed_number(const At& at, std::uint32_t offset, std::uint32_t width, std::uint32_t mask) {
    std::uint32_t v = 0;
    switch (width) {
    case 1: v = at.u8(offset); break;
    case 2: v = at.be16(offset); break;
    case 3: v = at.be24(offset); break;
    default: v = at.be32(offset); break;
    }
    // Has to come before the loop, which would not end on a mask without a set bit.
    if (mask == 0) return v;
    v &= mask;
    while (!(mask & 1)) {
        mask >>= 1;
        v >>= 1;
    }
    return v;
}

void read_fixed(const FieldRow& row, const At& at, Emit& emit) {
    // Each offset is checked by itself: of a UDP header cut off after 3 bytes, udp.port still
    // gives the source port at 0 and leaves out the destination port at 2. A `second` of -1 is
    // passed over here.
    for (std::int64_t offset : {std::int64_t(row.offset), std::int64_t(row.second)}) {
        if (offset < 0 || !at.has(std::uint32_t(offset), row.width)) continue;
        const bool number = row.type == FieldType::UInt || row.type == FieldType::Bool;
        if (number)
            emit.number(fixed_number(at, std::uint32_t(offset), row.width, row.mask));
        else
            emit.bytes(at.view(std::uint32_t(offset), row.width));
    }
}

// ---- protocols: the layer's bytes from its header on ----

// A layer the capture cut off before its first byte is not there for
// tshark, which stops at it ("Packet size limited during capture").
void layer_bytes(const At& at, Emit& emit) {
    const Layer& l = at.l();
    // The layer's end can lie beyond the captured bytes, so the smaller of the two counts: a layer
    // from 34 to 100 in a frame of 60 captured bytes gives 26.
    const std::uint32_t end = l.end < at.f.size() ? l.end : std::uint32_t(at.f.size());
    if (end > l.offset) emit.bytes(at.view(0, end - l.offset));
}

// Hands over a value even for a frame without a captured byte, so that the protocol "frame" does
// not depend on the capture length.
void frame_bytes(const At& at, Emit& emit) {
    emit.bytes({reinterpret_cast<const char*>(at.f.data()), at.f.size()});
}

// ---- frame ----

void frame_number(const At& at, Emit& emit) { emit.number(at.frame.number); }

// ---- streams: the number of each TCP or UDP layer's conversation ----

void transport_streams(const At& at, Emit& emit, streams::Transport transport) {
    // Without stream numbers for the frame the field has no value, which is not the same as stream
    // 0.
    if (!at.frame.streams) return;
    for (const streams::LayerStreams::Entry& layer : *at.frame.streams)
        if (layer.transport == transport) emit.number(layer.number);
}

void tcp_stream(const At& at, Emit& emit) { transport_streams(at, emit, streams::Transport::Tcp); }
void udp_stream(const At& at, Emit& emit) { transport_streams(at, emit, streams::Transport::Udp); }
void frame_length(const At& at, Emit& emit) {
    // The larger of the wire length and the captured size, so that frame.len is not below
    // frame.cap_len: a wire length of 1500 with 96 bytes captured gives 1500, one of 0 with 60
    // gives 60. The comparison is signed, so a negative wire length loses too.
    const std::int64_t wire = at.frame.wire_length;
    emit.number(std::uint64_t(wire < std::int64_t(at.f.size()) ? std::int64_t(at.f.size()) : wire));
}
void frame_captured(const At& at, Emit& emit) { emit.number(at.f.size()); }
// Times are signed nanoseconds carried in an unsigned number: -1 becomes 0xFFFFFFFFFFFFFFFF, and
// whoever compares it must turn it back to signed first.
void frame_relative(const At& at, Emit& emit) { emit.number(std::uint64_t(at.frame.since_first_ns)); }
void frame_delta(const At& at, Emit& emit) { emit.number(std::uint64_t(at.frame.since_previous_ns)); }
void frame_epoch(const At& at, Emit& emit) { emit.number(std::uint64_t(at.frame.epoch_ns)); }
void frame_application(const At& at, Emit& emit) {
    // No name means no value, so a test for ndpi.app's presence fails instead of finding an empty
    // string.
    if (!at.frame.application.empty()) emit.bytes(at.frame.application);
}

// ---- link layers ----

bool ethernet_ii(const At& at) { return at.has(12, 2) && at.be16(12) >= 0x0600; }
bool ethernet_802_3(const At& at) { return at.has(12, 2) && at.be16(12) <= 1500; }

// The EtherType that named a VLAN tag: 0x88A8 makes it an 802.1ad service
// tag, which tshark shows as a protocol of its own.
std::uint16_t tag_type(const At& at) {
    // The Vlan layer starts at its tag's control bits, after the type that named it, so that type
    // has to be fetched from the layer before: at 12 in an Ethernet header, at 2 in an outer tag.
    // Under other layers, or with none before, 0x8100 is taken, which makes it a customer tag.
    const Layer* before = at.previous();
    if (!before) return 0x8100;
    if (before->proto == Proto::Ethernet) return at.f.be16(before->offset + 12);
    if (before->proto == Proto::Vlan) return at.f.be16(before->offset + 2);
    return 0x8100;
}
// Exactly one of these two holds for a Vlan layer, so a tag answers either the vlan fields or the
// ieee8021ad ones. In a frame with 0x88A8 and then 0x8100, the outer tag is the service tag and
// the inner one the customer's.
bool customer_tag(const At& at) { return tag_type(at) != 0x88A8; }
bool service_tag(const At& at) { return tag_type(at) == 0x88A8; }
bool tag_ethertype(const At& at) { return at.has(2, 2) && at.be16(2) >= 0x0600; }
bool tag_length(const At& at) { return at.has(2, 2) && at.be16(2) <= 1500; }

void customer_tag_bytes(const At& at, Emit& emit) {
    if (customer_tag(at)) layer_bytes(at, emit);
}
void service_tag_bytes(const At& at, Emit& emit) {
    if (service_tag(at)) layer_bytes(at, emit);
}

// Linux cooked captures: version 1's 16-byte header and version 2's 20-byte
// one lay the same fields out in other places.
struct CookedField {
    std::uint32_t v1_offset, v2_offset, width;
};
void cooked_field(const At& at, Emit& emit, CookedField field) {
    const bool v2 = at.l().proto == Proto::LinuxCookedV2;
    const std::uint32_t offset = v2 ? field.v2_offset : field.v1_offset;
    // The packet type, at offset 10 in version 2, is one byte there and two in version 1. Offset
    // 10 alone tells it apart, so another field of version 2 placed there would be read as one
    // byte as well.
    const std::uint32_t width = v2 && field.v2_offset == 10 ? 1 : field.width;
    if (at.has(offset, width))
        emit.number(width == 1 ? at.u8(offset) : width == 2 ? at.be16(offset) : at.be32(offset));
}
void sll_packet_type(const At& at, Emit& emit) { cooked_field(at, emit, {0, 10, 2}); }
void sll_hardware_type(const At& at, Emit& emit) { cooked_field(at, emit, {2, 8, 2}); }
// The protocol field is an EtherType only from 0x0600 up; below, Linux's own numbers.
void sll_ethertype(const At& at, Emit& emit) {
    const std::uint32_t offset = at.l().proto == Proto::LinuxCookedV2 ? 0 : 14;
    if (at.has(offset, 2) && at.be16(offset) >= 0x0600) emit.number(at.be16(offset));
}

// ---- ARP ----

bool arp_plain(const At& at) { return at.has(0, 8) && at.be16(0) != 19; }

// `sender` and `hardware` choose one of the four addresses, whose places depend on the two lengths
// in the header. With lengths 6 and 4 they lie at 8, 14, 18 and 24: sender hardware, sender
// protocol, target hardware, target protocol.
void arp_addresses(const At& at, Emit& emit, bool sender, bool hardware) {
    if (!arp_plain(at)) return;
    const dissect::ArpLayout a = dissect::arp_layout(at.f, at.o());
    const std::uint32_t sender_hw = at.o() + 8;
    const std::uint32_t target_hw = a.sender_protocol + a.protocol_length;
    if (hardware) {
        // Ethernet's and IEEE 802's hardware addresses, as tshark names them.
        const std::uint16_t type = at.be16(0);
        if (a.hardware_length != 6 || (type != 1 && type != 6)) return;
        // The layout's offsets count from the frame's start, while has() and view() count from the
        // layer's.
        const std::uint32_t where = (sender ? sender_hw : target_hw) - at.o();
        if (at.has(where, 6)) emit.bytes(at.view(where, 6));
        return;
    }
    // Protocol type 0x0800 is IPv4; another protocol with 4-byte addresses gives no value here.
    if (a.protocol_length != 4 || at.be16(2) != 0x0800) return;
    const std::uint32_t where = (sender ? a.sender_protocol : a.target_protocol) - at.o();
    if (at.has(where, 4)) emit.bytes(at.view(where, 4));
}
void arp_src_mac(const At& at, Emit& emit) { arp_addresses(at, emit, true, true); }
void arp_dst_mac(const At& at, Emit& emit) { arp_addresses(at, emit, false, true); }
void arp_src_ip(const At& at, Emit& emit) { arp_addresses(at, emit, true, false); }
void arp_dst_ip(const At& at, Emit& emit) { arp_addresses(at, emit, false, false); }

// ---- IPv4, IPv6 ----

bool ipv4_header(const At& at) { return !(at.l().flags & dissect::kLayerMalformed); }
void ipv4_version(const At& at, Emit& emit) {
    if (at.has(0, 1)) emit.number(at.u8(0) >> 4);
}
void ipv4_header_length(const At& at, Emit& emit) {
    // The low four bits count words of 4 bytes: a first byte of 0x45 is version 4 and a header of
    // 5 * 4 = 20 bytes. With another version there is no value.
    if (at.has(0, 1) && (at.u8(0) >> 4) == 4) emit.number((at.u8(0) & 0x0F) * 4u);
}
// A total length below the header's own (0 under segmentation offload) is
// no length: then the IP header's bytes on the wire are.
void ipv4_total_length(const At& at, Emit& emit) {
    if (!ipv4_header(at) || !at.has(2, 2)) return;
    // With a 20-byte header, a total of 1500 is given as it stands and one of 0 becomes the
    // distance from the header's start to the packet's end on the wire.
    const std::uint16_t total = at.be16(2);
    const Layer& l = at.l();
    emit.number(total >= (at.u8(0) & 0x0F) * 4u ? total : l.wire_end - l.offset);
}
bool ipv6_header(const At& at) { return !(at.l().flags & dissect::kLayerMalformed); }

// Type-length-value options from `start` to `end` in the layer, as IPv4's
// and TCP's are laid out: 0 ends them, 1 has no length. Each option goes to
// `visit(kind, at, length)` (length 1 for the two without one).
template <typename Visit>
void walk_options(const At& at, std::uint32_t start, std::uint32_t end, Visit visit) {
    // Positions count from the layer's start. TCP options 02 04 05 B4 01 03 03 07 from 20 to 28
    // reach `visit` as (2, 20, 4), (1, 24, 1) and (3, 25, 3).
    std::uint32_t pos = start;
    while (pos < end && at.has(pos, 1)) {
        const std::uint8_t kind = at.u8(pos);
        if (kind == 0 || kind == 1) {
            if (!visit(kind, pos, 1u) || kind == 0) return;
            ++pos;
            continue;
        }
        if (!at.has(pos + 1, 1)) return;
        const std::uint8_t length = at.u8(pos + 1);
        // The length covers the kind and length bytes themselves, so one below 2 is no option, and
        // a length of 0 would keep `pos` where it is for ever. An option that runs past the header
        // or the capture ends the walk, and is not handed over.
        if (length < 2 || pos + length > end || !at.has(pos, length)) return;
        if (!visit(kind, pos, std::uint32_t(length))) return;
        pos += length;
    }
}

void ipv4_option_type(const At& at, Emit& emit) {
    if (!ipv4_header(at) || !at.has(0, 1)) return;
    // A header of 20 bytes starts and ends its options at 20, so the walk does nothing. With a
    // first byte of 0x46 they run from 20 to 24.
    walk_options(at, 20, (at.u8(0) & 0x0F) * 4u, [&](std::uint8_t kind, std::uint32_t, std::uint32_t) {
        emit.number(kind);
        return !emit.done();
    });
}

// ---- TCP, UDP ----

// Each option of the TCP header whose kind and length are `kind` and `length`
// (0: any), handed to `read` at its offset.
template <typename Read>
void tcp_options(const At& at, std::uint8_t kind, std::uint32_t length, Read read) {
    // A header that is cut short or malformed gives no options at all, not even those captured.
    if (at.l().truncated() || (at.l().flags & dissect::kLayerMalformed) || !at.has(12, 1)) return;
    // The upper half of byte 12 counts 4-byte words: 0x80 is 8, so the options lie between 20 and
    // 32.
    walk_options(at, 20, (at.u8(12) >> 4) * 4u, [&](std::uint8_t k, std::uint32_t pos, std::uint32_t n) {
        // An option of another kind or length is passed over and the walk goes on. The length test
        // is what lets the readers below take their value at a fixed place.
        if ((kind == 0 || k == kind) && (length == 0 || n == length)) return read(k, pos);
        return true;
    });
}
void tcp_option_kind(const At& at, Emit& emit) {
    tcp_options(at, 0, 0, [&](std::uint8_t k, std::uint32_t) {
        emit.number(k);
        return !emit.done();
    });
}
void tcp_mss(const At& at, Emit& emit) {
    // Kind 2, length 4, then the size: 02 04 05 B4 gives 0x05B4 = 1460.
    tcp_options(at, 2, 4, [&](std::uint8_t, std::uint32_t pos) {
        emit.number(at.be16(pos + 2));
        return !emit.done();
    });
}
void tcp_window_scale(const At& at, Emit& emit) {
    tcp_options(at, 3, 3, [&](std::uint8_t, std::uint32_t pos) {
        emit.number(at.u8(pos + 2));
        return !emit.done();
    });
}
void tcp_timestamp_value(const At& at, Emit& emit) {
    // The ten bytes are kind, length, the sender's value and the echoed one, the last two 4 bytes
    // each; the value at 2 is taken and the echo at 6 left.
    tcp_options(at, 8, 10, [&](std::uint8_t, std::uint32_t pos) {
        emit.number(at.be32(pos + 2));
        return !emit.done();
    });
}

// The ports and sequence number rows do not ask this, so they remain when the header is malformed;
// the acknowledgement number, flags, window, checksum and urgent pointer go.
bool tcp_header(const At& at) { return !(at.l().flags & dissect::kLayerMalformed); }
void tcp_header_length(const At& at, Emit& emit) {
    if (at.has(12, 1)) emit.number((at.u8(12) >> 4) * 4u);
}
// The segment's payload as the IP header declares it, captured or not, and
// never past the frame's own end on the wire.
void tcp_length(const At& at, Emit& emit) {
    const Layer& l = at.l();
    if (l.truncated() || (l.flags & dissect::kLayerMalformed) || !at.has(12, 1)) return;
    // With the layer at 34 and byte 12 at 0x50, the payload starts at 34 + 20 = 54; an end on the
    // wire at 1514 gives 1460, even if no more than 96 bytes were captured.
    const std::uint32_t start = l.offset + (at.u8(12) >> 4) * 4u;
    const std::int64_t wire = at.frame.wire_length > std::int64_t(at.f.size()) ? at.frame.wire_length
                                                                               : std::int64_t(at.f.size());
    const std::int64_t end = std::min<std::int64_t>(l.wire_end, wire);
    // A segment without data has the value 0, so tcp.len == 0 finds it; tcp.payload has no value
    // for the same segment.
    emit.number(end > start ? std::uint64_t(end - start) : 0);
}

// What a segment or datagram carries, as far as it was captured.
void payload_after(const At& at, Emit& emit, std::uint32_t header) {
    const Layer& l = at.l();
    if (l.truncated() || (l.flags & dissect::kLayerMalformed)) return;
    const std::uint32_t start = l.offset + header;
    // Nothing is given when the payload is empty or when the layer's end lies beyond the captured
    // bytes.
    if (l.end > start && l.end <= at.f.size()) emit.bytes(at.view(header, l.end - start));
}
// A reset's data is its cause, which tshark shows as text, not as payload.
void tcp_payload(const At& at, Emit& emit) {
    // Asking for byte 14 makes sure that the length in byte 12 and the flags in byte 13 are there.
    // 0x04 in the flags is the reset bit.
    if (at.has(14, 1) && !(at.u8(13) & 0x04)) payload_after(at, emit, (at.u8(12) >> 4) * 4u);
}
void udp_payload(const At& at, Emit& emit) { payload_after(at, emit, 8); }

// ---- ICMP, ICMPv6 ----

bool icmp_echo(const At& at) {
    // More than echo: timestamp, information and address mask messages carry an identifier and a
    // sequence number in the same place. The type is read without has(), as read_fixed() tests the
    // field's own, later bytes before it gives a value.
    const std::uint8_t type = at.u8(0);
    return type == 0 || type == 8 || type == 13 || type == 14 || type == 15 || type == 16 || type == 17 ||
           type == 18;
}
bool icmp_fragmentation_needed(const At& at) { return at.u8(0) == 3 && at.u8(1) == 4; }
bool icmp_redirect(const At& at) { return at.u8(0) == 5; }
// Echo, and the extended echo of RFC 8335.
bool icmpv6_echo(const At& at) {
    const std::uint8_t type = at.u8(0);
    return type == 128 || type == 129 || type == 160 || type == 161;
}
bool icmpv6_too_big(const At& at) { return at.u8(0) == 2; }
bool icmpv6_solicitation(const At& at) { return at.u8(0) == 135; }
bool icmpv6_advertisement(const At& at) { return at.u8(0) == 136; }

// DVMRP (0x13), PIM version 1 (0x14) and mtrace (0x1e, 0x1f) ride in IGMP
// messages, but tshark shows them as protocols of their own, without IGMP.
bool igmp_message(const At& at) {
    const std::uint8_t type = at.u8(0);
    // Without its first byte a message counts as IGMP but gives no value, since layer_bytes() and
    // read_fixed() then find nothing to hand over.
    return !at.has(0, 1) || (type != 0x13 && type != 0x14 && type != 0x1E && type != 0x1F);
}
void igmp_bytes(const At& at, Emit& emit) {
    if (igmp_message(at)) layer_bytes(at, emit);
}
// Type 0x22, the version 3 report, has no single group address at 4: its groups stand in a list of
// records.
bool igmp_group(const At& at) { return igmp_message(at) && at.u8(0) != 0x22; }

// ---- tunnels ----

bool gre_key(const At& at) { return (at.be16(0) & 0x2000) && (at.be16(0) & 7) == 0; }
void geneve_options(const At& at, Emit& emit) {
    // The low six bits of the first byte count the options in words of 4 bytes: 0x02 makes the
    // header 8 + 8 = 16 bytes, with 8 bytes of options from 8 on. Without options, or with some
    // cut off, there is no value.
    const std::uint32_t header = 8 + (at.u8(0) & 0x3F) * 4u;
    if (header > 8 && at.has(8, header - 8)) emit.bytes(at.view(8, header - 8));
}

void gre_key_value(const At& at, Emit& emit) {
    if (!gre_key(at)) return;
    // Either of the top two bits, checksum and routing, puts 4 bytes before the key: flags 0x2000
    // leave it at 4, 0xA000 move it to 8.
    const std::uint32_t rel = (at.be16(0) & 0xC000) ? 8 : 4;
    if (at.has(rel, 4)) emit.number(at.be32(rel));
}

// ---- DNS ----

bool multicast_dns(const At& at) {
    // Port 5353 on either side of the UDP header right below makes it mDNS; over TCP it is DNS
    // whatever the port. This decides between the protocols dns and mdns alone: the dns fields
    // answer for both.
    const Layer* below = at.previous();
    if (!below || below->proto != Proto::Udp) return false;
    return at.f.be16(below->offset) == 5353 || at.f.be16(below->offset + 2) == 5353;
}
void dns_bytes(const At& at, Emit& emit) {
    if (!multicast_dns(at)) layer_bytes(at, emit);
}
void mdns_bytes(const At& at, Emit& emit) {
    if (multicast_dns(at)) layer_bytes(at, emit);
}

// The DNS message of the layer: behind a two-byte length over TCP.
ByteReader dns_message(const At& at) {
    const Layer& l = at.l();
    const Layer* below = at.previous();
    std::uint32_t start = l.offset;
    std::uint32_t length = l.end > l.offset ? l.end - l.offset : 0;
    if (below && below->proto == Proto::Tcp) {
        // An empty reader, whose size of 0 fails each caller's test for a 12-byte header.
        if (length < 2) return {};
        // Over TCP the two-byte prefix gives the length, and the message is the one at the layer's
        // start; later ones in the same layer are not read.
        length = at.f.be16(l.offset);
        start += 2;
    }
    return at.f.sub(start, length);
}

bool dns_header(const At& at) { return dns_message(at).size() >= 12; }
bool dns_response(const At& at) { return dns_header(at) && (dns_message(at).be16(2) & 0x8000); }

void dns_header_number(const At& at, Emit& emit, std::uint32_t offset, std::uint16_t mask) {
    const ByteReader msg = dns_message(at);
    if (msg.size() < 12) return;
    std::uint16_t v = msg.be16(offset);
    if (mask) {
        v &= mask;
        // As in fixed_number(): flags 0x2800 under the opcode's mask 0x7800 stay 0x2800, and
        // eleven shifts make them 5.
        for (std::uint16_t m = mask; !(m & 1); m >>= 1) v >>= 1;
    }
    emit.number(v);
}
void dns_id(const At& at, Emit& emit) { dns_header_number(at, emit, 0, 0); }
void dns_flags(const At& at, Emit& emit) { dns_header_number(at, emit, 2, 0); }
void dns_flag_response(const At& at, Emit& emit) { dns_header_number(at, emit, 2, 0x8000); }
void dns_flag_opcode(const At& at, Emit& emit) { dns_header_number(at, emit, 2, 0x7800); }
void dns_flag_truncated(const At& at, Emit& emit) { dns_header_number(at, emit, 2, 0x0200); }
void dns_flag_recursion_desired(const At& at, Emit& emit) { dns_header_number(at, emit, 2, 0x0100); }
// These answer only in a response, as tshark shows them.
void dns_flag_authoritative(const At& at, Emit& emit) {
    // In a query there is no value, so neither == 0 nor == 1 finds it; the flag's bit there is not
    // looked at.
    if (dns_response(at)) dns_header_number(at, emit, 2, 0x0400);
}
void dns_flag_recursion_available(const At& at, Emit& emit) {
    if (dns_response(at)) dns_header_number(at, emit, 2, 0x0080);
}
void dns_flag_rcode(const At& at, Emit& emit) {
    if (dns_response(at)) dns_header_number(at, emit, 2, 0x000F);
}
void dns_count_queries(const At& at, Emit& emit) { dns_header_number(at, emit, 4, 0); }
void dns_count_answers(const At& at, Emit& emit) { dns_header_number(at, emit, 6, 0); }
void dns_count_authority(const At& at, Emit& emit) { dns_header_number(at, emit, 8, 0); }
void dns_count_additional(const At& at, Emit& emit) { dns_header_number(at, emit, 10, 0); }

// One question or resource record. A question has name, type and class; the other numbers stay 0.
// `name` views at.scratch, so it holds during the visit and not after.
struct DnsRecord {
    bool question = false;
    std::string_view name;
    std::uint16_t type = 0;
    std::uint16_t cls = 0;
    std::uint32_t ttl = 0;
    std::uint32_t data = 0;  // offset in the message
    std::uint16_t data_length = 0;
};

// Walks the records in message order, each handed to `visit` (which answers
// whether to go on), stopping at the first malformed one. Every step moves
// forward through the message, so the walk ends within its length.
template <typename Visit>
void walk_dns_records(const At& at, Visit visit) {
    const ByteReader msg = dns_message(at);
    if (msg.size() < 12) return;
    std::uint32_t at_offset = 12;
    for (int section = 0; section < 4; ++section) {
        // The four counts stand at 4, 6, 8 and 10: questions, answers, authority and additional
        // records, in the order the records follow the header.
        const std::uint16_t count = msg.be16(4 + 2 * std::uint32_t(section));
        for (std::uint32_t i = 0; i < count; ++i) {
            // A count can promise more records than the message holds, and the last record's data
            // can run past its end; both stop here.
            if (at_offset >= msg.size()) return;
            const std::uint32_t after = dissect::read_dns_name(msg, at_offset, at.scratch);
            // Type and class make 4 bytes; a record adds a 4-byte TTL and a 2-byte data length.
            const std::uint32_t fixed = section == 0 ? 4 : 10;
            // read_dns_name() gives the offset after the name, and 0 when it could not read one.
            if (!after || !msg.has(after, fixed)) return;
            // tshark spells the root name so.
            if (at.scratch == "<root>") at.scratch = "<Root>";
            DnsRecord r;
            r.question = section == 0;
            r.name = at.scratch;
            r.type = msg.be16(after);
            r.cls = msg.be16(after + 2);
            if (!r.question) {
                r.ttl = msg.be32(after + 4);
                // Not checked against the message here: a visitor that reads the data tests
                // msg.has() itself, so a record cut off in its data still gives its name and type.
                r.data_length = msg.be16(after + 8);
                r.data = after + 10;
            }
            if (!visit(msg, r)) return;
            // A question whose name takes 5 bytes from 12 on ends at 12 + 5 + 4 = 21. A record
            // steps over its data by the length it declares, whether or not a visitor read it.
            at_offset = r.question ? after + 4 : after + 10 + r.data_length;
        }
    }
}

void dns_query_name(const At& at, Emit& emit) {
    walk_dns_records(at, [&](const ByteReader&, const DnsRecord& r) {
        if (r.question) emit.bytes(r.name);
        return !emit.done();
    });
}
void dns_query_type(const At& at, Emit& emit) {
    walk_dns_records(at, [&](const ByteReader&, const DnsRecord& r) {
        if (r.question) emit.number(r.type);
        return !emit.done();
    });
}
void dns_query_class(const At& at, Emit& emit) {
    walk_dns_records(at, [&](const ByteReader&, const DnsRecord& r) {
        if (r.question) emit.number(r.cls);
        return !emit.done();
    });
}
void dns_response_name(const At& at, Emit& emit) {
    // The answer, authority and additional sections alike, so the names of all three are found.
    walk_dns_records(at, [&](const ByteReader&, const DnsRecord& r) {
        if (!r.question) emit.bytes(r.name);
        return !emit.done();
    });
}
void dns_response_type(const At& at, Emit& emit) {
    walk_dns_records(at, [&](const ByteReader&, const DnsRecord& r) {
        if (!r.question) emit.number(r.type);
        return !emit.done();
    });
}
void dns_response_class(const At& at, Emit& emit) {
    walk_dns_records(at, [&](const ByteReader&, const DnsRecord& r) {
        // An OPT record's class is its UDP payload size.
        if (!r.question && r.type != 41) emit.number(r.cls);
        return !emit.done();
    });
}
void dns_response_ttl(const At& at, Emit& emit) {
    walk_dns_records(at, [&](const ByteReader& msg, const DnsRecord& r) {
        // Type 41 is left out because an OPT record keeps an extended code and flags in the TTL's
        // place. The record's data has to be whole too, unlike for name, type and class.
        if (!r.question && r.type != 41 && msg.has(r.data, r.data_length)) emit.number(r.ttl);
        return !emit.done();
    });
}
void dns_address(const At& at, Emit& emit, std::uint16_t type, std::uint16_t length) {
    // Both type and length must fit: an A record has 4 bytes and an AAAA record 16. A record with
    // another length is passed over and the walk goes on.
    walk_dns_records(at, [&](const ByteReader& msg, const DnsRecord& r) {
        if (!r.question && r.type == type && r.data_length == length && msg.has(r.data, length))
            emit.bytes({reinterpret_cast<const char*>(msg.bytes(r.data, length)), length});
        return !emit.done();
    });
}
void dns_a(const At& at, Emit& emit) { dns_address(at, emit, 1, 4); }
void dns_aaaa(const At& at, Emit& emit) { dns_address(at, emit, 28, 16); }
void dns_name_data(const At& at, Emit& emit, std::uint16_t type) {
    // A string apart from at.scratch, which r.name still views during the visit.
    std::string name;
    // The name is read from the whole message, not from the record's data alone, since a
    // compressed name points back to earlier bytes of the message.
    walk_dns_records(at, [&](const ByteReader& msg, const DnsRecord& r) {
        if (!r.question && r.type == type && msg.has(r.data, r.data_length) &&
            dissect::read_dns_name(msg, r.data, name)) {
            if (name == "<root>") name = "<Root>";
            emit.bytes(name);
        }
        return !emit.done();
    });
}
void dns_cname(const At& at, Emit& emit) { dns_name_data(at, emit, 5); }
void dns_ns(const At& at, Emit& emit) { dns_name_data(at, emit, 2); }
void dns_ptr(const At& at, Emit& emit) { dns_name_data(at, emit, 12); }

// ---- DHCP ----

bool snap(const At& at) { return at.l().header_length == 8 && at.u8(0) == 0xAA && at.u8(1) == 0xAA; }
// Under another organisation's code (Cisco's, 0x00000c) the protocol ID is
// that organisation's, a field of its own in tshark.
bool snap_ethertype(const At& at) { return snap(at) && (at.be24(3) == 0 || at.be24(3) == 0xF8); }

// Where the magic cookie begins. The fixed fields ask for all 236 bytes before it, so even the one
// at offset 0 is missing when the message is cut off at 200.
constexpr std::uint32_t kDhcpFixed = 236;
bool dhcp_fixed(const At& at) { return at.has(0, kDhcpFixed); }
// The hardware address field has room for 16 bytes; type 1, Ethernet, with length 6 says that the
// first six are a MAC address.
bool dhcp_mac(const At& at) { return dhcp_fixed(at) && at.u8(1) == 1 && at.u8(2) == 6; }

// The value of option `code`, when the magic cookie is there.
void dhcp_option(const At& at, Emit& emit, std::uint8_t code, FieldType type) {
    if (!at.has(0, kDhcpFixed + 4) || at.be32(kDhcpFixed) != 0x63825363) return;
    std::uint32_t rel = kDhcpFixed + 4;
    while (at.has(rel, 1)) {
        const std::uint8_t c = at.u8(rel);
        if (c == 0) {
            ++rel;
            continue;
        }
        // 255 ends the options. A length byte that is missing ends them too.
        if (c == 255 || !at.has(rel, 2)) return;
        const std::uint8_t length = at.u8(rel + 1);
        if (!at.has(rel + 2, length)) return;
        // The first option with the code decides: with a length that does not fit, there is no
        // value and no further search. `type` is the field's type and says how the bytes are read.
        if (c == code) {
            if (type == FieldType::UInt && length == 1) emit.number(at.u8(rel + 2));
            if (type == FieldType::IPv4 && length == 4) emit.bytes(at.view(rel + 2, 4));
            if (type == FieldType::String) {
                std::string_view text = at.view(rel + 2, length);
                // A zero-terminated string: what comes after the zero is not of it.
                if (const auto zero = text.find('\0'); zero != std::string_view::npos)
                    text = text.substr(0, zero);
                emit.bytes(text);
            }
            return;
        }
        // An option 53 of length 1 at 240 takes 3 bytes, so the next one is at 243.
        rel += 2u + length;
    }
}
void dhcp_message_type(const At& at, Emit& emit) { dhcp_option(at, emit, 53, FieldType::UInt); }
void dhcp_host_name(const At& at, Emit& emit) { dhcp_option(at, emit, 12, FieldType::String); }
void dhcp_requested_address(const At& at, Emit& emit) { dhcp_option(at, emit, 50, FieldType::IPv4); }
void dhcp_server_identifier(const At& at, Emit& emit) { dhcp_option(at, emit, 54, FieldType::IPv4); }

// ---- HTTP ----

struct HttpLine {
    std::string_view text;
    bool first;
};

// The start line and the header lines of the layer, up to the empty line.
template <typename Visit>
void walk_http_lines(const At& at, Visit visit) {
    const Layer& l = at.l();
    if (l.end <= l.offset) return;
    const std::string_view all = at.view(0, l.end - l.offset);
    std::size_t pos = 0;
    bool first = true;
    while (pos < all.size()) {
        const std::size_t newline = all.find('\n', pos);
        // A line whose end was not captured or lies in a later segment is not handed over, so a
        // cut-off value is not taken for a whole one.
        if (newline == std::string_view::npos) return;
        std::string_view line = all.substr(pos, newline - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The empty line parts headers from body; without this, body lines with a colon would pass
        // for headers.
        if (line.empty()) return;
        if (!visit(HttpLine{line, first})) return;
        first = false;
        pos = newline + 1;
    }
}

// A first line that does not start so, in capitals, counts as a request's, whatever it holds.
bool http_response_line(std::string_view line) { return line.substr(0, 5) == "HTTP/"; }

// The `index`-th space-separated part of the start line (the last takes the rest).
std::string_view start_line_part(std::string_view line, int index, int parts) {
    // For "HTTP/1.1 404 Not Found" and three parts, index 0 is HTTP/1.1, 1 is 404 and 2 is "Not
    // Found", spaces and all. A part that is not there comes back empty.
    for (int i = 0; i < index; ++i) {
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return {};
        line.remove_prefix(space + 1);
    }
    if (index + 1 < parts) line = line.substr(0, line.find(' '));
    return line;
}

// Looks at the start line and no further, hence the false on each path. `response` says which kind
// of message the field belongs to; the other kind gives no value.
void http_start(const At& at, Emit& emit, bool response, int index, int parts, bool number) {
    walk_http_lines(at, [&](const HttpLine& line) {
        if (!line.first) return false;
        if (http_response_line(line.text) != response) return false;
        // A single word is no start line. With one space the third part is missing, and "GET /a"
        // gives an empty http.request.version.
        if (line.text.find(' ') == std::string_view::npos) return false;
        const std::string_view part = start_line_part(line.text, index, parts);
        if (!number) {
            emit.bytes(part);
        } else if (part.size() == 3 && part.find_first_not_of("0123456789") == std::string_view::npos) {
            // The test above leaves exactly three digits: 404 is 4 * 100 + 0 * 10 + 4.
            emit.number(std::uint64_t((part[0] - '0') * 100 + (part[1] - '0') * 10 + (part[2] - '0')));
        }
        return false;
    });
}
void http_method(const At& at, Emit& emit) { http_start(at, emit, false, 0, 3, false); }
void http_uri(const At& at, Emit& emit) { http_start(at, emit, false, 1, 3, false); }
void http_request_version(const At& at, Emit& emit) { http_start(at, emit, false, 2, 3, false); }
void http_response_version(const At& at, Emit& emit) { http_start(at, emit, true, 0, 3, false); }
void http_code(const At& at, Emit& emit) { http_start(at, emit, true, 1, 3, true); }
void http_phrase(const At& at, Emit& emit) { http_start(at, emit, true, 2, 3, false); }
void http_is(const At& at, Emit& emit, bool response) {
    walk_http_lines(at, [&](const HttpLine& line) {
        // The value is 1 or there is none: http.request == 0 finds no frame, and a response is
        // found with http.response.
        if (http_response_line(line.text) == response) emit.number(1);
        return false;
    });
}
void http_request(const At& at, Emit& emit) { http_is(at, emit, false); }
void http_response(const At& at, Emit& emit) { http_is(at, emit, true); }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void http_header(const At& at, Emit& emit, std::string_view name, bool number) {
    walk_http_lines(at, [&](const HttpLine& line) {
        // The start line is passed over, as a URI can hold a colon too.
        if (line.first) return true;
        const std::size_t colon = line.text.find(':');
        // The name must stand right before the colon. A header that appears twice gives two
        // values.
        if (colon == std::string_view::npos || !same_name(line.text.substr(0, colon), name)) return true;
        std::string_view value = line.text.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (!number) {
            emit.bytes(value);
        } else if (!value.empty() && value.size() <= 19 &&
                   value.find_first_not_of("0123456789") == std::string_view::npos) {
            // At most 19 digits get here, and the largest such number, 9999999999999999999, is
            // below 2^64, so the sum cannot overflow.
            std::uint64_t n = 0;
            for (char c : value) n = n * 10 + std::uint64_t(c - '0');
            emit.number(n);
        }
        return !emit.done();
    });
}
void http_host(const At& at, Emit& emit) { http_header(at, emit, "Host", false); }
void http_user_agent(const At& at, Emit& emit) { http_header(at, emit, "User-Agent", false); }
void http_content_type(const At& at, Emit& emit) { http_header(at, emit, "Content-Type", false); }
void http_server(const At& at, Emit& emit) { http_header(at, emit, "Server", false); }
void http_referer(const At& at, Emit& emit) { http_header(at, emit, "Referer", false); }
void http_location(const At& at, Emit& emit) { http_header(at, emit, "Location", false); }
void http_content_length(const At& at, Emit& emit) { http_header(at, emit, "Content-Length", true); }

// ---- TLS ----

constexpr int kMaxTlsRecords = 16;
// These two bound the work on one layer: 16 records, and 64 extensions in each hello. What lies
// beyond them is not seen by the fields.
constexpr int kMaxTlsExtensions = 64;

bool tls_record_header(const ByteReader& seg, std::uint32_t at) {
    // A layer can start in the middle of a record. Types 20 to 24 and a major version of 3 are
    // what a header is known by here.
    if (!seg.has(at, 5)) return false;
    const std::uint8_t type = seg.u8(at);
    return type >= 20 && type <= 24 && seg.u8(at + 1) == 3;
}

// Each record's header offset in the layer's bytes, with its body.
template <typename Visit>
void walk_tls_records(const At& at, Visit visit) {
    const Layer& l = at.l();
    if (l.end <= l.offset) return;
    // Offsets from here on count from the layer's start, and the reader ends with the layer, so a
    // record is not read into what follows it.
    const ByteReader seg = at.f.sub(l.offset, l.end - l.offset);
    std::uint32_t pos = 0;
    for (int record = 0; record < kMaxTlsRecords && tls_record_header(seg, pos); ++record) {
        // The length is in bytes 3 and 4 of the 5-byte header: 16 03 01 02 00 announces 512 bytes,
        // and the next header is looked for at 517.
        const std::uint16_t length = seg.be16(pos + 3);
        if (!visit(seg, pos, seg.sub(pos + 5, length))) return;
        pos += 5u + length;
    }
}

void tls_record_number(const At& at, Emit& emit, std::uint32_t offset, std::uint32_t width) {
    walk_tls_records(at, [&](const ByteReader& seg, std::uint32_t pos, const ByteReader&) {
        emit.number(width == 1 ? seg.u8(pos + offset) : seg.be16(pos + offset));
        return !emit.done();
    });
}
void tls_content_type(const At& at, Emit& emit) { tls_record_number(at, emit, 0, 1); }
void tls_record_version(const At& at, Emit& emit) { tls_record_number(at, emit, 1, 2); }
void tls_record_length(const At& at, Emit& emit) { tls_record_number(at, emit, 3, 2); }

// Handshake records' hellos: the hello's body, and whether a client's.
template <typename Visit>
void walk_tls_hellos(const At& at, Visit visit) {
    walk_tls_records(at, [&](const ByteReader& seg, std::uint32_t pos, const ByteReader& body) {
        // Type 22 is a handshake record; its message starts with a type byte and a 3-byte length.
        // Another record, or one with less, is passed over with true so that the walk goes on.
        if (seg.u8(pos) != 22 || !body.has(0, 4)) return true;
        const std::uint8_t type = body.u8(0);
        // 1 is a client's hello and 2 a server's. The first message of a record is the one looked
        // at.
        if (type != 1 && type != 2) return true;
        return visit(body.sub(4, body.be24(1)), type == 1);
    });
}

void tls_handshake_type(const At& at, Emit& emit) {
    // A length of 508 just fits a record of 512 with the message's 4-byte header; one of 509 does
    // not, and the message gives no type. Encrypted bytes read as a length tend to be far too
    // large for this test, and a message split over two records fails it as well.
    walk_tls_records(at, [&](const ByteReader& seg, std::uint32_t pos, const ByteReader& body) {
        // After ChangeCipherSpec a handshake record is encrypted: only a
        // type a handshake message has is one.
        if (seg.u8(pos) == 22 && body.has(0, 4) && body.be24(1) + 4u <= body.size()) emit.number(body.u8(0));
        return !emit.done();
    });
}
void tls_handshake_version(const At& at, Emit& emit) {
    // The version field in the hello itself; a TLS 1.3 hello says 0x0303 here and names 1.3 in an
    // extension, which this does not read.
    walk_tls_hellos(at, [&](const ByteReader& hello, bool) {
        if (hello.has(0, 2)) emit.number(hello.be16(0));
        return !emit.done();
    });
}

// Where a hello's cipher suites and extensions lie.
struct HelloLayout {
    // Offsets in the hello. 0 can mark a missing part, because the version stands at 0.
    std::uint32_t suites = 0;  // the list (client) or the one suite (server)
    std::uint32_t suites_length = 0;
    std::uint32_t extensions = 0;  // 0: none
};

HelloLayout hello_layout(const ByteReader& hello, bool client) {
    HelloLayout h;
    // 2 bytes of version, 32 of random and the session ID's length make 35.
    if (!hello.has(0, 35)) return h;
    // Behind the session ID: 67 when it has 32 bytes.
    std::uint32_t pos = 35u + hello.u8(34);
    if (client) {
        if (!hello.has(pos, 2)) return h;
        // Set before the rest is checked, so that a hello cut off later still gives its suites.
        h.suites = pos + 2;
        h.suites_length = hello.be16(pos);
        pos += 2u + h.suites_length;
        if (!hello.has(pos, 1)) return h;
        // Steps over the compression methods, one byte of length and the list. Continuing from 67
        // with 32 bytes of suites: the suites at 69, this length at 101, and with one method the
        // extensions at 103.
        pos += 1u + hello.u8(pos);
    } else {
        h.suites = pos;
        h.suites_length = 2;
        // Two bytes of suite and one of compression method; a server sends no lists.
        pos += 3;
    }
    // Where the extensions' two-byte total length stands, not the first extension.
    if (hello.has(pos, 2)) h.extensions = pos;
    return h;
}

void tls_cipher_suite(const At& at, Emit& emit) {
    walk_tls_hellos(at, [&](const ByteReader& hello, bool client) {
        const HelloLayout h = hello_layout(hello, client);
        // The list ends at its stated length or at the captured end, whichever comes first; a last
        // odd byte is not a suite. For a server's hello the loop runs at most once.
        for (std::uint32_t i = 0; h.suites && i + 2 <= h.suites_length && hello.has(h.suites + i, 2); i += 2)
            emit.number(hello.be16(h.suites + i));
        return !emit.done();
    });
}

// The extensions of type `type` in client hellos (or any hello).
template <typename Visit>
void walk_tls_extensions(const At& at, std::uint16_t type, bool client_only, Visit visit) {
    walk_tls_hellos(at, [&](const ByteReader& hello, bool client) {
        if (client_only && !client) return true;
        const HelloLayout h = hello_layout(hello, client);
        if (!h.extensions) return true;
        // Total length plus its own two bytes: extensions at 103 with a total of 100 end at 205.
        const std::uint32_t end = h.extensions + 2u + hello.be16(h.extensions);
        std::uint32_t pos = h.extensions + 2;
        for (int count = 0; count < kMaxTlsExtensions && pos + 4 <= end && hello.has(pos, 4); ++count) {
            const std::uint16_t length = hello.be16(pos + 2);
            // Gives up this hello, not the walk: a later record may hold another.
            if (!hello.has(pos + 4, length)) return true;
            if (hello.be16(pos) == type && !visit(hello.sub(pos + 4, length))) return false;
            pos += 4u + length;
        }
        return true;
    });
}

void tls_server_name(const At& at, Emit& emit) {
    // Asks client hellos alone, as a server answers this extension without a name.
    walk_tls_extensions(at, 0, true, [&](const ByteReader& ext) {
        // The data is a list: 2 bytes of length, then entries of one type byte, a 2-byte length
        // and the name. For example.com the list length is 3 + 11 = 14, the end 16, the name at 5,
        // and the next position 16 stops the loop.
        const std::uint32_t end = 2u + ext.be16(0);
        for (std::uint32_t pos = 2; pos + 3 <= end && ext.has(pos, 3);) {
            const std::uint16_t length = ext.be16(pos + 1);
            if (!ext.has(pos + 3, length)) break;
            // Entry type 0 is a host name; others are stepped over.
            if (ext.u8(pos) == 0)
                emit.bytes({reinterpret_cast<const char*>(ext.bytes(pos + 3, length)), length});
            pos += 3u + length;
        }
        return !emit.done();
    });
}
void tls_alpn(const At& at, Emit& emit) {
    // Client and server hellos both: the client offers a list, the server sends the one it chose.
    walk_tls_extensions(at, 16, false, [&](const ByteReader& ext) {
        // Entries are one length byte and the name. "h2" and "http/1.1" take 3 + 9 = 12 bytes, so
        // the end is 14: the first starts at 2, the second at 5.
        const std::uint32_t end = 2u + ext.be16(0);
        for (std::uint32_t pos = 2; pos < end && ext.has(pos, 1);) {
            const std::uint8_t length = ext.u8(pos);
            if (!ext.has(pos + 1, length)) break;
            emit.bytes({reinterpret_cast<const char*>(ext.bytes(pos + 1, length)), length});
            pos += 1u + length;
        }
        return !emit.done();
    });
}

// ---- the table ----

using T = FieldType;
using P = Proto;

// One row a field, kept one or two lines each so that the table reads as one.
// clang-format off
const FieldRow kFields[] = {
    // Protocols as fields: present when the frame holds the layer.
    {.name = "frame", .type = T::Protocol, .proto = kFrame, .read = frame_bytes},
    {.name = "eth", .type = T::Protocol, .proto = P::Ethernet, .read = layer_bytes},
    {.name = "llc", .type = T::Protocol, .proto = P::Llc, .read = layer_bytes},
    {.name = "vlan", .type = T::Protocol, .proto = P::Vlan, .read = customer_tag_bytes},
    {.name = "ieee8021ad", .type = T::Protocol, .proto = P::Vlan, .read = service_tag_bytes},
    {.name = "null", .type = T::Protocol, .proto = P::BsdLoopback, .read = layer_bytes},
    {.name = "sll", .type = T::Protocol, .proto = P::LinuxCooked, .read = layer_bytes, .also = P::LinuxCookedV2},
    {.name = "arp", .type = T::Protocol, .proto = P::Arp, .read = layer_bytes},
    {.name = "ip", .type = T::Protocol, .proto = P::IPv4, .read = layer_bytes},
    {.name = "ipv6", .type = T::Protocol, .proto = P::IPv6, .read = layer_bytes},
    {.name = "ipv6.hopopts", .type = T::Protocol, .proto = P::IPv6HopByHop, .read = layer_bytes},
    {.name = "ipv6.routing", .type = T::Protocol, .proto = P::IPv6Routing, .read = layer_bytes},
    {.name = "ipv6.fraghdr", .type = T::Protocol, .proto = P::IPv6Fragment, .read = layer_bytes},
    {.name = "ipv6.dstopts", .type = T::Protocol, .proto = P::IPv6DestinationOptions, .read = layer_bytes},
    {.name = "ah", .type = T::Protocol, .proto = P::Authentication, .read = layer_bytes},
    {.name = "gre", .type = T::Protocol, .proto = P::Gre, .read = layer_bytes},
    {.name = "tcp", .type = T::Protocol, .proto = P::Tcp, .read = layer_bytes},
    {.name = "udp", .type = T::Protocol, .proto = P::Udp, .read = layer_bytes},
    {.name = "icmp", .type = T::Protocol, .proto = P::Icmp, .read = layer_bytes},
    {.name = "icmpv6", .type = T::Protocol, .proto = P::Icmpv6, .read = layer_bytes},
    {.name = "igmp", .type = T::Protocol, .proto = P::Igmp, .read = igmp_bytes},
    {.name = "vxlan", .type = T::Protocol, .proto = P::Vxlan, .read = layer_bytes},
    {.name = "geneve", .type = T::Protocol, .proto = P::Geneve, .read = layer_bytes},
    {.name = "dns", .type = T::Protocol, .proto = P::Dns, .read = dns_bytes},
    {.name = "mdns", .type = T::Protocol, .proto = P::Dns, .read = mdns_bytes},
    {.name = "dhcp", .type = T::Protocol, .proto = P::Dhcp, .read = layer_bytes},
    {.name = "ntp", .type = T::Protocol, .proto = P::Ntp, .read = layer_bytes},
    {.name = "http", .type = T::Protocol, .proto = P::Http, .read = layer_bytes},
    {.name = "tls", .type = T::Protocol, .proto = P::Tls, .read = layer_bytes},

    // Frame
    {.name = "frame.number", .type = T::UInt, .proto = kFrame, .read = frame_number},
    {.name = "frame.len", .type = T::UInt, .proto = kFrame, .read = frame_length},
    {.name = "frame.cap_len", .type = T::UInt, .proto = kFrame, .read = frame_captured},
    {.name = "frame.time_relative", .type = T::Time, .proto = kFrame, .read = frame_relative},
    {.name = "frame.time_delta", .type = T::Time, .proto = kFrame, .read = frame_delta},
    {.name = "frame.time_epoch", .type = T::Time, .proto = kFrame, .read = frame_epoch},
    // nDPI's name for the frame's conversation: what tshark does not know.
    {.name = "ndpi.app", .type = T::String, .proto = kFrame, .read = frame_application},

    // Ethernet
    {.name = "eth.dst", .type = T::Ether, .proto = P::Ethernet, .offset = 0, .width = 6},
    {.name = "eth.src", .type = T::Ether, .proto = P::Ethernet, .offset = 6, .width = 6},
    {.name = "eth.addr", .type = T::Ether, .proto = P::Ethernet, .offset = 0, .width = 6, .second = 6},
    {.name = "eth.type", .type = T::UInt, .proto = P::Ethernet, .offset = 12, .width = 2, .when = ethernet_ii},
    {.name = "eth.len", .type = T::UInt, .proto = P::Ethernet, .offset = 12, .width = 2, .when = ethernet_802_3},
    {.name = "llc.dsap", .type = T::UInt, .proto = P::Llc, .offset = 0, .width = 1},
    {.name = "llc.ssap", .type = T::UInt, .proto = P::Llc, .offset = 1, .width = 1},
    {.name = "llc.oui", .type = T::UInt, .proto = P::Llc, .offset = 3, .width = 3, .when = snap},
    {.name = "llc.pid", .type = T::UInt, .proto = P::Llc, .offset = 6, .width = 2, .when = snap_ethertype},
    {.name = "sll.pkttype", .type = T::UInt, .proto = P::LinuxCooked, .read = sll_packet_type,
     .also = P::LinuxCookedV2},
    {.name = "sll.hatype", .type = T::UInt, .proto = P::LinuxCooked, .read = sll_hardware_type,
     .also = P::LinuxCookedV2},
    {.name = "sll.etype", .type = T::UInt, .proto = P::LinuxCooked, .read = sll_ethertype,
     .also = P::LinuxCookedV2},

    // VLAN tags: 802.1Q customer tags, and 802.1ad service tags
    {.name = "vlan.priority", .type = T::UInt, .proto = P::Vlan, .offset = 0, .width = 2, .mask = 0xE000,
     .when = customer_tag},
    {.name = "vlan.dei", .type = T::Bool, .proto = P::Vlan, .offset = 0, .width = 2, .mask = 0x1000,
     .when = customer_tag},
    {.name = "vlan.id", .type = T::UInt, .proto = P::Vlan, .offset = 0, .width = 2, .mask = 0x0FFF,
     .when = customer_tag},
    {.name = "vlan.etype", .type = T::UInt, .proto = P::Vlan, .offset = 2, .width = 2,
     .when = [](const At& a) { return customer_tag(a) && tag_ethertype(a); }},
    {.name = "vlan.len", .type = T::UInt, .proto = P::Vlan, .offset = 2, .width = 2,
     .when = [](const At& a) { return customer_tag(a) && tag_length(a); }},
    {.name = "ieee8021ad.priority", .type = T::UInt, .proto = P::Vlan, .offset = 0, .width = 2,
     .mask = 0xE000, .when = service_tag},
    {.name = "ieee8021ad.dei", .type = T::UInt, .proto = P::Vlan, .offset = 0, .width = 2, .mask = 0x1000,
     .when = service_tag},
    {.name = "ieee8021ad.id", .type = T::UInt, .proto = P::Vlan, .offset = 0, .width = 2, .mask = 0x0FFF,
     .when = service_tag},

    // ARP
    {.name = "arp.hw.type", .type = T::UInt, .proto = P::Arp, .offset = 0, .width = 2},
    {.name = "arp.proto.type", .type = T::UInt, .proto = P::Arp, .offset = 2, .width = 2},
    {.name = "arp.hw.size", .type = T::UInt, .proto = P::Arp, .offset = 4, .width = 1, .when = arp_plain},
    {.name = "arp.proto.size", .type = T::UInt, .proto = P::Arp, .offset = 5, .width = 1, .when = arp_plain},
    {.name = "arp.opcode", .type = T::UInt, .proto = P::Arp, .offset = 6, .width = 2},
    {.name = "arp.src.hw_mac", .type = T::Ether, .proto = P::Arp, .read = arp_src_mac},
    {.name = "arp.src.proto_ipv4", .type = T::IPv4, .proto = P::Arp, .read = arp_src_ip},
    {.name = "arp.dst.hw_mac", .type = T::Ether, .proto = P::Arp, .read = arp_dst_mac},
    {.name = "arp.dst.proto_ipv4", .type = T::IPv4, .proto = P::Arp, .read = arp_dst_ip},

    // IPv4
    {.name = "ip.version", .type = T::UInt, .proto = P::IPv4, .read = ipv4_version},
    {.name = "ip.hdr_len", .type = T::UInt, .proto = P::IPv4, .read = ipv4_header_length},
    {.name = "ip.dsfield", .type = T::UInt, .proto = P::IPv4, .offset = 1, .width = 1, .when = ipv4_header},
    {.name = "ip.dsfield.dscp", .type = T::UInt, .proto = P::IPv4, .offset = 1, .width = 1, .mask = 0xFC,
     .when = ipv4_header},
    {.name = "ip.dsfield.ecn", .type = T::UInt, .proto = P::IPv4, .offset = 1, .width = 1, .mask = 0x03,
     .when = ipv4_header},
    {.name = "ip.len", .type = T::UInt, .proto = P::IPv4, .read = ipv4_total_length},
    {.name = "ip.id", .type = T::UInt, .proto = P::IPv4, .offset = 4, .width = 2, .when = ipv4_header},
    {.name = "ip.flags", .type = T::UInt, .proto = P::IPv4, .offset = 6, .width = 1, .mask = 0xE0,
     .when = ipv4_header},
    {.name = "ip.flags.rb", .type = T::Bool, .proto = P::IPv4, .offset = 6, .width = 1, .mask = 0x80,
     .when = ipv4_header},
    {.name = "ip.flags.df", .type = T::Bool, .proto = P::IPv4, .offset = 6, .width = 1, .mask = 0x40,
     .when = ipv4_header},
    {.name = "ip.flags.mf", .type = T::Bool, .proto = P::IPv4, .offset = 6, .width = 1, .mask = 0x20,
     .when = ipv4_header},
    {.name = "ip.frag_offset", .type = T::UInt, .proto = P::IPv4, .offset = 6, .width = 2, .mask = 0x1FFF,
     .when = ipv4_header},
    {.name = "ip.ttl", .type = T::UInt, .proto = P::IPv4, .offset = 8, .width = 1, .when = ipv4_header},
    {.name = "ip.proto", .type = T::UInt, .proto = P::IPv4, .offset = 9, .width = 1, .when = ipv4_header},
    {.name = "ip.checksum", .type = T::UInt, .proto = P::IPv4, .offset = 10, .width = 2, .when = ipv4_header},
    {.name = "ip.src", .type = T::IPv4, .proto = P::IPv4, .offset = 12, .width = 4, .when = ipv4_header},
    {.name = "ip.dst", .type = T::IPv4, .proto = P::IPv4, .offset = 16, .width = 4, .when = ipv4_header},
    {.name = "ip.addr", .type = T::IPv4, .proto = P::IPv4, .offset = 12, .width = 4, .second = 16,
     .when = ipv4_header},
    {.name = "ip.opt.type", .type = T::UInt, .proto = P::IPv4, .read = ipv4_option_type},

    // IPv6 and its extension headers
    {.name = "ipv6.version", .type = T::UInt, .proto = P::IPv6, .offset = 0, .width = 1, .mask = 0xF0},
    {.name = "ipv6.tclass", .type = T::UInt, .proto = P::IPv6, .offset = 0, .width = 4, .mask = 0x0FF00000,
     .when = ipv6_header},
    {.name = "ipv6.tclass.dscp", .type = T::UInt, .proto = P::IPv6, .offset = 0, .width = 4,
     .mask = 0x0FC00000, .when = ipv6_header},
    {.name = "ipv6.tclass.ecn", .type = T::UInt, .proto = P::IPv6, .offset = 0, .width = 4,
     .mask = 0x00300000, .when = ipv6_header},
    {.name = "ipv6.flow", .type = T::UInt, .proto = P::IPv6, .offset = 0, .width = 4, .mask = 0x000FFFFF,
     .when = ipv6_header},
    {.name = "ipv6.plen", .type = T::UInt, .proto = P::IPv6, .offset = 4, .width = 2, .when = ipv6_header},
    {.name = "ipv6.nxt", .type = T::UInt, .proto = P::IPv6, .offset = 6, .width = 1, .when = ipv6_header},
    {.name = "ipv6.hlim", .type = T::UInt, .proto = P::IPv6, .offset = 7, .width = 1, .when = ipv6_header},
    {.name = "ipv6.src", .type = T::IPv6, .proto = P::IPv6, .offset = 8, .width = 16, .when = ipv6_header},
    {.name = "ipv6.dst", .type = T::IPv6, .proto = P::IPv6, .offset = 24, .width = 16, .when = ipv6_header},
    {.name = "ipv6.addr", .type = T::IPv6, .proto = P::IPv6, .offset = 8, .width = 16, .second = 24,
     .when = ipv6_header},
    {.name = "ipv6.routing.type", .type = T::UInt, .proto = P::IPv6Routing, .offset = 2, .width = 1},
    {.name = "ipv6.routing.nxt", .type = T::UInt, .proto = P::IPv6Routing, .offset = 0, .width = 1},
    {.name = "ipv6.hopopts.nxt", .type = T::UInt, .proto = P::IPv6HopByHop, .offset = 0, .width = 1},
    {.name = "ipv6.dstopts.nxt", .type = T::UInt, .proto = P::IPv6DestinationOptions, .offset = 0,
     .width = 1},
    {.name = "ipv6.routing.segleft", .type = T::UInt, .proto = P::IPv6Routing, .offset = 3, .width = 1},
    {.name = "ipv6.fraghdr.nxt", .type = T::UInt, .proto = P::IPv6Fragment, .offset = 0, .width = 1},
    {.name = "ipv6.fraghdr.offset", .type = T::UInt, .proto = P::IPv6Fragment, .offset = 2, .width = 2,
     .mask = 0xFFF8},
    {.name = "ipv6.fraghdr.more", .type = T::Bool, .proto = P::IPv6Fragment, .offset = 2, .width = 2,
     .mask = 0x0001},
    {.name = "ipv6.fraghdr.ident", .type = T::UInt, .proto = P::IPv6Fragment, .offset = 4, .width = 4},
    {.name = "ah.spi", .type = T::UInt, .proto = P::Authentication, .offset = 4, .width = 4},
    {.name = "ah.sequence", .type = T::UInt, .proto = P::Authentication, .offset = 8, .width = 4},

    // GRE
    {.name = "gre.proto", .type = T::UInt, .proto = P::Gre, .offset = 2, .width = 2},
    {.name = "gre.key", .type = T::UInt, .proto = P::Gre, .read = gre_key_value},

    // TCP
    {.name = "tcp.srcport", .type = T::UInt, .proto = P::Tcp, .offset = 0, .width = 2},
    {.name = "tcp.dstport", .type = T::UInt, .proto = P::Tcp, .offset = 2, .width = 2},
    {.name = "tcp.port", .type = T::UInt, .proto = P::Tcp, .offset = 0, .width = 2, .second = 2},
    // A frame-level field: a reassembled datagram's TCP is numbered in the
    // frame that makes it whole, where the dissector's walk has no TCP layer.
    {.name = "tcp.stream", .type = T::UInt, .proto = kFrame, .read = tcp_stream, .streams = true},
    // Sequence numbers as sent: tshark's relative numbers need the stream's first segment.
    {.name = "tcp.seq", .type = T::UInt, .proto = P::Tcp, .offset = 4, .width = 4},
    {.name = "tcp.seq_raw", .type = T::UInt, .proto = P::Tcp, .offset = 4, .width = 4},
    {.name = "tcp.ack", .type = T::UInt, .proto = P::Tcp, .offset = 8, .width = 4, .when = tcp_header},
    {.name = "tcp.ack_raw", .type = T::UInt, .proto = P::Tcp, .offset = 8, .width = 4, .when = tcp_header},
    {.name = "tcp.hdr_len", .type = T::UInt, .proto = P::Tcp, .read = tcp_header_length},
    {.name = "tcp.len", .type = T::UInt, .proto = P::Tcp, .read = tcp_length},
    {.name = "tcp.flags", .type = T::UInt, .proto = P::Tcp, .offset = 12, .width = 2, .mask = 0x0FFF,
     .when = tcp_header},
    {.name = "tcp.flags.res", .type = T::Bool, .proto = P::Tcp, .offset = 12, .width = 2, .mask = 0x0E00,
     .when = tcp_header},
    {.name = "tcp.flags.ae", .type = T::Bool, .proto = P::Tcp, .offset = 12, .width = 2, .mask = 0x0100,
     .when = tcp_header},
    {.name = "tcp.flags.cwr", .type = T::Bool, .proto = P::Tcp, .offset = 13, .width = 1, .mask = 0x80,
     .when = tcp_header},
    {.name = "tcp.flags.ece", .type = T::Bool, .proto = P::Tcp, .offset = 13, .width = 1, .mask = 0x40,
     .when = tcp_header},
    {.name = "tcp.flags.urg", .type = T::Bool, .proto = P::Tcp, .offset = 13, .width = 1, .mask = 0x20,
     .when = tcp_header},
    {.name = "tcp.flags.ack", .type = T::Bool, .proto = P::Tcp, .offset = 13, .width = 1, .mask = 0x10,
     .when = tcp_header},
    {.name = "tcp.flags.push", .type = T::Bool, .proto = P::Tcp, .offset = 13, .width = 1, .mask = 0x08,
     .when = tcp_header},
    {.name = "tcp.flags.reset", .type = T::Bool, .proto = P::Tcp, .offset = 13, .width = 1, .mask = 0x04,
     .when = tcp_header},
    {.name = "tcp.flags.syn", .type = T::Bool, .proto = P::Tcp, .offset = 13, .width = 1, .mask = 0x02,
     .when = tcp_header},
    {.name = "tcp.flags.fin", .type = T::Bool, .proto = P::Tcp, .offset = 13, .width = 1, .mask = 0x01,
     .when = tcp_header},
    // The window as sent: tshark scales it once it has seen the handshake.
    {.name = "tcp.window_size_value", .type = T::UInt, .proto = P::Tcp, .offset = 14, .width = 2,
     .when = tcp_header},
    {.name = "tcp.window_size", .type = T::UInt, .proto = P::Tcp, .offset = 14, .width = 2,
     .when = tcp_header},
    {.name = "tcp.checksum", .type = T::UInt, .proto = P::Tcp, .offset = 16, .width = 2, .when = tcp_header},
    {.name = "tcp.urgent_pointer", .type = T::UInt, .proto = P::Tcp, .offset = 18, .width = 2,
     .when = tcp_header},
    {.name = "tcp.payload", .type = T::Bytes, .proto = P::Tcp, .read = tcp_payload},
    {.name = "tcp.option_kind", .type = T::UInt, .proto = P::Tcp, .read = tcp_option_kind},
    {.name = "tcp.options.mss_val", .type = T::UInt, .proto = P::Tcp, .read = tcp_mss},
    {.name = "tcp.options.wscale.shift", .type = T::UInt, .proto = P::Tcp, .read = tcp_window_scale},
    {.name = "tcp.options.timestamp.tsval", .type = T::UInt, .proto = P::Tcp, .read = tcp_timestamp_value},

    // UDP
    {.name = "udp.srcport", .type = T::UInt, .proto = P::Udp, .offset = 0, .width = 2},
    {.name = "udp.dstport", .type = T::UInt, .proto = P::Udp, .offset = 2, .width = 2},
    {.name = "udp.port", .type = T::UInt, .proto = P::Udp, .offset = 0, .width = 2, .second = 2},
    {.name = "udp.length", .type = T::UInt, .proto = P::Udp, .offset = 4, .width = 2},
    {.name = "udp.checksum", .type = T::UInt, .proto = P::Udp, .offset = 6, .width = 2},
    {.name = "udp.payload", .type = T::Bytes, .proto = P::Udp, .read = udp_payload},
    {.name = "udp.stream", .type = T::UInt, .proto = kFrame, .read = udp_stream, .streams = true},

    // ICMP
    {.name = "icmp.type", .type = T::UInt, .proto = P::Icmp, .offset = 0, .width = 1},
    {.name = "icmp.code", .type = T::UInt, .proto = P::Icmp, .offset = 1, .width = 1},
    {.name = "icmp.checksum", .type = T::UInt, .proto = P::Icmp, .offset = 2, .width = 2},
    {.name = "icmp.ident", .type = T::UInt, .proto = P::Icmp, .offset = 4, .width = 2, .when = icmp_echo},
    {.name = "icmp.seq", .type = T::UInt, .proto = P::Icmp, .offset = 6, .width = 2, .when = icmp_echo},
    {.name = "icmp.mtu", .type = T::UInt, .proto = P::Icmp, .offset = 6, .width = 2,
     .when = icmp_fragmentation_needed},
    {.name = "icmp.redir_gw", .type = T::IPv4, .proto = P::Icmp, .offset = 4, .width = 4,
     .when = icmp_redirect},

    // ICMPv6
    {.name = "icmpv6.type", .type = T::UInt, .proto = P::Icmpv6, .offset = 0, .width = 1},
    {.name = "icmpv6.code", .type = T::UInt, .proto = P::Icmpv6, .offset = 1, .width = 1},
    {.name = "icmpv6.checksum", .type = T::UInt, .proto = P::Icmpv6, .offset = 2, .width = 2},
    {.name = "icmpv6.echo.identifier", .type = T::UInt, .proto = P::Icmpv6, .offset = 4, .width = 2,
     .when = icmpv6_echo},
    {.name = "icmpv6.echo.sequence_number", .type = T::UInt, .proto = P::Icmpv6, .offset = 6, .width = 2,
     .when = icmpv6_echo},
    {.name = "icmpv6.mtu", .type = T::UInt, .proto = P::Icmpv6, .offset = 4, .width = 4,
     .when = icmpv6_too_big},
    {.name = "icmpv6.nd.ns.target_address", .type = T::IPv6, .proto = P::Icmpv6, .offset = 8, .width = 16,
     .when = icmpv6_solicitation},
    {.name = "icmpv6.nd.na.target_address", .type = T::IPv6, .proto = P::Icmpv6, .offset = 8, .width = 16,
     .when = icmpv6_advertisement},

    // IGMP
    {.name = "igmp.type", .type = T::UInt, .proto = P::Igmp, .offset = 0, .width = 1, .when = igmp_message},
    {.name = "igmp.maddr", .type = T::IPv4, .proto = P::Igmp, .offset = 4, .width = 4, .when = igmp_group},

    // Tunnels
    {.name = "vxlan.flags", .type = T::UInt, .proto = P::Vxlan, .offset = 0, .width = 2},
    {.name = "vxlan.vni", .type = T::UInt, .proto = P::Vxlan, .offset = 4, .width = 3},
    {.name = "geneve.version", .type = T::UInt, .proto = P::Geneve, .offset = 0, .width = 1, .mask = 0xC0},
    {.name = "geneve.proto_type", .type = T::UInt, .proto = P::Geneve, .offset = 2, .width = 2},
    {.name = "geneve.vni", .type = T::UInt, .proto = P::Geneve, .offset = 4, .width = 3},
    {.name = "geneve.options", .type = T::Bytes, .proto = P::Geneve, .read = geneve_options},

    // DNS and mDNS
    {.name = "dns.id", .type = T::UInt, .proto = P::Dns, .read = dns_id},
    {.name = "dns.flags", .type = T::UInt, .proto = P::Dns, .read = dns_flags},
    {.name = "dns.flags.response", .type = T::Bool, .proto = P::Dns, .read = dns_flag_response},
    {.name = "dns.flags.opcode", .type = T::UInt, .proto = P::Dns, .read = dns_flag_opcode},
    {.name = "dns.flags.authoritative", .type = T::Bool, .proto = P::Dns, .read = dns_flag_authoritative},
    {.name = "dns.flags.truncated", .type = T::Bool, .proto = P::Dns, .read = dns_flag_truncated},
    {.name = "dns.flags.recdesired", .type = T::Bool, .proto = P::Dns, .read = dns_flag_recursion_desired},
    {.name = "dns.flags.recavail", .type = T::Bool, .proto = P::Dns, .read = dns_flag_recursion_available},
    {.name = "dns.flags.rcode", .type = T::UInt, .proto = P::Dns, .read = dns_flag_rcode},
    {.name = "dns.count.queries", .type = T::UInt, .proto = P::Dns, .read = dns_count_queries},
    {.name = "dns.count.answers", .type = T::UInt, .proto = P::Dns, .read = dns_count_answers},
    {.name = "dns.count.auth_rr", .type = T::UInt, .proto = P::Dns, .read = dns_count_authority},
    {.name = "dns.count.add_rr", .type = T::UInt, .proto = P::Dns, .read = dns_count_additional},
    {.name = "dns.qry.name", .type = T::String, .proto = P::Dns, .read = dns_query_name},
    {.name = "dns.qry.type", .type = T::UInt, .proto = P::Dns, .read = dns_query_type},
    {.name = "dns.qry.class", .type = T::UInt, .proto = P::Dns, .read = dns_query_class},
    {.name = "dns.resp.name", .type = T::String, .proto = P::Dns, .read = dns_response_name},
    {.name = "dns.resp.type", .type = T::UInt, .proto = P::Dns, .read = dns_response_type},
    {.name = "dns.resp.class", .type = T::UInt, .proto = P::Dns, .read = dns_response_class},
    {.name = "dns.resp.ttl", .type = T::UInt, .proto = P::Dns, .read = dns_response_ttl},
    {.name = "dns.a", .type = T::IPv4, .proto = P::Dns, .read = dns_a},
    {.name = "dns.aaaa", .type = T::IPv6, .proto = P::Dns, .read = dns_aaaa},
    {.name = "dns.cname", .type = T::String, .proto = P::Dns, .read = dns_cname},
    {.name = "dns.ns", .type = T::String, .proto = P::Dns, .read = dns_ns},
    {.name = "dns.ptr.domain_name", .type = T::String, .proto = P::Dns, .read = dns_ptr},

    // DHCP
    {.name = "dhcp.type", .type = T::UInt, .proto = P::Dhcp, .offset = 0, .width = 1, .when = dhcp_fixed},
    {.name = "dhcp.hw.type", .type = T::UInt, .proto = P::Dhcp, .offset = 1, .width = 1, .when = dhcp_fixed},
    {.name = "dhcp.hw.len", .type = T::UInt, .proto = P::Dhcp, .offset = 2, .width = 1, .when = dhcp_fixed},
    {.name = "dhcp.id", .type = T::UInt, .proto = P::Dhcp, .offset = 4, .width = 4, .when = dhcp_fixed},
    {.name = "dhcp.ip.client", .type = T::IPv4, .proto = P::Dhcp, .offset = 12, .width = 4, .when = dhcp_fixed},
    {.name = "dhcp.ip.your", .type = T::IPv4, .proto = P::Dhcp, .offset = 16, .width = 4, .when = dhcp_fixed},
    {.name = "dhcp.ip.server", .type = T::IPv4, .proto = P::Dhcp, .offset = 20, .width = 4, .when = dhcp_fixed},
    {.name = "dhcp.ip.relay", .type = T::IPv4, .proto = P::Dhcp, .offset = 24, .width = 4, .when = dhcp_fixed},
    {.name = "dhcp.hw.mac_addr", .type = T::Ether, .proto = P::Dhcp, .offset = 28, .width = 6, .when = dhcp_mac},
    {.name = "dhcp.option.dhcp", .type = T::UInt, .proto = P::Dhcp, .read = dhcp_message_type},
    {.name = "dhcp.option.hostname", .type = T::String, .proto = P::Dhcp, .read = dhcp_host_name},
    {.name = "dhcp.option.requested_ip_address", .type = T::IPv4, .proto = P::Dhcp,
     .read = dhcp_requested_address},
    {.name = "dhcp.option.dhcp_server_id", .type = T::IPv4, .proto = P::Dhcp, .read = dhcp_server_identifier},

    // NTP
    {.name = "ntp.flags.li", .type = T::UInt, .proto = P::Ntp, .offset = 0, .width = 1, .mask = 0xC0},
    {.name = "ntp.flags.vn", .type = T::UInt, .proto = P::Ntp, .offset = 0, .width = 1, .mask = 0x38},
    {.name = "ntp.flags.mode", .type = T::UInt, .proto = P::Ntp, .offset = 0, .width = 1, .mask = 0x07},
    {.name = "ntp.stratum", .type = T::UInt, .proto = P::Ntp, .offset = 1, .width = 1},

    // HTTP
    {.name = "http.request", .type = T::Bool, .proto = P::Http, .read = http_request},
    {.name = "http.response", .type = T::Bool, .proto = P::Http, .read = http_response},
    {.name = "http.request.method", .type = T::String, .proto = P::Http, .read = http_method},
    {.name = "http.request.uri", .type = T::String, .proto = P::Http, .read = http_uri},
    {.name = "http.request.version", .type = T::String, .proto = P::Http, .read = http_request_version},
    {.name = "http.response.version", .type = T::String, .proto = P::Http, .read = http_response_version},
    {.name = "http.response.code", .type = T::UInt, .proto = P::Http, .read = http_code},
    {.name = "http.response.phrase", .type = T::String, .proto = P::Http, .read = http_phrase},
    {.name = "http.host", .type = T::String, .proto = P::Http, .read = http_host},
    {.name = "http.user_agent", .type = T::String, .proto = P::Http, .read = http_user_agent},
    {.name = "http.content_type", .type = T::String, .proto = P::Http, .read = http_content_type},
    {.name = "http.content_length", .type = T::UInt, .proto = P::Http, .read = http_content_length},
    {.name = "http.server", .type = T::String, .proto = P::Http, .read = http_server},
    {.name = "http.referer", .type = T::String, .proto = P::Http, .read = http_referer},
    {.name = "http.location", .type = T::String, .proto = P::Http, .read = http_location},

    // TLS
    {.name = "tls.record.content_type", .type = T::UInt, .proto = P::Tls, .read = tls_content_type},
    {.name = "tls.record.version", .type = T::UInt, .proto = P::Tls, .read = tls_record_version},
    {.name = "tls.record.length", .type = T::UInt, .proto = P::Tls, .read = tls_record_length},
    {.name = "tls.handshake.type", .type = T::UInt, .proto = P::Tls, .read = tls_handshake_type},
    {.name = "tls.handshake.version", .type = T::UInt, .proto = P::Tls, .read = tls_handshake_version},
    {.name = "tls.handshake.ciphersuite", .type = T::UInt, .proto = P::Tls, .read = tls_cipher_suite},
    {.name = "tls.handshake.extensions_server_name", .type = T::String, .proto = P::Tls,
     .read = tls_server_name},
    {.name = "tls.handshake.extensions_alpn_str", .type = T::String, .proto = P::Tls, .read = tls_alpn},
};
// clang-format on

constexpr std::size_t kFieldCount = sizeof kFields / sizeof kFields[0];

// Built on the first call, once even with several threads. The keys view the names in kFields,
// which last as long as the program. An id is the row's place in the table, so it changes when a
// row is put in before it and is no value to store between builds. Of two rows with one name, the
// first would be found.
const std::unordered_map<std::string_view, FieldId>& field_index() {
    static const auto index = [] {
        std::unordered_map<std::string_view, FieldId> map;
        for (std::size_t i = 0; i < kFieldCount; ++i) map.emplace(kFields[i].name, FieldId(i));
        return map;
    }();
    return index;
}

bool is_error_quote(const Layer& l, const ByteReader& f) {
    // The quoted packet starts at byte 8, so the message's own header has to be whole before there
    // is anything to walk.
    if (l.truncated() || l.end < l.offset + 8) return false;
    const std::uint8_t type = f.u8(l.offset);
    // Destination unreachable, source quench, redirect, time exceeded and parameter problem: the
    // ICMP types that carry a quote. Echo and the others hold data of their own. ICMPv6 has its
    // errors in types 1 to 4.
    if (l.proto == Proto::Icmp) return type == 3 || type == 4 || type == 5 || type == 11 || type == 12;
    if (l.proto == Proto::Icmpv6) return type >= 1 && type <= 4;
    return false;
}

}  // namespace

// The name has to match in full and in case; one that is not in the table gives nullopt.
std::optional<FieldInfo> find_field(std::string_view name) {
    const auto& index = field_index();
    const auto found = index.find(name);
    if (found == index.end()) return std::nullopt;
    const FieldRow& row = kFields[found->second];
    // The stream numbers are made from the bytes of every frame.
    const bool reads_bytes = row.proto != kFrame || row.type == FieldType::Protocol || row.streams;
    // reads_bytes is false for frame rows such as frame.number or ndpi.app; it is true for "frame"
    // itself, whose value is the bytes, for tcp.stream and udp.stream, and for each field of a
    // layer.
    return FieldInfo{found->second, row.type, reads_bytes, row.streams};
}

// An id outside the table gives an empty name, not null.
const char* field_name(FieldId id) { return id < kFieldCount ? kFields[id].name : ""; }
std::size_t field_count() { return kFieldCount; }

void FrameFields::walk() {
    // read() calls this when it first meets a field that belongs to a layer, and the flag keeps it
    // from doing so again. A filter on frame.len or frame.number alone costs no walk.
    walked_ = true;
    const ByteReader f(frame_.data, frame_.captured_length);
    dissect::walk_frame(frame_.link_type, f, frame_.wire_length, layers_);
    // Quotes are looked for in the frame's own layers; the ones inside a quote are not followed.
    // At most kMaxQuotes are kept, and a further one gives no values.
    for (int i = 0; i < layers_.count && quote_count_ < kMaxQuotes; ++i) {
        const Layer& l = layers_.items[std::size_t(i)];
        if (!is_error_quote(l, f)) continue;
        // As the dump walks it: the quote is cut short by design, so only its
        // own headers say how long the quoted datagram was.
        dissect::walk_from(l.proto == Proto::Icmp ? Proto::IPv4 : Proto::IPv6, f, l.offset + 8, l.end, l.end,
                           0xFFFFFFFFu, quotes_[quote_count_++]);
    }
}

bool FrameFields::read(FieldId field, ValueSink& sink) {
    // True means that the sink has enough, false that the values ran out, which is also the answer
    // for an id outside the table.
    if (field >= kFieldCount) return false;
    const FieldRow& row = kFields[field];
    Emit emit(sink);
    const ByteReader f(frame_.data, frame_.captured_length);
    if (row.proto == kFrame) {
        // Frame readers need an At like the others but no layer, so they share one empty list.
        static const LayerList kNoLayers{};
        const LayerList& none = kNoLayers;
        At at{f, none, 0, frame_, scratch_};
        row.read(at, emit);
        return emit.done();
    }
    if (!walked_) walk();
    const auto read_list = [&](const LayerList& list) {
        // Values come from the outermost layer inwards, and each layer of the protocol counts: an
        // IPv4 packet in another gives ip.src twice, the outer one first.
        for (int i = 0; i < list.count && !emit.done(); ++i) {
            const Proto proto = list.items[std::size_t(i)].proto;
            // Without the test for None, a layer whose protocol is None would match each row that
            // has no second protocol.
            if (proto != row.proto && (row.also == Proto::None || proto != row.also)) continue;
            const At at{f, list, i, frame_, scratch_};
            if (row.when && !row.when(at)) continue;
            if (row.read)
                row.read(at, emit);
            else
                read_fixed(row, at, emit);
        }
    };
    read_list(layers_);
    // Quoted packets come last and count like the frame's own, so ip.src also finds an ICMP error
    // by the source of the packet it quotes.
    for (int q = 0; q < quote_count_ && !emit.done(); ++q) read_list(quotes_[q]);
    return emit.done();
}

}  // namespace kestrune::display_filter
