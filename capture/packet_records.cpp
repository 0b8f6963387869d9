/*
 * Renders packet bytes as hex, ASCII and dump text, and derives a packet event's row and payload
 * from it. The text functions work out the exact length first, allocate an uninitialized string
 * and fill it through a raw pointer, so each length formula and its write loop must agree to the
 * character. The raw_hex() and raw_ascii() methods build their text anew on each call.
 */
#include "capture/packet_records.h"

#include <array>

namespace kestrune {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Printable ASCII stays as it is and anything else becomes a dot, so one byte is always one
// character.
constexpr char16_t ascii_of(unsigned char byte) {
    return (byte >= 32 && byte <= 126) ? char16_t(byte) : u'.';
}

// Two UTF-16 hex digits per byte value, looked up instead of computed.
constexpr auto kHexPairs = [] {
    std::array<std::array<char16_t, 2>, 256> pairs{};
    for (int b = 0; b < 256; ++b) {
        // The high half comes first: 0x4F gives '4', then 'F'.
        pairs[b][0] = char16_t(kHexDigits[b >> 4]);
        pairs[b][1] = char16_t(kHexDigits[b & 0xF]);
    }
    return pairs;
}();

inline char16_t* put_hex_pair(char16_t* out, unsigned char byte) {
    out[0] = kHexPairs[byte][0];
    out[1] = kHexPairs[byte][1];
    return out + 2;
}

// Two digits per byte and a space between neighbours: 3 bytes take 8 characters. Without the
// guard, size 0 would give -1.
qsizetype hex_text_length(qsizetype size) { return size > 0 ? 3 * size - 1 : 0; }

}  // namespace

std::pair<QString, QString> bytes_to_hex_ascii(const char* data, qsizetype size) {
    if (size <= 0) return {};
    QString hex(hex_text_length(size), Qt::Uninitialized);
    QString ascii(size, Qt::Uninitialized);
    auto* h = reinterpret_cast<char16_t*>(hex.data());
    auto* a = reinterpret_cast<char16_t*>(ascii.data());
    // Read as unsigned, since a byte from 0x80 up could otherwise become a negative table index.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // The first pair stands outside the loop so that each later one brings its own leading space
    // and none trails.
    h = put_hex_pair(h, bytes[0]);
    a[0] = ascii_of(bytes[0]);
    for (qsizetype i = 1; i < size; ++i) {
        *h++ = u' ';
        h = put_hex_pair(h, bytes[i]);
        a[i] = ascii_of(bytes[i]);
    }
    return {std::move(hex), std::move(ascii)};
}

QString bytes_to_hex(const char* data, qsizetype size) {
    if (size <= 0) return {};
    QString hex(hex_text_length(size), Qt::Uninitialized);
    auto* h = reinterpret_cast<char16_t*>(hex.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    h = put_hex_pair(h, bytes[0]);
    for (qsizetype i = 1; i < size; ++i) {
        *h++ = u' ';
        h = put_hex_pair(h, bytes[i]);
    }
    return hex;
}

QString bytes_to_ascii(const char* data, qsizetype size) {
    if (size <= 0) return {};
    QString ascii(size, Qt::Uninitialized);
    auto* a = reinterpret_cast<char16_t*>(ascii.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < size; ++i) a[i] = ascii_of(bytes[i]);
    return ascii;
}

QString hex_dump(const char* data, qsizetype size, qsizetype max_bytes) {
    // A negative max_bytes means no limit; 0 gives an empty dump.
    if (max_bytes >= 0 && size > max_bytes) size = max_bytes;
    if (size <= 0) return {};
    // Rounded up, so a partly filled last line counts: 20 bytes make 2 lines and 2 * 78 - 1 = 155
    // characters.
    const qsizetype lines = (size + 15) / 16;
    // Every line is 77 characters; lines are joined by one line feed.
    QString dump(lines * (kHexDumpLineLength + 1) - 1, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(dump.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype offset = 0; offset < size; offset += 16) {
        if (offset) *out++ = u'\n';
        // Eight hex digits, highest first: the second line starts with 00000010.
        for (int shift = 28; shift >= 0; shift -= 4)
            *out++ = char16_t(kHexDigits[(quint64(offset) >> shift) & 0xF]);
        *out++ = u' ';
        *out++ = u' ';
        // Of 20 bytes the second line holds 4: 11 columns of hex, then 36 spaces of filling.
        const qsizetype count = std::min<qsizetype>(16, size - offset);
        // 47 columns of hex: pairs joined by spaces, filled with spaces.
        char16_t* hex_end = out + 47;
        for (qsizetype i = 0; i < count; ++i) {
            if (i) *out++ = u' ';
            out = put_hex_pair(out, bytes[offset + i]);
        }
        while (out < hex_end) *out++ = u' ';
        *out++ = u' ';
        *out++ = u' ';
        *out++ = u'|';
        // Runs to 16 even on a short line, which keeps the closing bar in its column and leaves no
        // character unwritten.
        for (qsizetype i = 0; i < 16; ++i)
            *out++ = i < count ? ascii_of(bytes[offset + i]) : u' ';
        *out++ = u'|';
    }
    return dump;
}

QString PacketPayload::raw_hex() const { return bytes_to_hex(bytes_.constData(), bytes_.size()); }
QString PacketPayload::raw_ascii() const { return bytes_to_ascii(bytes_.constData(), bytes_.size()); }

QString PacketEvent::raw_hex() const { return bytes_to_hex(raw.constData(), raw.size()); }
QString PacketEvent::raw_ascii() const { return bytes_to_ascii(raw.constData(), raw.size()); }

// The values go by position, so their order must follow PacketRow's.
PacketRow PacketEvent::row() const {
    return PacketRow{time,   protocol, src_ip,  dst_ip,  src_port,  dst_port,
                     length, mac_src,  mac_dst, icmp_type, icmp_code};
}

PacketPayload PacketEvent::payload() const { return PacketPayload(raw, layers_text); }

void register_packet_metatypes() {
    // The static registers the type on the first call only, however often this is called; queued
    // signals need it to carry a PacketEvent between threads.
    static const int id = qRegisterMetaType<PacketEvent>("kestrune::PacketEvent");
    (void)id;
}

}  // namespace kestrune
