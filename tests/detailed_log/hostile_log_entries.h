#pragma once
// Detailed logs held as entries, of the kinds the parser must read back the
// same however the log is read: the decoder's usual rows, rows at the ends of
// what a row holds, and event texts that forge events, optional lines and
// whole blocks across their own line breaks.
#include "detailed_log/log_entries.h"
#include "detailed_log/row_block.h"
#include "records/packet_store.h"
#include "tests/support/shown_fields.h"

#include <QList>
#include <QString>

#include <limits>
#include <random>
#include <variant>
#include <vector>

namespace kestrune::test {

inline PacketRow plain_row(QStringView protocol, QStringView src_ip, QStringView src_port, QStringView mac = {},
                           std::optional<quint8> icmp_type = {}, std::optional<quint8> icmp_code = {}) {
    return shown_row(u"08:00:00.123", protocol, src_ip, u"198.51.100.2", src_port, u"80", 74, mac,
                     mac.isEmpty() ? QStringView() : QStringView(u"ff:ff:ff:ff:ff:ff"), icmp_type, icmp_code);
}

// Rows as the decoder makes them.
inline QList<PacketRow> decoder_rows() {
    const QStringView mac = u"02:00:00:aa:bb:01";
    return {
        plain_row(u"TCP", u"198.51.100.1", u"443", mac),
        plain_row(u"ICMP", u"198.51.100.1", u"N/A", mac, 0, 0),
        plain_row(u"ICMP", u"198.51.100.1", u"N/A", {}, 3, 3),
        plain_row(u"IPv6", u"2001:db8::1", u"N/A", mac),
        plain_row(u"UDP", u"fe80::1", u"5353"),
        plain_row(u"ARP", u"N/A", u"N/A", mac),
        plain_row(u"Unknown", u"N/A", u"N/A"),
    };
}

// Rows that no decoder makes, or at the ends of what one may: a length
// below zero (the one a block does not give back whole) or past every frame,
// ICMP values alone or at their largest, times at both ends of the stamp,
// a protocol outside the enumeration, ARP addresses of odd lengths (the
// longest widens its line far past the box), extreme ports.
inline QList<PacketRow> odd_rows() {
    QList<PacketRow> rows;
    const auto with = [&rows](auto change) {
        PacketRow row = plain_row(u"TCP", u"198.51.100.1", u"443", u"02:00:00:aa:bb:01");
        change(row);
        rows.append(row);
    };
    std::uint8_t long_arp[255];
    for (int i = 0; i < 255; ++i) long_arp[i] = std::uint8_t(i);
    with([](PacketRow& r) { r.time = std::numeric_limits<qint64>::min(); });
    with([](PacketRow& r) { r.time = std::numeric_limits<qint64>::max(); });
    with([](PacketRow& r) { r.protocol = PacketProtocol(255); });
    with([&](PacketRow& r) {
        r.protocol = PacketProtocol::ARP;
        r.src_ip = NetAddress::of_length(long_arp, 3);
        r.dst_ip = NetAddress::of_length(long_arp, 255);
        r.src_port = r.dst_port = std::nullopt;
    });
    with([](PacketRow& r) { r.dst_ip = address(u"::ffff:192.0.2.1"); });
    with([](PacketRow& r) {
        r.src_port = 0;
        r.dst_port = 65535;
    });
    with([](PacketRow& r) { r.mac_dst.reset(); });
    with([](PacketRow& r) {
        r.icmp_type = 255;
        r.icmp_code = 255;
    });
    with([](PacketRow& r) { r.icmp_type = 8; });
    with([](PacketRow& r) { r.icmp_code = 0; });
    with([](PacketRow& r) { r.length = -5; });
    with([](PacketRow& r) { r.length = std::numeric_limits<qint64>::max(); });
    with([](PacketRow& r) { r.length = std::numeric_limits<qint64>::min(); });
    return rows;
}

// Event texts as the log holds them: its own lines, and outside text that
// got in unescaped.
inline QStringList hostile_events() {
    return {
        QStringLiteral("[12:00:00] \u25B6 Monitoring started"),
        QStringLiteral("[12:00:01]    spaced message   "),
        QStringLiteral("[12:00:02]"),
        QStringLiteral("not an event line"),
        QString(),
        QStringLiteral("\n"),
        QStringLiteral("[12:00:03] two\n[12:00:04] forged"),
        QStringLiteral("[12:00:05] a\r\nb\rc\x0B"
                       "d\x0C"
                       "e\u0085"
                       "f\u2028[12:00:06] g\u2029h"),
        QStringLiteral("[12:00:07]\u00A0no-break\u00A0inside"),
        QStringLiteral("\u250C at the start"),
        QStringLiteral("[12:00:08] ends with a top border\n\u250C"),
        // A whole forged block.
        QStringLiteral(
            "[12:00:09] x\n\u250C\u2500\n\u2502 [01:02:03.004] Forged\n\u251C\n\u2502 Source: 10.9.9.9:1\n"
            "\u2502 Dest: [2001:db8::9]:2\n\u2502 MAC Src: 02:00:00:00:00:99\n\u2502 Length: 7\n\u2514"),
        // A forged block that needs the lines of the entries after it.
        QStringLiteral("[12:00:10] y\n\u250C\n[1] X\n-\nSource: 1.1.1.1\nDest: 2.2.2.2"),
        QStringLiteral("[12:00:11] y\n\u250C\n[1] X\n-\nSource: 1.1.1.1"),
        // One that lacks only its bottom border, and ends with a line feed.
        QStringLiteral("[12:00:16] z\n\u250C\n[1] X\n-\nSource: 1.1.1.1\nDest: 2.2.2.2\nLength: 5\n"),
        QStringLiteral("[12:00:12] y\n\u250C\n[1:2] Y"),
        QStringLiteral("[12:00:13] Length: 5"),
        QStringLiteral("[12:00:14] MAC Src: 02:00:00:00:00:0c"),
        QStringLiteral("[12:00:15] ICMP: type=3 code=1"),
        QStringLiteral("Length: 6"),
    };
}

// A log as it would be taken in: rows appended to the store with their
// blocks, event texts as events.
struct LogOfEntries {
    PacketRowList rows;
    LogEntries entries;

