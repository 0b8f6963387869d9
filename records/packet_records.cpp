/*
 * Renders frame bytes as hex, ASCII and dump text, holds a payload in compact form, and gives a
 * table row's cells. The renderers size their string first and fill it through a raw pointer, so
 * each length formula must match what its loop writes. A PacketEvent turns into a PacketPayload,
 * which keeps the bytes and either a layer text or the means to make one. An unreadable payload
 * answers with a fixed notice instead.
 */
#include "records/packet_records.h"

#include "base/hex_digits.h"
#include "records/frame_source_names.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrune {
namespace {

constexpr char16_t ascii_of(unsigned char byte) {
    return (byte >= 32 && byte <= 126) ? char16_t(byte) : u'.';
}

// Two UTF-16 hex digits per byte value, looked up instead of computed.
constexpr auto kHexPairs = [] {
    std::array<std::array<char16_t, 2>, 256> pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs[b][0] = char16_t(kUpperHexDigits[b >> 4]);
        pairs[b][1] = char16_t(kUpperHexDigits[b & 0xF]);
    }
    return pairs;
}();

inline char16_t* put_hex_pair(char16_t* out, unsigned char byte) {
    out[0] = kHexPairs[byte][0];
    out[1] = kHexPairs[byte][1];
    return out + 2;
}


// Hex pair and the space after it, as four UTF-16 units (the fourth is
// scratch), so that each byte costs one table load and one 8-byte store.
struct HexTriple {
    // Four units make the 8 bytes that write_hex_text copies per byte; the two sizes must change
    // together.
    char16_t units[4];
};
constexpr auto kHexTriples = [] {
    std::array<HexTriple, 256> triples{};
    for (int b = 0; b < 256; ++b)
        triples[b] = HexTriple{{char16_t(kUpperHexDigits[b >> 4]), char16_t(kUpperHexDigits[b & 0xF]), u' ', u' '}};
    return triples;
}();

// Branch-free and table-free, so that the compiler can vectorise the loop.
void write_ascii_text(char16_t* out, const unsigned char* bytes, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char b = bytes[i];
        // One comparison covers both ends: 126 - 32 = 94 passes, 127 gives 95 and fails, and 31
        // wraps to 255 and fails.
        out[i] = static_cast<unsigned char>(b - 32) < 95 ? char16_t(b) : u'.';
    }
}

// Writes the hex text of `size` (> 0) bytes. `hex` must hold 3 * size units
// plus its terminator: the last store runs one unit past the text.
void write_hex_text(QString& hex, const unsigned char* bytes, qsizetype size) {
    auto* out = reinterpret_cast<char16_t*>(hex.data());
    // Each store writes four units but moves on three, so the next one overwrites the scratch
    // space. The last puts a space over the terminator; truncate restores it and drops the
    // trailing space, so bytes 4F 0A leave "4F 0A", 5 units of 6.
    for (qsizetype i = 0; i < size; ++i, out += 3) std::memcpy(out, kHexTriples[bytes[i]].units, 8);
    hex.truncate(3 * size - 1);
}

}  // namespace

std::pair<QString, QString> bytes_to_hex_ascii(const char* data, qsizetype size) {
    if (size <= 0) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    QString hex(3 * size, Qt::Uninitialized);
    write_hex_text(hex, bytes, size);
    QString ascii(size, Qt::Uninitialized);
    write_ascii_text(reinterpret_cast<char16_t*>(ascii.data()), bytes, size);
    return {std::move(hex), std::move(ascii)};
}

QString bytes_to_hex(const char* data, qsizetype size) {
    if (size <= 0) return {};
    QString hex(3 * size, Qt::Uninitialized);
    write_hex_text(hex, reinterpret_cast<const unsigned char*>(data), size);
    return hex;
}

QString bytes_to_ascii(const char* data, qsizetype size) {
    if (size <= 0) return {};
    QString ascii(size, Qt::Uninitialized);
    write_ascii_text(reinterpret_cast<char16_t*>(ascii.data()),
                     reinterpret_cast<const unsigned char*>(data), size);
    return ascii;
}

