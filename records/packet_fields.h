#pragma once
// A packet's fields as the numbers they are (a protocol enumeration, binary
// addresses, ports, ICMP values), and the one text of each field that every
// view, the log, the reports and kestrune-inspect show. A packet travels and
// is held as numbers; its texts are made where they are shown or written.
#include <QByteArray>
#include <QHashFunctions>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrune {

// What a frame was classified as; each shows as its name.
enum class PacketProtocol : quint8 { TCP, UDP, ICMP, IP, IPv6, ARP, Ethernet, Unknown };
inline constexpr int kPacketProtocolCount = 8;

// "TCP", "UDP", "ICMP", "IP", "IPv6", "ARP", "Ethernet", "Unknown"; a value
// outside the enumeration (one cast from outside) is "Unknown".
QLatin1StringView protocol_name(PacketProtocol protocol);
QString protocol_text(PacketProtocol protocol);

// A packet's source or destination address: none ("N/A"), IPv4, IPv6, or the
// protocol address of an ARP message of another length, shown as lower-case
// hex pairs joined by colons.
class NetAddress {
public:
    enum class Kind : quint8 { None, IPv4, IPv6, Other };

    NetAddress() = default;
    static NetAddress ipv4(const std::uint8_t* four_bytes);
    static NetAddress ipv6(const std::uint8_t* sixteen_bytes);
    // ARP's protocol address of any length: IPv4 at 4 bytes, IPv6 at 16,
    // Other otherwise (none for no bytes).
    static NetAddress of_length(const std::uint8_t* bytes, std::size_t size);

    Kind kind() const { return _kind; }
    bool is_none() const { return _kind == Kind::None; }
    const std::uint8_t* data() const {
        return _long.isEmpty() ? _bytes.data() : reinterpret_cast<const std::uint8_t*>(_long.constData());
    }
    std::size_t size() const { return _long.isEmpty() ? _size : std::size_t(_long.size()); }

    friend bool operator==(const NetAddress& a, const NetAddress& b) {
        return a._kind == b._kind && a._size == b._size && a._bytes == b._bytes && a._long == b._long;
    }
    friend size_t qHash(const NetAddress& address, size_t seed = 0) {
        return ::qHashBits(address.data(), address.size(), ::qHash(quint8(address._kind), seed));
    }

private:
    static NetAddress held_inline(Kind kind, const std::uint8_t* bytes, std::size_t size);

    Kind _kind = Kind::None;
    std::uint8_t _size = 0;
    std::array<std::uint8_t, 16> _bytes{};
    QByteArray _long;  // the bytes of an Other address longer than 16
};

using MacAddress = std::array<std::uint8_t, 6>;

// A frame's two MAC addresses: a link repeats its pairs, so they are held as one value.
struct MacPair {
    MacAddress source{};
    MacAddress destination{};
    friend bool operator==(const MacPair&, const MacPair&) = default;
    friend size_t qHash(const MacPair& pair, size_t seed = 0) {
        return ::qHashBits(pair.source.data(), 6, ::qHashBits(pair.destination.data(), 6, seed));
    }
};

// The most characters an address text takes: an ARP protocol address of 255 bytes.
inline constexpr std::size_t kAddressTextMax = 255 * 3;

// The address as text ("N/A" for none) into `out`, which holds
// kAddressTextMax units; returns how many it wrote.
std::size_t write_address_text(const NetAddress& address, char16_t* out);
QString address_text(const NetAddress& address);
// The port in decimal digits; "N/A" when there is none.
QString port_text(std::optional<quint16> port);
std::size_t write_port_text(std::optional<quint16> port, char16_t* out);  // 5 units at most
// Six lower-case hex pairs joined by colons, 17 characters.
QString mac_text(const MacAddress& mac);
std::size_t write_mac_text(const MacAddress& mac, char16_t* out);
inline std::optional<QString> mac_text(const std::optional<MacAddress>& mac) {
    return mac ? std::optional<QString>(mac_text(*mac)) : std::nullopt;
}

}  // namespace kestrune
