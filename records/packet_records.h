#pragma once
// The three records every view and report works on, and the renderings of a
// frame's bytes: hex text, ASCII text and the 77-column hex dump.
//
// A payload keeps the frame's bytes and renders the hex and ASCII texts when
// they are asked for: the texts are a pure function of the bytes, and holding
// three to four characters per byte for every packet of a long run is what
// would otherwise dominate the window's memory.
#include "records/frame_place.h"
#include "records/layer_dump_source.h"
#include "records/packet_fields.h"
#include "records/packet_time.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace kestrune {

// Fields 1 to 11 of a PacketEvent: what the table, the list, the log and the
// reports show of a packet, as numbers; records/packet_fields.h and
// records/packet_time.h make their texts.
struct PacketRow {
    qint64 time = 0;  // microseconds since the epoch
    PacketProtocol protocol = PacketProtocol::Unknown;
    NetAddress src_ip;  // none: "N/A"
    NetAddress dst_ip;
    std::optional<quint16> src_port;  // none: "N/A"
    std::optional<quint16> dst_port;
    qint64 length = 0;
    std::optional<MacAddress> mac_src;  // none without an Ethernet layer
    std::optional<MacAddress> mac_dst;
    std::optional<quint8> icmp_type;  // none unless the packet is ICMP
    std::optional<quint8> icmp_code;

    friend bool operator==(const PacketRow&, const PacketRow&) = default;
};

// The column list of the packet table and of all three reports.
inline constexpr int kColumnCount = 11;
inline constexpr std::array<QStringView, kColumnCount> kColumnNames = {
    u"Time",    u"Protocol", u"Source IP", u"Dest IP",   u"Src Port", u"Dst Port",
    u"Length",  u"MAC Src",  u"MAC Dst",   u"ICMP Type", u"ICMP Code"};

// A row's texts in column order, as the packet table shows them: absent MAC
// addresses and ICMP values give empty cells, an ICMP value of 0 gives "0".
// A column outside the list gives an empty text.
QString column_text(const PacketRow& row, int column);
std::array<QString, kColumnCount> column_texts(const PacketRow& row);

// Fields 12 to 14 of a PacketEvent: the frame's bytes (as hex and ASCII text)
// and its layer dump.
//
// A dump that the dissector made from the bytes is not held at all: it is
// made again when it is read, which only the viewer and the reports do. For
// a small frame the dump is the largest thing its record and payload hold.
//
// A dump kept as text (one that came with the event, not from the
// dissector alone) is held one byte per character when it is ASCII, and
// widened when it is read; one with any other character is held as its
// UTF-16 code units, unchanged.
// What every rendering of an unreadable frame's bytes shows in their place.
inline constexpr QStringView kUnreadableFrameText = u"⚠ frame bytes unreadable (the spill file could not be read)";

class PacketPayload {
public:
    PacketPayload() = default;
    PacketPayload(QByteArray frame_bytes, QStringView layers_text);
    PacketPayload(QByteArray frame_bytes, LayerDumpSource layers_source);
    // A frame whose bytes were held but cannot be read back: it has no
    // bytes, and its hex, ASCII and layer texts and its hex dump all say so
    // rather than show a frame that never was.
    static PacketPayload unreadable();
    bool is_unreadable() const { return unreadable_; }

    // The hex text: upper-case pairs joined by single spaces; empty for no
    // bytes. (For an unreadable frame, as each text below: kUnreadableFrameText.)
    QString raw_hex() const;
    // The ASCII text: bytes 32..126 as themselves, every other byte as ".".
    QString raw_ascii() const;
    // Exactly the text the payload was made with, or that its source makes
    // of the bytes.
    QString layers_text() const;
    // The bytes that raw_hex() spells out.
    const QByteArray& bytes() const { return bytes_; }
    // How layers_text() is made of the bytes; empty when the text is held.
    const LayerDumpSource& layers_source() const { return layers_source_; }
    // The code units of a held text; 0 for one made of the bytes.
    qsizetype held_text_bytes() const { return layers_.size(); }

    friend bool operator==(const PacketPayload&, const PacketPayload&) = default;

private:
    QByteArray bytes_;
    QByteArray layers_;         // ASCII, or UTF-16 code units when `layers_wide_`
    bool layers_wide_ = false;
    LayerDumpSource layers_source_;  // when set, `layers_` stays empty
    bool unreadable_ = false;
};

// One accepted frame, as the capture worker hands it to the window: its row
// and what its payload is made of.
struct PacketEvent : PacketRow {
    QByteArray raw;          // the frame's bytes; raw_hex() and raw_ascii() render them
    // The layer dump as text, held only when it cannot be made again from
    // `raw` (`layers_source` empty); payload().layers_text() gives it either way.
    QString layers_text;
    // How the layer dump is made of `raw`, when it is a function of the bytes
    // alone: the decoding then makes no text, and the window keeps the bytes.
    LayerDumpSource layers_source;
    // Its place in the run that read it, the frames left out counted.
    FramePlace place;

    QString raw_hex() const;
    QString raw_ascii() const;
    const PacketRow& row() const { return *this; }
    PacketPayload payload() const;

    friend bool operator==(const PacketEvent&, const PacketEvent&) = default;
};

// Hex text and ASCII text of a byte sequence, made together in one pass.
std::pair<QString, QString> bytes_to_hex_ascii(const char* data, qsizetype size);
inline std::pair<QString, QString> bytes_to_hex_ascii(const QByteArray& bytes) {
    return bytes_to_hex_ascii(bytes.constData(), bytes.size());
}
QString bytes_to_hex(const char* data, qsizetype size);
QString bytes_to_ascii(const char* data, qsizetype size);

// Hex dump lines of the first `max_bytes` bytes (all when negative), joined by
// line feeds with none after the last line; empty for no bytes.
inline constexpr qsizetype kHexDumpLineLength = 77;
inline constexpr qsizetype kReportPreviewBytes = 64;
QString hex_dump(const char* data, qsizetype size, qsizetype max_bytes = -1);
inline QString hex_dump(const QByteArray& bytes, qsizetype max_bytes = -1) {
    return hex_dump(bytes.constData(), bytes.size(), max_bytes);
}
// The whole dump, as the packet viewer shows it.
inline QString hex_dump(const PacketPayload& payload) {
    return payload.is_unreadable() ? kUnreadableFrameText.toString() : hex_dump(payload.bytes());
}
// The first 64 bytes, as both reports show them.
inline QString hex_preview(const PacketPayload& payload) {
    return payload.is_unreadable() ? kUnreadableFrameText.toString() : hex_dump(payload.bytes(), kReportPreviewBytes);
}

// Registers the records for queued signals between threads; idempotent.
void register_packet_metatypes();

}  // namespace kestrune

Q_DECLARE_METATYPE(kestrune::PacketEvent)
