/*
 * Builds raw network frames as byte strings, from link layer up to transport and tunnel headers.
 * Callers nest the calls from the inside out: a transport builder's result becomes the payload of
 * an IP builder, whose result goes into the Ethernet one. Multi-byte fields are written in network
 * byte order. Builders with a checksum assemble the message with that field zero, sum it, then
 * patch the result in place.
 */
#include "tests/dissect/frame_builder.h"

#include <arpa/inet.h>

#include <QList>

namespace kestrune::test {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    // The mask keeps the low eight bits, so callers can pass shifted values unmasked:
    // be16(0x12345) yields 23 45.
    for (int v : values) b.append(char(v & 0xFF));
    return b;
}

QByteArray be16(int value) { return bytes({value >> 8, value}); }
QByteArray be32(std::uint32_t value) {
    return bytes({int(value >> 24), int(value >> 16), int(value >> 8), int(value)});
}

QByteArray ip4(const char* text) {
    QByteArray out(4, '\0');
    inet_pton(AF_INET, text, out.data());
    return out;
}

QByteArray ip6(const char* text) {
    QByteArray out(16, '\0');
    inet_pton(AF_INET6, text, out.data());
    return out;
}

QByteArray mac(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(':', "")); }

// One's-complement sum of big-endian 16-bit words, with an odd last byte padded by a zero low
// byte. Carries are folded back until none remain: FF FF 01 gives 0xFFFF + 0x0100 = 0x100FF, folds
// to 0x0100, and returns 0xFEFF.
std::uint16_t internet_checksum(const QByteArray& data) {
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i < data.size(); i += 2) {
        const std::uint32_t hi = std::uint8_t(data[i]);
        const std::uint32_t lo = i + 1 < data.size() ? std::uint8_t(data[i + 1]) : 0;
        sum += (hi << 8) | lo;
    }
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

namespace {
void put16(QByteArray& b, int at, std::uint16_t value) {
    b[at] = char(value >> 8);
    b[at + 1] = char(value & 0xFF);
}
// The source address size picks the layout, so addresses must be the raw bytes from ip4() or
// ip6(), not text. Both layouts have even length, which keeps the following segment aligned on
// 16-bit words.
QByteArray pseudo_header(const QByteArray& src, const QByteArray& dst, int protocol, int length) {
    if (src.size() == 4) return src + dst + bytes({0, protocol}) + be16(length);
    return src + dst + be32(std::uint32_t(length)) + bytes({0, 0, 0, protocol});
}
}  // namespace

QByteArray ethernet(int ethertype, const QByteArray& payload, const char* dst, const char* src) {
    return mac(dst) + mac(src) + be16(ethertype) + payload;
}

// Yields only the tag control field and inner type; the tag's own ethertype is the one passed to
// ethernet(). Priority bits stay zero.
QByteArray vlan(int vid, int ethertype, const QByteArray& payload) {
    return be16(vid & 0x0FFF) + be16(ethertype) + payload;
}

QByteArray ipv4(int protocol, const char* src, const char* dst, const QByteArray& payload,
                int flags_fragment, const QByteArray& options) {
    const int header = 20 + int(options.size());
    // Header length is counted in 4-byte words, so options must be padded to a multiple of four.
    // Without options, 20 / 4 gives a first byte of 0x45.
    QByteArray h = bytes({0x40 | (header / 4), 0}) + be16(header + int(payload.size())) +
                   be16(0x1234) + be16(flags_fragment) + bytes({64, protocol, 0, 0}) + ip4(src) +
                   ip4(dst) + options;
    put16(h, 10, internet_checksum(h));
    return h + payload;
}

QByteArray ipv6(int next_header, const char* src, const char* dst, const QByteArray& payload) {
    return bytes({0x60, 0, 0, 0}) + be16(int(payload.size())) + bytes({next_header, 64}) +
           ip6(src) + ip6(dst) + payload;
}

QByteArray tcp(int sport, int dport, int flags, const QByteArray& payload, const QByteArray& src_ip,
               const QByteArray& dst_ip, const QByteArray& options) {
    const int header = 20 + int(options.size());
    QByteArray s = be16(sport) + be16(dport) + be32(1000) + be32(2000) +
                   bytes({(header / 4) << 4, flags}) + be16(65535) + be16(0) + be16(0) + options +
                   payload;
    put16(s, 16, internet_checksum(pseudo_header(src_ip, dst_ip, 6, int(s.size())) + s));
    return s;
}

QByteArray udp(int sport, int dport, const QByteArray& payload, const QByteArray& src_ip,
               const QByteArray& dst_ip) {
    const int length = 8 + int(payload.size());
    QByteArray s = be16(sport) + be16(dport) + be16(length) + be16(0) + payload;
    std::uint16_t sum = internet_checksum(pseudo_header(src_ip, dst_ip, 17, length) + s);
    // In UDP a zero checksum means none was computed, so a computed zero is sent as 0xFFFF.
    put16(s, 6, sum == 0 ? 0xFFFF : sum);
    return s;
}

QByteArray icmp(int type, int code, std::uint32_t rest, const QByteArray& payload) {
    QByteArray m = bytes({type, code, 0, 0}) + be32(rest) + payload;
    put16(m, 2, internet_checksum(m));
    return m;
}

QByteArray icmpv6(int type, int code, std::uint32_t rest, const QByteArray& payload,
                  const QByteArray& src_ip, const QByteArray& dst_ip) {
    QByteArray m = bytes({type, code, 0, 0}) + be32(rest) + payload;
    // Unlike icmp(), the sum also covers the pseudo-header, hence the address parameters.
    put16(m, 2, internet_checksum(pseudo_header(src_ip, dst_ip, 58, int(m.size())) + m));
    return m;
}

QByteArray arp_request(const char* sender_ip, const char* target_ip) {
    return be16(1) + be16(0x0800) + bytes({6, 4}) + be16(1) + mac(kMacA) + ip4(sender_ip) +
           mac("00:00:00:00:00:00") + ip4(target_ip);
}

QByteArray geneve(int protocol_type, std::uint32_t vni, const QByteArray& options,
                  const QByteArray& payload, int flags, int version) {
    // The shift puts the 24-bit VNI in the top three bytes and leaves the reserved last byte zero:
    // 0x123456 becomes 12 34 56 00.
    return bytes({(version << 6) | int(options.size() / 4), flags}) + be16(protocol_type) +
           be32(vni << 8) + options + payload;
}

QByteArray geneve_option(int option_class, int type, const QByteArray& data) {
    // The length counts 4-byte words of data, excluding this 4-byte option header, so data needs
    // padding to a multiple of four.
    return be16(option_class) + bytes({type, int(data.size() / 4)}) + data;
}

}  // namespace kestrune::test
