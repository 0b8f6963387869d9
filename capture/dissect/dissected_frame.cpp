/*
 * Presents captured bytes as a frame without layers: has_layer() answers false for every kind, and
 * the address, port and ICMP getters throw FrameError. The lengths, the raw bytes and a one-line
 * dump are what it can give. It keeps the data pointer without copying, so the buffer must outlive
 * the object.
 */
#include "capture/dissect/dissected_frame.h"

#include <string>

namespace kestrune {

// Minimal body: no layers yet; the protocol decoders replace it.
DissectedFrame::DissectedFrame(int link_type, const unsigned char* data,
                               std::size_t captured_length, qint64 wire_length)
    : link_type_(link_type), data_(data), captured_length_(captured_length),
      wire_length_(wire_length) {}

// The length on the wire, which exceeds the captured length when the capture cut the frame short;
// bytes() and layer_dump() go by the captured one.
qint64 DissectedFrame::length() const { return wire_length_; }
bool DissectedFrame::has_layer(LayerKind) const { return false; }
AddressPair DissectedFrame::ethernet_addresses() const { throw FrameError(std::string("no Ethernet layer")); }
AddressPair DissectedFrame::ipv4_addresses() const { throw FrameError(std::string("no IPv4 layer")); }
AddressPair DissectedFrame::ipv6_addresses() const { throw FrameError(std::string("no IPv6 layer")); }
AddressPair DissectedFrame::arp_protocol_addresses() const { throw FrameError(std::string("no ARP layer")); }
PortPair DissectedFrame::tcp_ports() const { throw FrameError(std::string("no TCP layer")); }
PortPair DissectedFrame::udp_ports() const { throw FrameError(std::string("no UDP layer")); }
IcmpFields DissectedFrame::icmp_fields() const { throw FrameError(std::string("no ICMP layer")); }
// This QByteArray constructor makes a deep copy, so the result stays valid after the captured
// buffer is gone.
QByteArray DissectedFrame::bytes() const {
    return QByteArray(reinterpret_cast<const char*>(data_), qsizetype(captured_length_));
}
QString DissectedFrame::layer_dump() const {
    return QStringLiteral("Link type %1 (not decoded yet), %2 bytes")
        .arg(link_type_).arg(captured_length_);
}

}  // namespace kestrune
