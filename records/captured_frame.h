#pragma once
// What the protocol dissector presents of one captured frame, as the frame
// decoding reads it. Every operation may fail with a FrameError carrying the
// failure's message; the decoding decides which failures it absorbs.
#include "records/layer_dump_source.h"
#include "records/packet_fields.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {

// The layer kinds the decoding asks about. `Count` is not a kind but how
// many there are: a new kind goes above it, and whatever is indexed by kind
// is sized by kLayerKindCount, so it grows with the enum.
enum class LayerKind { Ethernet, IPv4, IPv6, ARP, TCP, UDP, ICMP, Count };
inline constexpr std::size_t kLayerKindCount = std::size_t(LayerKind::Count);

class FrameError : public std::runtime_error {
public:
    explicit FrameError(const std::string& message) : std::runtime_error(message) {}
    explicit FrameError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct AddressPair {
    NetAddress source;
    NetAddress destination;
};

struct PortPair {
    quint16 source = 0;
    quint16 destination = 0;
};

struct IcmpFields {
    quint8 type = 0;
    quint8 code = 0;
};

// When a frame was captured, as a capture file records it: seconds since the
// epoch and microseconds (not necessarily below one million in a hostile file).
struct CaptureTime {
    qint64 seconds = 0;
    qint64 microseconds = 0;
};

// Every member is pure, with no default to fall back on: a frame, and above
// all a wrapper that forwards to another frame (records/stamped_frame.h),
// must answer each one itself, so one that leaves a member out is abstract
// and does not compile where it is made.
class CapturedFrame {
public:
    virtual ~CapturedFrame() = default;

    // Length of the whole frame on the wire, in bytes.
    virtual qint64 length() const = 0;
    // Whether a layer of this kind is anywhere in the frame.
    virtual bool has_layer(LayerKind kind) const = 0;
    // Field reads answer from the outermost layer of their kind. A read of a
    // layer the frame does not hold fails.
    virtual MacPair ethernet_addresses() const = 0;
    virtual AddressPair ipv4_addresses() const = 0;
    virtual AddressPair ipv6_addresses() const = 0;
    // IPv4 at 4 bytes, IPv6 at 16, any other length as itself.
    virtual AddressPair arp_protocol_addresses() const = 0;
    virtual PortPair tcp_ports() const = 0;
    virtual PortPair udp_ports() const = 0;
    virtual IcmpFields icmp_fields() const = 0;
    // The frame's bytes in wire order, as captured.
    virtual QByteArray bytes() const = 0;
    // Multi-line text of every decoded layer with its fields.
    virtual QString layer_dump() const = 0;
    // How layer_dump() is made again from bytes(), for a frame whose dump is
    // a function of its bytes alone; empty otherwise.
    virtual LayerDumpSource layer_dump_source() const = 0;
    // The frame's own capture time, for a frame read from a capture file.
    // Live frames have none (nullopt): they are stamped with the time of
    // their decoding.
    virtual std::optional<CaptureTime> capture_time() const = 0;
};

}  // namespace kestrune
