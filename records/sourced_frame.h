#pragma once
// A captured frame together with the source it came from, when a run takes
// frames from several at once: its layer dump, and the recipe that makes
// the dump again later, name the source under the dump's "Frame" heading.
#include "records/captured_frame.h"
#include "records/frame_source_names.h"

#include <type_traits>

namespace kestrune {

class SourcedFrame final : public CapturedFrame {
public:
    // `frame` must outlive this object; `source` is a frame_source_index().
    SourcedFrame(const CapturedFrame& frame, int source) : frame_(frame), source_(source) {}

    qint64 length() const override { return frame_.length(); }
    bool has_layer(LayerKind kind) const override { return frame_.has_layer(kind); }
    AddressPair ethernet_addresses() const override { return frame_.ethernet_addresses(); }
    AddressPair ipv4_addresses() const override { return frame_.ipv4_addresses(); }
    AddressPair ipv6_addresses() const override { return frame_.ipv6_addresses(); }
    AddressPair arp_protocol_addresses() const override { return frame_.arp_protocol_addresses(); }
    PortPair tcp_ports() const override { return frame_.tcp_ports(); }
    PortPair udp_ports() const override { return frame_.udp_ports(); }
    IcmpFields icmp_fields() const override { return frame_.icmp_fields(); }
    QByteArray bytes() const override { return frame_.bytes(); }
    QString layer_dump() const override { return with_frame_source(frame_.layer_dump(), source_); }
    LayerDumpSource layer_dump_source() const override {
        LayerDumpSource recipe = frame_.layer_dump_source();
        if (recipe) recipe.source = source_;
        return recipe;
    }
    std::optional<CaptureTime> capture_time() const override { return frame_.capture_time(); }

private:
    const CapturedFrame& frame_;
    int source_;
};

static_assert(!std::is_abstract_v<SourcedFrame>, "SourcedFrame must answer every member of CapturedFrame");

}  // namespace kestrune
