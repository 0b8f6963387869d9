#include "records/frame_decoder.h"

namespace kestrune {
namespace {

struct Classification {
    PacketProtocol protocol = PacketProtocol::Unknown;
    AddressPair addresses;
    std::optional<quint16> src_port;
    std::optional<quint16> dst_port;
    std::optional<quint8> icmp_type;
    std::optional<quint8> icmp_code;
};

void take_ports(Classification& c, const PortPair& ports) {
    c.src_port = ports.source;
    c.dst_port = ports.destination;
}

// TCP, then UDP, above an IP layer whose addresses are already taken.
bool classify_transport(const CapturedFrame& frame, Classification& c) {
    if (frame.has_layer(LayerKind::TCP)) {
        c.protocol = PacketProtocol::TCP;
        take_ports(c, frame.tcp_ports());
        return true;
    }
    if (frame.has_layer(LayerKind::UDP)) {
        c.protocol = PacketProtocol::UDP;
        take_ports(c, frame.udp_ports());
        return true;
    }
    return false;
}

Classification classify(const CapturedFrame& frame, bool has_ipv6) {
    Classification c;
    if (frame.has_layer(LayerKind::IPv4)) {
        c.addresses = frame.ipv4_addresses();
        if (classify_transport(frame, c)) return c;
        if (frame.has_layer(LayerKind::ICMP)) {
            const IcmpFields icmp = frame.icmp_fields();
            c.protocol = PacketProtocol::ICMP;
            c.icmp_type = icmp.type;
            c.icmp_code = icmp.code;
            return c;
        }
        c.protocol = PacketProtocol::IP;
        return c;
    }
    if (has_ipv6 && frame.has_layer(LayerKind::IPv6)) {
        c.addresses = frame.ipv6_addresses();
        if (!classify_transport(frame, c)) c.protocol = PacketProtocol::IPv6;
        return c;
    }
    if (frame.has_layer(LayerKind::ARP)) {
        c.protocol = PacketProtocol::ARP;
        try {
            c.addresses = frame.arp_protocol_addresses();
        } catch (const std::exception&) {
            // An unreadable ARP address leaves both at "N/A"; the frame goes on.
            c.addresses = {};
        }
        return c;
    }
    if (frame.has_layer(LayerKind::Ethernet)) c.protocol = PacketProtocol::Ethernet;
    return c;
}

// The target address is compared as text, exactly as the operator typed it:
// an address shown in another form matches nothing.
bool shows_as(const NetAddress& address, QStringView text) {
    char16_t units[kAddressTextMax];
    return QStringView(units, qsizetype(write_address_text(address, units))) == text;
}

bool passes_filter(const std::optional<QString>& ip_filter, const Classification& c) {
    if (!ip_filter || ip_filter->isEmpty()) return true;
    return shows_as(c.addresses.source, *ip_filter) || shows_as(c.addresses.destination, *ip_filter);
}

}  // namespace

DecodeOutcome decode_frame(const CapturedFrame& frame, const DecodeOptions& options) {
    try {
        const qint64 length = frame.length();
        std::optional<MacPair> macs;
        if (frame.has_layer(LayerKind::Ethernet)) macs = frame.ethernet_addresses();
        Classification c = classify(frame, options.has_ipv6);
        if (!passes_filter(options.ip_filter, c)) return FrameRejected{};

        QByteArray bytes;
        bool whole_bytes = true;
        try {
            bytes = frame.bytes();
        } catch (const std::exception&) {
            bytes.clear();  // shown with empty hex and ASCII texts
            whole_bytes = false;
        }
        // A dump that can be made again from the bytes is not made here: the
        // store keeps the recipe and the bytes, and the text is made when a
        // view, a copy or a report asks for it. Making it for every frame was
        // a fifth of the capture worker's time, and its text was dropped.
        // Only a dump made from exactly the bytes the event carries can be
        // made again from them.
        QString dump;
        LayerDumpSource dump_source;
        try {
            if (whole_bytes) dump_source = frame.layer_dump_source();
            if (!dump_source) dump = frame.layer_dump();
        } catch (const std::exception&) {
            dump_source = {};
            dump = protocol_text(c.protocol) + QStringLiteral(" packet (layer dump unavailable)");
        }
        const std::optional<CaptureTime> stamped = frame.capture_time();

        PacketEvent event;
        event.time = stamped ? time_stamp_of(*stamped) : options.clock ? options.clock() : time_stamp_now();
        event.protocol = c.protocol;
        event.src_ip = std::move(c.addresses.source);
        event.dst_ip = std::move(c.addresses.destination);
        event.src_port = c.src_port;
        event.dst_port = c.dst_port;
        event.length = length;
        if (macs) {
            event.mac_src = macs->source;
            event.mac_dst = macs->destination;
        }
        event.icmp_type = c.icmp_type;
        event.icmp_code = c.icmp_code;
        event.raw = std::move(bytes);
        event.layers_text = std::move(dump);
        event.layers_source = dump_source;
        return event;
    } catch (const std::exception& e) {
        return FrameFailed{QStringLiteral("packet parse error: ") + QString::fromUtf8(e.what())};
    } catch (...) {
        return FrameFailed{QStringLiteral("packet parse error: unknown failure")};
    }
}

}  // namespace kestrune
