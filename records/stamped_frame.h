#pragma once
// A captured frame together with the capture time its file recorded for it:
// every reading goes to the frame, and the decoding stamps the record with
// that time rather than with the time of its decoding.
//
// Every member of CapturedFrame is pure, so a member this wrapper forgot to
// forward would leave it abstract, and the check below (and every place that
// makes one) would not compile: a forgotten layer_dump_source() once made
// every frame of an opened file reach the decoding without its recipe.
#include "records/captured_frame.h"

#include <type_traits>

namespace kestrune {

class StampedFrame final : public CapturedFrame {
public:
    // `frame` must outlive this object.
    StampedFrame(const CapturedFrame& frame, CaptureTime time) : frame_(frame), time_(time) {}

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
    QString layer_dump() const override { return frame_.layer_dump(); }
    LayerDumpSource layer_dump_source() const override { return frame_.layer_dump_source(); }
    // The one member that is not forwarded: the time the file recorded.
    std::optional<CaptureTime> capture_time() const override { return time_; }

private:
    const CapturedFrame& frame_;
    CaptureTime time_;
};

static_assert(!std::is_abstract_v<StampedFrame>, "StampedFrame must answer every member of CapturedFrame");

}  // namespace kestrune
