#pragma once
// One captured frame as the protocol dissector presents it.
#include "dissect/layer_list.h"
#include "records/captured_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrune {

class DissectedFrame final : public CapturedFrame {
public:
    // `link_type` is the capture's DLT_ value. `data` is not copied and must
    // stay valid for the object's life; no read goes past `captured_length`.
    DissectedFrame(int link_type, const unsigned char* data, std::size_t captured_length,
                   qint64 wire_length);

    qint64 length() const override;
    bool has_layer(LayerKind kind) const override;
    MacPair ethernet_addresses() const override;
    AddressPair ipv4_addresses() const override;
    AddressPair ipv6_addresses() const override;
    AddressPair arp_protocol_addresses() const override;
    PortPair tcp_ports() const override;
    PortPair udp_ports() const override;
    IcmpFields icmp_fields() const override;
    QByteArray bytes() const override;
    QString layer_dump() const override;
    LayerDumpSource layer_dump_source() const override;
    // A frame as captured carries no time of its own; a file's reader wraps
    // it with the file's (records/stamped_frame.h).
    std::optional<CaptureTime> capture_time() const override { return std::nullopt; }

private:
    // The layer of this kind nearest the start of the frame, or null.
    const dissect::Layer* outermost(LayerKind kind) const;
    // That layer when its `fields` can be read; otherwise fails with a message
    // that says why (no such layer, cut short, malformed).
    const dissect::Layer& readable(LayerKind kind, const char* name, const char* fields) const;

    int link_type_;
    const unsigned char* data_;
    std::size_t captured_length_;
    qint64 wire_length_;
    dissect::LayerList layers_;
    // Index into layers_ of the outermost layer of each LayerKind; -1 when absent.
    std::array<std::int8_t, kLayerKindCount> outermost_;
};

}  // namespace kestrune
