/*
 * Reduces a dissected frame to a text key that is the same in both directions, plus the byte range
 * of the IP packet around its innermost transport. frame_conversation picks the layers, ip_text
 * writes the two addresses, and conversation_key puts the ends in order.
 */
#include "applications/conversation_key.h"

#include "records/packet_fields.h"
#include "streams/transport_layers.h"

#include <algorithm>

namespace kestrune::applications {
namespace {

QString ip_text(const streams::IpAddress& address) {
    return address_text(address.size == 4 ? NetAddress::ipv4(address.bytes.data())
                                          : NetAddress::ipv6(address.bytes.data()));
}

}  // namespace

QString conversation_key(const QString& transport, const QString& address_a, quint16 port_a,
                         const QString& address_b, quint16 port_b) {
    const int order = QString::compare(address_a, address_b);
    const bool a_first = order < 0 || (order == 0 && port_a <= port_b);
    const QString& low = a_first ? address_a : address_b;
    const QString& high = a_first ? address_b : address_a;
    const quint16 low_port = a_first ? port_a : port_b, high_port = a_first ? port_b : port_a;
    return transport + u' ' + low + u' ' + QString::number(low_port) + u' ' + high + u' ' +
           QString::number(high_port);
}

std::optional<FrameConversation> frame_conversation(const dissect::LayerList& layers,
                                                    const dissect::ByteReader& frame) {
    const streams::TransportLayers transports = streams::transport_layers(layers, frame);
    const streams::TransportLayer* inner = nullptr;
    // The last layer that is neither quoted nor in a fragment wins; with none, the frame has no
    // conversation.
    for (const streams::TransportLayer& t : transports)
        if (!t.quoted && !t.in_fragment) inner = &t;
    if (!inner || inner->layer <= 0) return std::nullopt;
    // The nearest IP layer before it, past any extension headers between.
    const dissect::Layer* ip = nullptr;
    // Walking backwards stops at the first IP header met, so inside a tunnel the inner one is
    // taken.
    for (int i = inner->layer - 1; i >= 0 && !ip; --i) {
        const dissect::Proto p = layers.items[std::size_t(i)].proto;
        if (p == dissect::Proto::IPv4 || p == dissect::Proto::IPv6) ip = &layers.items[std::size_t(i)];
    }
    // An empty range is refused, so ip_length is never zero.
    if (!ip || ip->end <= ip->offset) return std::nullopt;
    const QString transport = inner->transport == streams::Transport::Tcp ? QStringLiteral("TCP")
                                                                          : QStringLiteral("UDP");
    return FrameConversation{conversation_key(transport, ip_text(inner->source), inner->source_port,
                                              ip_text(inner->destination), inner->destination_port),
                             ip->offset, ip->end - ip->offset};
}

}  // namespace kestrune::applications
