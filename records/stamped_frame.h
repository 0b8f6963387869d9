#pragma once
// A captured frame together with the capture time its file recorded for it:
// every reading goes to the frame, and the decoding stamps the record with
// that time rather than with the time of its decoding.
#include "records/captured_frame.h"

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
    // The time is not in the dump: it is made again from the bytes alike.
    LayerDumpSource layer_dump_source() const override { return frame_.layer_dump_source(); }
    std::optional<CaptureTime> capture_time() const override { return time_; }

private:
    const CapturedFrame& frame_;
    CaptureTime time_;
};

}  // namespace kestrune
