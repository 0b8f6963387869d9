/*
 * Asks libpcap for the interfaces it can capture on and turns them into printable text.
 * capture_interfaces copies libpcap's linked list into plain records, formatting addresses on the
 * way and leaving out those that yield no text. interface_list_text then lays the records out,
 * with their flags put into words, and needs no libpcap call for it.
 */
#include "capture/pcap_interfaces.h"

#include "capture_files/pcap_library.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <bit>

namespace kestrune {
namespace {

// The number of leading one bits, or -1 when ones follow a zero.
int prefix_length(const unsigned char* mask, std::size_t size) {
    int length = 0;
    bool ended = false;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned byte = mask[i];
        if (ended) {
            if (byte) return -1;
            continue;
        }
        // Counted on eight bits: in a wider unsigned, the zeros above the byte would make the
        // count 0.
        const int ones = std::countl_one(static_cast<unsigned char>(byte));
        if (ones < 8) {
            // Shifting the leading ones out leaves what follows them: 0xF0 leaves 0, while 0xF5
            // leaves 0x50 and is refused. The cast drops the bits that integer promotion keeps
            // above the eighth.
            if (static_cast<unsigned char>(byte << ones)) return -1;
            ended = true;
        }
        length += ones;
    }
    return length;
}

QString with_prefix(const QString& address, const sockaddr* netmask, int family, std::size_t offset,
                    std::size_t size) {
    // `offset` is the address's place in the sockaddr of `family`, so a netmask of another family
    // must not be read with it.
    if (!netmask || netmask->sa_family != family) return address;
    const int length = prefix_length(reinterpret_cast<const unsigned char*>(netmask) + offset, size);
    return length < 0 ? address : address + QLatin1Char('/') + QString::number(length);
}

}  // namespace

QString interface_address_text(const sockaddr* address, const sockaddr* netmask) {
    if (!address) return {};
    char text[INET6_ADDRSTRLEN] = {};
    switch (address->sa_family) {
    case AF_INET: {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return {};
        return with_prefix(QString::fromLatin1(text), netmask, AF_INET, offsetof(sockaddr_in, sin_addr),
                           sizeof in->sin_addr);
    }
    case AF_INET6: {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (!inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return {};
        return with_prefix(QString::fromLatin1(text), netmask, AF_INET6, offsetof(sockaddr_in6, sin6_addr),
                           sizeof in6->sin6_addr);
    }
    case AF_PACKET: {
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(address);
        // sll_halen can exceed the eight bytes that sll_addr holds; a 20-byte hardware address is
        // shown by its first eight.
        const int length = std::min<int>(ll->sll_halen, sizeof ll->sll_addr);
        if (length <= 0) return {};
        QStringList bytes;
        for (int i = 0; i < length; ++i) bytes << QStringLiteral("%1").arg(ll->sll_addr[i], 2, 16, QLatin1Char('0'));
        return bytes.join(QLatin1Char(':'));
    }
    default:
        return {};
    }
}

QString interface_state_text(unsigned flags) {
    QStringList words;
    if (flags & PCAP_IF_UP) words << QStringLiteral("up");
    if (flags & PCAP_IF_RUNNING) words << QStringLiteral("running");
    if (flags & PCAP_IF_LOOPBACK) words << QStringLiteral("loopback");
    if (flags & PCAP_IF_WIRELESS) words << QStringLiteral("wireless");
    // The connection status is a two-bit value, not two flags: "not applicable" has both bits set,
    // so testing them singly would report it as connected and disconnected at once.
    switch (flags & PCAP_IF_CONNECTION_STATUS) {
    case PCAP_IF_CONNECTION_STATUS_CONNECTED: words << QStringLiteral("connected"); break;
    case PCAP_IF_CONNECTION_STATUS_DISCONNECTED: words << QStringLiteral("disconnected"); break;
    default: break;  // unknown, or not applicable to a pseudo device
    }
    return words.join(QStringLiteral(", "));
}

QString interface_list_text(const std::vector<CaptureInterface>& interfaces,
                            const std::optional<QString>& default_name) {
    QString text;
    for (const CaptureInterface& i : interfaces) {
        text += i.name;
        if (default_name && i.name == *default_name) text += QStringLiteral(" (default)");
        text += QLatin1Char('\n');
        if (!i.description.isEmpty()) text += QStringLiteral("    description: ") + i.description + QLatin1Char('\n');
        const QString state = interface_state_text(i.flags);
        if (!state.isEmpty()) text += QStringLiteral("    state: ") + state + QLatin1Char('\n');
        if (!i.addresses.isEmpty())
            text += QStringLiteral("    addresses: ") + i.addresses.join(QStringLiteral(", ")) + QLatin1Char('\n');
    }
    return text;
}

std::optional<std::vector<CaptureInterface>> capture_interfaces(QString* error) {
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) {
        if (error) *error = QStringLiteral("libpcap could not be loaded: ") + pcap.load_error();
        return std::nullopt;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    // Success with no interfaces leaves `all` null and gives an empty vector, which a caller can
    // tell from the absent result of a failure.
    if (pcap.fn().findalldevs(&all, errbuf) != 0) {
        if (error) *error = QString::fromLocal8Bit(errbuf);
        return std::nullopt;
    }
    std::vector<CaptureInterface> interfaces;
    for (const pcap_if_t* d = all; d; d = d->next) {
        CaptureInterface i;
        i.name = QString::fromLocal8Bit(d->name);
        if (d->description) i.description = QString::fromLocal8Bit(d->description);
        i.flags = d->flags;
        for (const pcap_addr_t* a = d->addresses; a; a = a->next) {
            const QString address = interface_address_text(a->addr, a->netmask);
            if (!address.isEmpty()) i.addresses << address;
        }
        interfaces.push_back(std::move(i));
    }
    // The list is libpcap's to release, and only now do the records hold their own copies of its
    // strings.
    pcap.fn().freealldevs(all);
    return interfaces;
}

}  // namespace kestrune
