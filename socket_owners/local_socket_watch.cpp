/*
 * Picks this host's ends out of a stream of packets and passes each to the process lookup's intake
 * once per generation. see() skips what is neither TCP nor UDP, empties its memory when the
 * intake's generation has moved on, and offers both ends to see_end(), which keeps those whose
 * address text is in the host's set. That set is read at most once, and none of this state is
 * locked, so see() has to stay on one thread.
 */
#include "socket_owners/local_socket_watch.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kestrune {

QSet<QString> host_addresses() {
    QSet<QString> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface can be listed without an address; other families leave `bytes` null and are
        // passed over below.
        if (!entry->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = entry->ifa_addr->sa_family;
        const void* bytes = nullptr;
        if (family == AF_INET)
            bytes = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        else if (family == AF_INET6)
            bytes = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        if (bytes && ::inet_ntop(family, bytes, text, sizeof text))
            addresses.insert(QString::fromLatin1(text));
    }
    ::freeifaddrs(list);
    return addresses;
}

LocalSocketWatch::LocalSocketWatch(std::shared_ptr<ProcessLookup::Intake> intake,
                                   std::optional<QSet<QString>> addresses)
    : intake_(std::move(intake)), addresses_(std::move(addresses)), generation_(intake_->generation()) {}

void LocalSocketWatch::see(const PacketEvent& event) {
    const bool tcp = event.protocol == PacketProtocol::TCP;
    if (!tcp && event.protocol != PacketProtocol::UDP) return;
    if (!addresses_) addresses_ = host_addresses();
    // The answers were forgotten (CLEAR): every end is asked again.
    const quint64 generation = intake_->generation();
    if (generation != generation_) {
        seen_.clear();
        generation_ = generation;
    }
    const SocketProtocol protocol = tcp ? SocketProtocol::Tcp : SocketProtocol::Udp;
    see_end(event.src_ip, event.src_port, protocol);
    see_end(event.dst_ip, event.dst_port, protocol);
}

void LocalSocketWatch::see_end(const NetAddress& address, std::optional<quint16> port, SocketProtocol protocol) {
    if (!port) return;  // a fragment without its header
    const QString text = address_text(address);
    if (!addresses_->contains(text)) return;
    SocketEndpoint endpoint{text, *port, protocol};
    // A grown set marks a first sighting; a repeated end leaves the size unchanged and asks
    // nothing.
    const qsizetype before = seen_.size();
    seen_.insert(endpoint);
    if (seen_.size() != before) intake_->ask(endpoint, generation_);
}

}  // namespace kestrune
