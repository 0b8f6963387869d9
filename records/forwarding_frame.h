#pragma once
// A captured frame that answers every reading from another frame: the base
// of the wrappers that change one answer (the capture time a file recorded,
// the source a frame came from) and pass on the rest.
//
// Every member of CapturedFrame is pure, so a member this class did not
// forward would leave it abstract and the check below would not compile: a
// wrapper that forgot layer_dump_source() once made every frame of an opened
// file reach the decoding without its recipe.
#include "records/captured_frame.h"

#include <type_traits>

namespace kestrune {

class ForwardingFrame : public CapturedFrame {
public:
    // `frame` must outlive this object.
    explicit ForwardingFrame(const CapturedFrame& frame) : frame_(frame) {}

    qint64 length() const override { return frame_.length(); }
    bool has_layer(LayerKind kind) const override { return frame_.has_layer(kind); }
    MacPair ethernet_addresses() const override { return frame_.ethernet_addresses(); }
    AddressPair ipv4_addresses() const override { return frame_.ipv4_addresses(); }
    AddressPair ipv6_addresses() const override { return frame_.ipv6_addresses(); }
    AddressPair arp_protocol_addresses() const override { return frame_.arp_protocol_addresses(); }
    PortPair tcp_ports() const override { return frame_.tcp_ports(); }
    PortPair udp_ports() const override { return frame_.udp_ports(); }
    IcmpFields icmp_fields() const override { return frame_.icmp_fields(); }
    QByteArray bytes() const override { return frame_.bytes(); }
    QString layer_dump() const override { return frame_.layer_dump(); }
    LayerDumpSource layer_dump_source() const override { return frame_.layer_dump_source(); }
    std::optional<CaptureTime> capture_time() const override { return frame_.capture_time(); }

protected:
    const CapturedFrame& frame_;
};

static_assert(!std::is_abstract_v<ForwardingFrame>, "ForwardingFrame must answer every member of CapturedFrame");

}  // namespace kestrune
