/*
 * Answers a decoder's questions about one frame from plain members, so a test can choose the
 * answers and then see what was asked. Address, port and ICMP getters go through read(), the
 * others that record their use call touch() directly. Set the members before the frame is handed
 * to decoding code, and look at the records afterwards.
 */
#pragma once
// A frame double: layers and fields are set by the test, and any operation
// can be made to fail with a FrameError, as the dissector's may.
#include "records/captured_frame.h"
#include "tests/support/shown_fields.h"

#include <atomic>
#include <functional>
#include <set>

namespace kestrune::test {

// The position is the number in the error text: a failing Ethernet gives "cannot read field 2".
enum class FrameOp { Length, HasLayer, Ethernet, IPv4, IPv6, ARP, TCP, UDP, ICMP, Bytes, Dump };

struct FakeCapturedFrame final : CapturedFrame {
    qint64 wire_length = 60;
    // Empty by default, so the field getters throw until a test adds their layer, whatever values
    // are preset.
    std::set<LayerKind> layers;
    MacPair ethernet{mac(u"02:00:00:00:00:01"), mac(u"02:00:00:00:00:02")};
    AddressPair ipv4{address(u"10.0.0.1"), address(u"10.0.0.2")};
    AddressPair ipv6{address(u"2001:db8::1"), address(u"2001:db8::2")};
    AddressPair arp{address(u"10.0.0.1"), address(u"10.0.0.2")};
    PortPair tcp{443, 80};
    PortPair udp{5353, 53};
    IcmpFields icmp{8, 0};
    // The length is given because the second byte is zero, where a plain C string would end.
    QByteArray raw = QByteArray("\x02\x00GET\x7f", 6);
    QString dump = QStringLiteral("Ethernet II\n  Source: 02:00:00:00:00:01");
    std::set<FrameOp> failing;
    // Called at the start of length(): lets a test hold a frame mid-decoding.
    std::function<void()> on_length;

    // Mutable because the const getters update them.
    mutable std::atomic<int> operations{0};
    mutable std::set<FrameOp> used;

    qint64 length() const override {
        // Runs before touch(), so a frame held here has not yet counted this call.
        if (on_length) on_length();
        touch(FrameOp::Length);
        return wire_length;
    }
    bool has_layer(LayerKind kind) const override {
        touch(FrameOp::HasLayer);
        return layers.count(kind) > 0;
    }
    MacPair ethernet_addresses() const override { return read(FrameOp::Ethernet, LayerKind::Ethernet, ethernet); }
    AddressPair ipv4_addresses() const override { return read(FrameOp::IPv4, LayerKind::IPv4, ipv4); }
    AddressPair ipv6_addresses() const override { return read(FrameOp::IPv6, LayerKind::IPv6, ipv6); }
    AddressPair arp_protocol_addresses() const override { return read(FrameOp::ARP, LayerKind::ARP, arp); }
    PortPair tcp_ports() const override { return read(FrameOp::TCP, LayerKind::TCP, tcp); }
    PortPair udp_ports() const override { return read(FrameOp::UDP, LayerKind::UDP, udp); }
    IcmpFields icmp_fields() const override { return read(FrameOp::ICMP, LayerKind::ICMP, icmp); }
    QByteArray bytes() const override {
        touch(FrameOp::Bytes);
        return raw;
    }
    QString layer_dump() const override {
        touch(FrameOp::Dump);
        return dump;
    }
    // An empty source means the frame brings no dissector recipe, and DecodePipeline::add() then
    // returns false.
    LayerDumpSource layer_dump_source() const override { return {}; }
    std::optional<CaptureTime> capture_time() const override { return std::nullopt; }

private:
    void touch(FrameOp op) const {
        // Recorded before the throw, so a failed operation still shows up in both records.
        ++operations;
        used.insert(op);
        if (failing.count(op)) throw FrameError(QStringLiteral("cannot read field %1").arg(int(op)));
    }
    template <typename T>
    T read(FrameOp op, LayerKind kind, const T& value) const {
        // Comes first, so a failure set by the test wins over the missing-layer error.
        touch(op);
        // Like the dissector: a layer the frame does not hold cannot be read.
        if (!layers.count(kind)) throw FrameError(std::string("no such layer"));
        return value;
    }
};

}  // namespace kestrune::test