QString hex_dump(const char* data, qsizetype size, qsizetype max_bytes) {
    if (max_bytes >= 0 && size > max_bytes) size = max_bytes;
    if (size <= 0) return {};
    // Rounds up, so 17 bytes take 2 lines and 2 * 78 - 1 = 155 characters, the last line having no
    // line feed.
    const qsizetype lines = (size + 15) / 16;
    // Every line is 77 characters; lines are joined by one line feed.
    QString dump(lines * (kHexDumpLineLength + 1) - 1, Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(dump.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype offset = 0; offset < size; offset += 16) {
        if (offset) *out++ = u'\n';
        // Eight hex digits of offset, highest first: the second line starts 00000010. With two
        // gaps of 2, 47 hex columns, two bars and 16 characters this makes the 77 the string was
        // sized for.
        for (int shift = 28; shift >= 0; shift -= 4)
            *out++ = char16_t(kUpperHexDigits[(quint64(offset) >> shift) & 0xF]);
        *out++ = u' ';
        *out++ = u' ';
        const qsizetype count = std::min<qsizetype>(16, size - offset);
        // 47 columns of hex: pairs joined by spaces, filled with spaces.
        char16_t* hex_end = out + 47;
        // A short last line writes 3 * count - 1 columns, 2 for a single byte, and the fill below
        // brings it to 47 so that the ASCII part stays aligned.
        for (qsizetype i = 0; i < count; ++i) {
            if (i) *out++ = u' ';
            out = put_hex_pair(out, bytes[offset + i]);
        }
        while (out < hex_end) *out++ = u' ';
        *out++ = u' ';
        *out++ = u' ';
        *out++ = u'|';
        // Runs to 16 even on a short line, so that the closing bar keeps its column.
        for (qsizetype i = 0; i < 16; ++i)
            *out++ = i < count ? ascii_of(bytes[offset + i]) : u' ';
        *out++ = u'|';
    }
    return dump;
}

PacketPayload::PacketPayload(QByteArray frame_bytes, QStringView layers_text) : bytes_(std::move(frame_bytes)) {
    // The bound is 0x80, not the end of Latin-1, so a text with é is held wide. An empty text
    // passes and holds nothing.
    const bool ascii = std::all_of(layers_text.begin(), layers_text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        layers_ = layers_text.toLatin1();
    } else {
        layers_wide_ = true;
        layers_ = QByteArray(reinterpret_cast<const char*>(layers_text.utf16()),
                             layers_text.size() * qsizetype(sizeof(char16_t)));
    }
}

PacketPayload::PacketPayload(QByteArray frame_bytes, LayerDumpSource layers_source)
    : bytes_(std::move(frame_bytes)), layers_source_(layers_source) {}

PacketPayload PacketPayload::unreadable() {
    // The notice has a character outside ASCII, so it is held wide and layers_text() returns it
    // without looking at the flag.
    PacketPayload payload(QByteArray(), kUnreadableFrameText);
    payload.unreadable_ = true;
    return payload;
}

QString PacketPayload::layers_text() const {
    if (layers_source_) {
        // Made again on every call, so a caller that needs the text twice does well to keep it. A
        // negative source number leaves the dump as made.
        const QString dump = layers_source_.make(layers_source_.link_type, bytes_, layers_source_.wire_length);
        return layers_source_.source < 0 ? dump : with_frame_source(dump, layers_source_.source);
    }
    if (!layers_wide_) return QString::fromLatin1(layers_);
    return QString(reinterpret_cast<const QChar*>(layers_.constData()), layers_.size() / qsizetype(sizeof(QChar)));
}

QString PacketPayload::raw_hex() const {
    // Without this check the empty bytes would give an empty text, as a frame of no bytes does.
    return unreadable_ ? kUnreadableFrameText.toString() : bytes_to_hex(bytes_.constData(), bytes_.size());
}
QString PacketPayload::raw_ascii() const {
    return unreadable_ ? kUnreadableFrameText.toString() : bytes_to_ascii(bytes_.constData(), bytes_.size());
}

QString PacketEvent::raw_hex() const { return bytes_to_hex(raw.constData(), raw.size()); }
QString PacketEvent::raw_ascii() const { return bytes_to_ascii(raw.constData(), raw.size()); }

QString column_text(const PacketRow& row, int column) {
    const auto number_or_empty = [](const std::optional<quint8>& value) {
        return value ? QString::number(*value) : QString();
    };
    // The case numbers are positions in kColumnNames and must move with them.
    switch (column) {
        case 0: return packet_time_text(row.time);
        case 1: return protocol_text(row.protocol);
        case 2: return address_text(row.src_ip);
        case 3: return address_text(row.dst_ip);
        case 4: return port_text(row.src_port);
        case 5: return port_text(row.dst_port);
        case 6: return QString::number(row.length);
        case 7: return row.mac_src ? mac_text(*row.mac_src) : QString();
        case 8: return row.mac_dst ? mac_text(*row.mac_dst) : QString();
        case 9: return number_or_empty(row.icmp_type);
        case 10: return number_or_empty(row.icmp_code);
    }
    return {};
}

std::array<QString, kColumnCount> column_texts(const PacketRow& row) {
    std::array<QString, kColumnCount> texts;
    for (int column = 0; column < kColumnCount; ++column) texts[std::size_t(column)] = column_text(row, column);
    return texts;
}

PacketPayload PacketEvent::payload() const {
    // When a source is set, any text the event carries is ignored.
    return layers_source ? PacketPayload(raw, layers_source) : PacketPayload(raw, layers_text);
}

void register_packet_metatypes() {
    // The static runs the registration once, even when several threads call at the same time.
    static const int id = qRegisterMetaType<PacketEvent>("kestrune::PacketEvent");
    (void)id;
}

}  // namespace kestrune