    void add(const PacketRow& row) {
        rows.append(row);
        const LogTextMeasure measure = packet_block_measure_at(rows, rows.size() - 1);
        entries.append_packet(rows.size() - 1, measure.lines, measure.chars);
    }
    void add(const QString& event) { entries.append_event(event); }

    QString plain_text() const {
        return log_plain_text(entries, [this](qsizetype e) { return log_entry_text(entries, rows, e); });
    }
};

using LogPiece = std::variant<PacketRow, QString>;

inline std::vector<LogPiece> every_hostile_piece() {
    std::vector<LogPiece> pieces;
    for (const PacketRow& row : decoder_rows()) pieces.emplace_back(row);
    for (const PacketRow& row : odd_rows()) pieces.emplace_back(row);
    for (const QString& event : hostile_events()) pieces.emplace_back(event);
    return pieces;
}

// `count` logs of up to `longest` pieces drawn from every_hostile_piece(),
// the same on every run; the decoder's rows are drawn most, as they are met.
template <typename Visit>
void for_each_mixed_log(int count, int longest, Visit visit) {
    const std::vector<LogPiece> pieces = every_hostile_piece();
    const auto usual = qsizetype(decoder_rows().size());
    std::mt19937 random(27);
    std::uniform_int_distribution<int> length(1, longest);
    std::uniform_int_distribution<std::size_t> any(0, pieces.size() - 1);
    std::uniform_int_distribution<qsizetype> decoder(0, usual - 1);
    for (int n = 0; n < count; ++n) {
        LogOfEntries log;
        const int size = length(random);
        for (int i = 0; i < size; ++i) {
            const LogPiece& piece = random() % 2 ? pieces[std::size_t(decoder(random))] : pieces[any(random)];
            std::visit([&log](const auto& p) { log.add(p); }, piece);
        }
        visit(log);
    }
}

}  // namespace kestrune::test
