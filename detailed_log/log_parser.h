#pragma once
// Reads the detailed log's plain text back into its event lines and packet
// blocks. Never fails: a line that is neither an event line nor the start of
// a readable block is passed over.
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace kestrune {

struct ParsedEvent {
    QString time;     // "HH:MM:SS"
    QString message;  // the rest of the line after the blank run that follows "]"

    friend bool operator==(const ParsedEvent&, const ParsedEvent&) = default;
};

// One packet block. Unlike PacketRow, each port follows its own address and
// is a number; values whose line or part is missing are absent.
struct ParsedPacket {
    QString time;
    QString protocol;
    QString src_ip;
    std::optional<qint64> src_port;
    QString dst_ip;
    std::optional<qint64> dst_port;
    qint64 length = 0;
    std::optional<QString> mac_src;
    std::optional<QString> mac_dst;
    std::optional<qint64> icmp_type;
    std::optional<qint64> icmp_code;

    friend bool operator==(const ParsedPacket&, const ParsedPacket&) = default;
};

struct ParsedLog {
    QList<ParsedEvent> events;
    QList<ParsedPacket> packets;

    friend bool operator==(const ParsedLog&, const ParsedLog&) = default;
};

ParsedLog parse_detailed_log(const QString& plain_text);
// The same, telling `reached` after each line how far into the text the
// reading has come (for a long log read on a worker that shows its progress).
ParsedLog parse_detailed_log(const QString& plain_text,
                             const std::function<void(qsizetype position)>& reached);

// "[fe80::1]" gives "fe80::1"; any other text is returned as it is.
QString strip_ipv6_brackets(const QString& host);

}  // namespace kestrune
