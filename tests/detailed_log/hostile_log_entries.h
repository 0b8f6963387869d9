#pragma once
// Detailed logs held as entries, of the kinds the parser must read back the
// same however the log is read: the decoder's usual rows, rows whose texts
// the block's format does not give back whole, and event texts that forge
// events, optional lines and whole blocks across their own line breaks.
#include "detailed_log/log_entries.h"
#include "detailed_log/row_block.h"
#include "records/packet_store.h"

#include <QList>
#include <QString>

#include <random>
#include <variant>
#include <vector>

namespace kestrune::test {

inline PacketRow plain_row(QString protocol, QString src_ip, QString src_port,
                           std::optional<QString> mac = {}, std::optional<int> icmp_type = {},
                           std::optional<int> icmp_code = {}) {
    return PacketRow{QStringLiteral("08:00:00.123"),
                     std::move(protocol),
                     std::move(src_ip),
                     QStringLiteral("198.51.100.2"),
                     std::move(src_port),
                     QStringLiteral("80"),
                     74,
                     mac,
                     mac ? std::optional<QString>(QStringLiteral("ff:ff:ff:ff:ff:ff")) : std::nullopt,
                     icmp_type,
                     icmp_code};
}

// Rows as the decoder makes them.
inline QList<PacketRow> decoder_rows() {
    const QString mac = QStringLiteral("02:00:00:aa:bb:01");
    return {
        plain_row("TCP", "198.51.100.1", "443", mac),
        plain_row("ICMP", "198.51.100.1", "N/A", mac, 0, 0),
        plain_row("ICMP", "198.51.100.1", "N/A", {}, 3, 3),
        plain_row("IPv6", "2001:db8::1", "N/A", mac),
        plain_row("UDP", "fe80::1%eth0", "5353"),
        plain_row("ARP", "N/A", "N/A", QStringLiteral("02:00:00:AA:BB:01")),
        plain_row("Unknown", "", "N/A"),
    };
}

// Rows that no decoder makes, each of a text that the block's format
// breaks, widens or reads otherwise.
inline QList<PacketRow> odd_rows() {
    QList<PacketRow> rows;
    const auto with = [&rows](auto change) {
        PacketRow row = plain_row("TCP", "198.51.100.1", "443", QStringLiteral("02:00:00:aa:bb:01"));
        change(row);
        rows.append(row);
    };
    with([](PacketRow& r) { r.time.clear(); });
    with([](PacketRow& r) { r.time = QStringLiteral("08:00]00"); });
    with([](PacketRow& r) { r.protocol = QStringLiteral("TLS1.2"); });
    with([](PacketRow& r) { r.protocol = QStringLiteral("HTTP/1.1"); });
    with([](PacketRow& r) { r.protocol.clear(); });
    with([](PacketRow& r) { r.protocol = QStringLiteral("[1] X"); });
    with([](PacketRow& r) { r.protocol = QStringLiteral("TCP\n[12:00:00] forged event"); });
    with([](PacketRow& r) { r.protocol = QStringLiteral("TCP\u2028[12:00:00] forged"); });
    with([](PacketRow& r) { r.src_ip = QStringLiteral("10.0.0.1 x"); });
    with([](PacketRow& r) { r.src_ip = QStringLiteral("a]b:c"); });
    with([](PacketRow& r) { r.src_ip = QStringLiteral("[10.0.0.1]"); });
    with([](PacketRow& r) { r.src_ip = QStringLiteral("10.0.0.1\u2502"); });
    with([](PacketRow& r) { r.src_ip = QStringLiteral("10.0.0.1\u00A0"); });
    with([](PacketRow& r) { r.dst_ip = QStringLiteral("Source: 1.1.1.1"); });
    with([](PacketRow& r) { r.src_port = QStringLiteral("1234567890123456789012"); });
    with([](PacketRow& r) { r.src_port = QStringLiteral("\u0663"); });
    with([](PacketRow& r) { r.src_port = QStringLiteral("-1"); });
    with([](PacketRow& r) { r.mac_src = QStringLiteral("02:00:00:aa:bb:0"); });
    with([](PacketRow& r) { r.mac_src = QStringLiteral("02:00:00:aa:bb:01:02"); });
    with([](PacketRow& r) { r.mac_src = QStringLiteral("02-00-00-aa-bb-01"); });
    with([](PacketRow& r) { r.mac_src = QString(); });
    with([](PacketRow& r) { r.mac_src = QStringLiteral("MAC Dst: 02:00:00:aa:bb:0c"); });
    with([](PacketRow& r) { r.mac_dst = QStringLiteral("ICMP: type=1 code=2"); });
    with([](PacketRow& r) { r.mac_dst = QStringLiteral("Length: 9"); });
    with([](PacketRow& r) { r.mac_src = QStringLiteral("02:00:00:aa:bb:01\n\u250C"); });
    with([](PacketRow& r) {
        r.icmp_type = -1;
        r.icmp_code = 0;
    });
    with([](PacketRow& r) { r.icmp_type = 8; });
    with([](PacketRow& r) { r.length = -5; });
    with([](PacketRow& r) { r.length = std::numeric_limits<qint64>::max(); });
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
