#include "dissect/dissected_frame.h"

#include "dissect/arp.h"
#include "dissect/layer_dump.h"
#include "dissect/protocol_table.h"

#include <cstring>
#include <string>

namespace kestrune {
namespace {

using dissect::Layer;
using dissect::Proto;

int kind_index(LayerKind kind) { return static_cast<int>(kind); }

// The frame-level kind a protocol counts as, or -1.
int kind_of(Proto proto) {
    const auto& kind = dissect::protocol_row(proto).kind;
    return kind ? kind_index(*kind) : -1;
}

}  // namespace

DissectedFrame::DissectedFrame(int link_type, const unsigned char* data,
                               std::size_t captured_length, qint64 wire_length)
    : link_type_(link_type),
      data_(data),
      captured_length_(data ? captured_length : 0),
      wire_length_(wire_length) {
    outermost_.fill(-1);
    dissect::walk_frame(link_type_, dissect::ByteReader(data_, captured_length_), DissectedFrame::length(),
                       layers_);
    // Every layer the walk found is present, cut short or not (see the walk
    // for what present means); a field read then asks whether its bytes were
    // captured.
    for (int i = 0; i < layers_.count; ++i) {
        const Layer& layer = layers_.items[std::size_t(i)];
        const int kind = kind_of(layer.proto);
        if (kind >= 0 && outermost_[std::size_t(kind)] < 0) outermost_[std::size_t(kind)] = std::int8_t(i);
    }
}

const dissect::Layer* DissectedFrame::outermost(LayerKind kind) const {
    // LayerKind::Count (or a value cast from outside the enum) is no kind.
    const auto slot = std::size_t(kind_index(kind));
    if (slot >= outermost_.size()) return nullptr;
    const int index = outermost_[slot];
    return index < 0 ? nullptr : &layers_.items[std::size_t(index)];
}

const dissect::Layer& DissectedFrame::readable(LayerKind kind, const char* name, const char* fields) const {
    const Layer* layer = outermost(kind);
    if (!layer) throw FrameError(std::string("frame has no ") + name + " layer");
    if (layer->readable()) return *layer;
    // Present but unreadable: cut short before its fields, or not a header
    // of its kind at all (an IPv4 header whose version is not 4, say).
    std::string why = std::string(name) + (layer->flags & dissect::kLayerMalformed ? " header malformed: "
                                                                                   : " header cut short: ");
    why += fields;
    if (layer->flags & dissect::kLayerMalformed) {
        why += " not readable";
    } else {
        why += " not captured (" + std::to_string(layer->captured_header()) + " of " +
               std::to_string(layer->header_length) + " header bytes)";
    }
    throw FrameError(why);
}

qint64 DissectedFrame::length() const {
    // A frame is never shorter on the wire than what was captured of it; a
    // file that claims so is mistaken, and the captured length is the truth.
    return wire_length_ < qint64(captured_length_) ? qint64(captured_length_) : wire_length_;
}

bool DissectedFrame::has_layer(LayerKind kind) const { return outermost(kind) != nullptr; }

MacPair DissectedFrame::ethernet_addresses() const {
    const Layer& l = readable(LayerKind::Ethernet, "Ethernet", "addresses");
    MacPair pair;
    std::memcpy(pair.source.data(), data_ + l.offset + 6, 6);
    std::memcpy(pair.destination.data(), data_ + l.offset, 6);
    return pair;
}

AddressPair DissectedFrame::ipv4_addresses() const {
    const Layer& l = readable(LayerKind::IPv4, "IPv4", "addresses");
    return {NetAddress::ipv4(data_ + l.offset + 12), NetAddress::ipv4(data_ + l.offset + 16)};
}

AddressPair DissectedFrame::ipv6_addresses() const {
    const Layer& l = readable(LayerKind::IPv6, "IPv6", "addresses");
    return {NetAddress::ipv6(data_ + l.offset + 8), NetAddress::ipv6(data_ + l.offset + 24)};
}

AddressPair DissectedFrame::arp_protocol_addresses() const {
    const Layer& l = readable(LayerKind::ARP, "ARP", "protocol addresses");
    const dissect::ByteReader frame(data_, captured_length_);
    const dissect::ArpLayout a = dissect::arp_layout(frame, l.offset);
    if (a.atm) throw FrameError(std::string("ATM ARP addresses are not decoded"));
    const std::uint8_t* sender = frame.bytes(a.sender_protocol, a.protocol_length);
    const std::uint8_t* target = frame.bytes(a.target_protocol, a.protocol_length);
    if (!sender || !target || a.protocol_length == 0)
        throw FrameError(std::string("ARP message carries no protocol addresses"));
    return {NetAddress::of_length(sender, a.protocol_length), NetAddress::of_length(target, a.protocol_length)};
}

PortPair DissectedFrame::tcp_ports() const {
    const Layer& l = readable(LayerKind::TCP, "TCP", "ports");
    const dissect::ByteReader frame(data_, captured_length_);
    return {frame.be16(l.offset), frame.be16(l.offset + 2)};
}

PortPair DissectedFrame::udp_ports() const {
    const Layer& l = readable(LayerKind::UDP, "UDP", "ports");
    const dissect::ByteReader frame(data_, captured_length_);
    return {frame.be16(l.offset), frame.be16(l.offset + 2)};
}

IcmpFields DissectedFrame::icmp_fields() const {
    const Layer& l = readable(LayerKind::ICMP, "ICMP", "type and code");
    const dissect::ByteReader frame(data_, captured_length_);
    return {frame.u8(l.offset), frame.u8(l.offset + 1)};
}

QByteArray DissectedFrame::bytes() const {
    if (!data_ || captured_length_ == 0) return {};
    return QByteArray(reinterpret_cast<const char*>(data_), qsizetype(captured_length_));
}

QString DissectedFrame::layer_dump() const {
    // One buffer per thread, kept between frames: the capture worker makes a
    // dump for every frame, and this spares it an allocation each time.
    thread_local dissect::DumpBuffer text;
    dissect::layer_dump_text(link_type_, dissect::ByteReader(data_, captured_length_), layers_,
                             length(), text);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

namespace {

QString layer_dump_of(int link_type, const QByteArray& bytes, qint64 wire_length) {
    return DissectedFrame(link_type, reinterpret_cast<const unsigned char*>(bytes.constData()),
                          std::size_t(bytes.size()), wire_length)
        .layer_dump();
}

}  // namespace

LayerDumpSource DissectedFrame::layer_dump_source() const {
    // bytes() is the captured bytes, so the same dissection of them gives
    // the same dump.
    return {&layer_dump_of, link_type_, wire_length_};
}

}  // namespace kestrune
