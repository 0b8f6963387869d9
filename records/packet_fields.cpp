/*
 * Turns a packet's numeric fields into the text shown for them, and builds the address values
 * behind those texts. The address, port and MAC writers put UTF-16 units into the caller's buffer
 * and return their count, with no terminator, so fields can be laid end to end without a string
 * for each. The matching text functions run a writer on a stack buffer and copy the result into a
 * QString. Protocol names come from a fixed table instead.
 */
#include "records/packet_fields.h"

#include "base/hex_digits.h"
#include "records/address_text.h"

#include <algorithm>
#include <cstring>

namespace kestrune {
namespace {

// Indexed by the enumerator's value, so the order here must stay that of PacketProtocol.
constexpr QLatin1StringView kProtocolNames[kPacketProtocolCount] = {
    QLatin1StringView("TCP"), QLatin1StringView("UDP"),  QLatin1StringView("ICMP"),     QLatin1StringView("IP"),
    QLatin1StringView("IPv6"), QLatin1StringView("ARP"), QLatin1StringView("Ethernet"), QLatin1StringView("Unknown")};

std::size_t widen(const char* text, std::size_t size, char16_t* out) {
    // The cast through unsigned char keeps a byte of 0x80 or more from being sign-extended where
    // char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (std::size_t i = 0; i < size; ++i) out[i] = char16_t(static_cast<unsigned char>(text[i]));
    return size;
}

QString text_of(const char16_t* units, std::size_t size) {
    return QString(reinterpret_cast<const QChar*>(units), qsizetype(size));
}

}  // namespace

QLatin1StringView protocol_name(PacketProtocol protocol) {
    const auto index = std::size_t(protocol);
    return index < std::size_t(kPacketProtocolCount) ? kProtocolNames[index]
                                                      : kProtocolNames[std::size_t(PacketProtocol::Unknown)];
}

QString protocol_text(PacketProtocol protocol) {
    // One shared text per protocol: a report asks for one per packet.
    static const std::array<QString, kPacketProtocolCount> texts = [] {
        // Built once, on the first call; later calls return copies that share the same characters.
        std::array<QString, kPacketProtocolCount> made;
        for (int i = 0; i < kPacketProtocolCount; ++i) made[std::size_t(i)] = QString(kProtocolNames[i]);
        return made;
    }();
    const auto index = std::size_t(protocol);
    return texts[index < std::size_t(kPacketProtocolCount) ? index : std::size_t(PacketProtocol::Unknown)];
}

// `size` must be at most 16, since the copy is unchecked. Bytes past it stay zero, which equality
// relies on: it compares the whole array.
NetAddress NetAddress::held_inline(Kind kind, const std::uint8_t* bytes, std::size_t size) {
    NetAddress a;
    a._kind = kind;
    a._size = std::uint8_t(size);
    std::memcpy(a._bytes.data(), bytes, size);
    return a;
}

NetAddress NetAddress::ipv4(const std::uint8_t* four_bytes) { return held_inline(Kind::IPv4, four_bytes, 4); }
NetAddress NetAddress::ipv6(const std::uint8_t* sixteen_bytes) { return held_inline(Kind::IPv6, sixteen_bytes, 16); }

NetAddress NetAddress::of_length(const std::uint8_t* bytes, std::size_t size) {
    if (size == 4) return ipv4(bytes);
    if (size == 16) return ipv6(bytes);
    if (!bytes || size == 0) return {};
    if (size <= sizeof(_bytes)) return held_inline(Kind::Other, bytes, size);
    // A longer address leaves _size at 0: data() and size() switch to _long once it is not empty,
    // so 20 bytes report 20.
    NetAddress a;
    a._kind = Kind::Other;
    a._long = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    return a;
}

std::size_t write_address_text(const NetAddress& address, char16_t* out) {
    char text[kIpv6TextMax];
    switch (address.kind()) {
        case NetAddress::Kind::None: return widen("N/A", 3, out);
        case NetAddress::Kind::IPv4: return widen(text, format_ipv4(address.data(), text), out);
        case NetAddress::Kind::IPv6: return widen(text, format_ipv6(address.data(), text), out);
        case NetAddress::Kind::Other: break;
    }
    const std::uint8_t* bytes = address.data();
    // The cap bounds the output to 255 * 3 - 1 = 764 units, within kAddressTextMax.
    const std::size_t size = std::min(address.size(), std::size_t(255));
    char16_t* p = out;
    for (std::size_t i = 0; i < size; ++i) {
        if (i) *p++ = u':';
        *p++ = char16_t(kLowerHexDigits[bytes[i] >> 4]);
        *p++ = char16_t(kLowerHexDigits[bytes[i] & 0xF]);
    }
    return std::size_t(p - out);
}

QString address_text(const NetAddress& address) {
    if (address.is_none()) {
        static const QString none = QStringLiteral("N/A");
        return none;
    }
    char16_t units[kAddressTextMax];
    return text_of(units, write_address_text(address, units));
}

std::size_t write_port_text(std::optional<quint16> port, char16_t* out) {
    if (!port) return widen("N/A", 3, out);
    char digits[5];
    std::size_t n = 0;
    unsigned value = *port;
    // The loop tests last so that port 0 still gives "0". Digits come lowest first, 443 as 3, 4,
    // 4, and are reversed on copying out; 65535 fills all five.
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    for (std::size_t i = 0; i < n; ++i) out[i] = char16_t(digits[n - 1 - i]);
    return n;
}

QString port_text(std::optional<quint16> port) {
    char16_t units[5];
    return text_of(units, write_port_text(port, units));
}

std::size_t write_mac_text(const MacAddress& mac, char16_t* out) {
    char text[kMacTextLength + 1];
    return widen(text, format_mac(mac.data(), text), out);
}

QString mac_text(const MacAddress& mac) {
    char16_t units[kMacTextLength];
    return text_of(units, write_mac_text(mac, units));
}

}  // namespace kestrune
