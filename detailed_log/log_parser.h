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

// The parser for a text that comes a piece at a time (the log of a long run,
// made from its entries as it is read): each event and each packet is handed
// out as soon as its lines have come, in the order of the text. What it hands
// out is exactly what parse_detailed_log gives for the whole text, wherever
// the pieces are cut (inside a line, a block, a CR LF or a surrogate pair).
// It keeps only the text it cannot decide yet: a line still coming, or the
// lines of a block whose bottom border has not come.
class LogParser {
public:
    LogParser(std::function<void(ParsedEvent&&)> on_event, std::function<void(ParsedPacket&&)> on_packet);

    void feed(QStringView piece);
    // The end of the text: what is still waiting is decided as at the end
    // of a whole text.
    void finish();
    // Whether text it has been fed still waits for what comes next: a line
    // without its end, or the lines of a block without its bottom border.
    // When not, it reads what comes next as the start of a text of its own.
    bool holds_undecided() const { return !waiting_.isEmpty(); }

private:
    // Reads the lines that end before `end`, as far as they decide.
    void read(qsizetype end, bool at_end);

    std::function<void(ParsedEvent&&)> on_event_;
    std::function<void(ParsedPacket&&)> on_packet_;
    QString waiting_;
    qsizetype complete_ = 0;  // where the complete lines of `waiting_` end
};

// "[fe80::1]" gives "fe80::1"; any other text is returned as it is.
QString strip_ipv6_brackets(const QString& host);

}  // namespace kestrune
