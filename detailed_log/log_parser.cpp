#include "detailed_log/log_parser.h"

#include "detailed_log/log_text.h"

#include <algorithm>
#include <limits>

// A hand-written scanner rather than regular expressions: the rules are short
// and fixed, a long run's log has millions of lines, and each rule here is
// one pass over its line without backtracking; it reads a log about twice
// as fast as the same rules in QRegularExpression (with its JIT), and its
// white space is exactly the log readers' set (log_text.h), which no
// regular-expression class spells out. Each function below answers
// exactly what a regular-expression search for its rule would: the leftmost
// place in the line where the whole rule matches.
namespace kestrune {
namespace {

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

bool is_hex_or_colon(QChar c) {
    return is_digit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':';
}

bool is_ascii_alnum(QChar c) {
    return is_digit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_space(QChar c) { return is_log_space(c.unicode()); }

qsizetype skip_spaces(QStringView line, qsizetype pos) {
    while (pos < line.size() && is_space(line[pos])) ++pos;
    return pos;
}

// One or more spaces from `pos`: the position after them, or -1.
qsizetype skip_required_spaces(QStringView line, qsizetype pos) {
    const qsizetype end = skip_spaces(line, pos);
    return end > pos ? end : -1;
}

// One or more decimal digits from `pos`, as a number. The writer only writes
// numbers that fit 32 bits; a digit run too long for 64 bits is taken as no
// match rather than as a wrong number.
struct Number {
    qint64 value = 0;
    qsizetype end = -1;
};

Number read_number(QStringView line, qsizetype pos) {
    Number n;
    qsizetype i = pos;
    qint64 value = 0;
    while (i < line.size() && is_digit(line[i])) {
        const int digit = line[i].unicode() - u'0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return n;
        value = value * 10 + digit;
        ++i;
    }
    if (i == pos) return n;
    n.value = value;
    n.end = i;
    return n;
}

bool starts_with_at(QStringView line, qsizetype pos, QStringView word) {
    return pos <= line.size() && line.sliced(pos).startsWith(word);
}

// Tries `match_at` at every occurrence of `anchor` in the line, leftmost first.
template <typename MatchAt>
bool search(QStringView line, QStringView anchor, MatchAt match_at) {
    for (qsizetype p = line.indexOf(anchor); p >= 0; p = line.indexOf(anchor, p + 1)) {
        if (match_at(p + anchor.size())) return true;
    }
    return false;
}

// "[HH:MM:SS]", white space, then the message, from the line's first character.
std::optional<ParsedEvent> match_event(QStringView line) {
    static constexpr char16_t kShape[] = u"[00:00:00]";
    if (line.size() < 11) return std::nullopt;
    for (int i = 0; i < 10; ++i) {
        const bool ok = kShape[i] == u'0' ? is_digit(line[i]) : line[i] == kShape[i];
        if (!ok) return std::nullopt;
    }
    const qsizetype message_start = skip_required_spaces(line, 10);
    if (message_start < 0) return std::nullopt;
    return ParsedEvent{line.sliced(1, 8).toString(), line.sliced(message_start).toString()};
}

struct Header {
    QStringView time;
    QStringView protocol;
};

std::optional<Header> match_header(QStringView line) {
    Header h;
    const bool found = search(line, u"[", [&](qsizetype pos) {
        qsizetype i = pos;
        while (i < line.size() && (is_digit(line[i]) || line[i] == u':' || line[i] == u'.')) ++i;
        if (i == pos || i >= line.size() || line[i] != u']') return false;
        const qsizetype label = skip_required_spaces(line, i + 1);
        if (label < 0) return false;
        qsizetype end = label;
        while (end < line.size() && is_ascii_alnum(line[end])) ++end;
        if (end == label) return false;
        h.time = line.sliced(pos, i - pos);
        h.protocol = line.sliced(label, end - label);
        return true;
    });
    return found ? std::optional(h) : std::nullopt;
}

struct Endpoint {
    QStringView host;
    std::optional<qint64> port;
};

// `word` ("Source:" or "Dest:"), white space, then an endpoint: a bracketed
// host up to the next "]", or a run of characters other than ":", white
// space and the box's "│"; then ":" and digits when a port follows directly.
std::optional<Endpoint> match_endpoint(QStringView line, QStringView word) {
    Endpoint ep;
    const bool found = search(line, word, [&](qsizetype pos) {
        const qsizetype start = skip_required_spaces(line, pos);
        if (start < 0 || start >= line.size()) return false;
        qsizetype end = start;
        if (line[start] == u'[') {
            const qsizetype close = line.indexOf(u']', start + 1);
            if (close < 0) return false;
            end = close + 1;
        } else {
            while (end < line.size() && line[end] != u':' && line[end] != u'\u2502' && !is_space(line[end]))
                ++end;
            if (end == start) return false;
        }
        ep.host = line.sliced(start, end - start);
        ep.port.reset();
        if (end < line.size() && line[end] == u':') {
            const Number port = read_number(line, end + 1);
            if (port.end >= 0) ep.port = port.value;
        }
        return true;
    });
    return found ? std::optional(ep) : std::nullopt;
}

std::optional<qint64> match_length(QStringView line) {
    qint64 length = 0;
    const bool found = search(line, u"Length:", [&](qsizetype pos) {
        const qsizetype start = skip_required_spaces(line, pos);
        if (start < 0) return false;
        const Number n = read_number(line, start);
        if (n.end < 0) return false;
        length = n.value;
        return true;
    });
    return found ? std::optional(length) : std::nullopt;
}

// "MAC", optional white space, `side` ("Src:" or "Dst:"), optional white
// space, then 17 characters each a hex digit or ":".
std::optional<QStringView> match_mac(QStringView line, QStringView side) {
    QStringView mac;
    const bool found = search(line, u"MAC", [&](qsizetype pos) {
        qsizetype i = skip_spaces(line, pos);
        if (!starts_with_at(line, i, side)) return false;
        i = skip_spaces(line, i + side.size());
        if (line.size() - i < 17) return false;
        for (qsizetype k = i; k < i + 17; ++k)
            if (!is_hex_or_colon(line[k])) return false;
        mac = line.sliced(i, 17);
        return true;
    });
    return found ? std::optional(mac) : std::nullopt;
}

struct Icmp {
    qint64 type = 0;
    qint64 code = 0;
};

std::optional<Icmp> match_icmp(QStringView line) {
    Icmp icmp;
    const bool found = search(line, u"ICMP:", [&](qsizetype pos) {
        qsizetype i = skip_spaces(line, pos);
        if (!starts_with_at(line, i, u"type=")) return false;
        const Number type = read_number(line, i + 5);
        if (type.end < 0) return false;
        i = skip_required_spaces(line, type.end);
        if (i < 0 || !starts_with_at(line, i, u"code=")) return false;
        const Number code = read_number(line, i + 5);
        if (code.end < 0) return false;
        icmp = {type.value, code.value};
        return true;
    });
    return found ? std::optional(icmp) : std::nullopt;
}

enum class BlockRead {
    kRead,
    kNotABlock,
    // The text ended before the block's last line: within a whole text not
    // a block; within a text that is still coming, not yet known.
    kCutOff,
};

// Reads the block whose top border was the line just taken from `lines`.
// When read, `lines` stands after the bottom border; otherwise it is left
// where it was, so that the scan goes on with the header line.
BlockRead read_block(LogLineReader& lines, ParsedPacket& p) {
    const qsizetype after_top = lines.position();
    auto fail = [&](BlockRead why) {
        lines.rewind(after_top);
        return why;
    };
    auto take = [&](QStringView& line) {
        if (lines.at_end()) return false;
        line = lines.next();
        return true;
    };

    QStringView header_line, divider, source_line, dest_line;
    if (!take(header_line) || !take(divider) || !take(source_line) || !take(dest_line))
        return fail(BlockRead::kCutOff);

    std::optional<QStringView> mac_src, mac_dst;
    std::optional<Icmp> icmp;
    QStringView line;
    // Optional lines last for as long as one of their rules is found; the
    // first line without one is the Length line.
    for (;;) {
        if (!take(line)) return fail(BlockRead::kCutOff);
        // Most lines hold neither word; one search each rules them out.
        const bool has_mac = line.contains(u"MAC");
        const auto src = has_mac ? match_mac(line, u"Src:") : std::nullopt;
        const auto dst = has_mac ? match_mac(line, u"Dst:") : std::nullopt;
        const auto icmp_here = line.contains(u"ICMP:") ? match_icmp(line) : std::nullopt;
        if (!src && !dst && !icmp_here) break;
        if (src && !mac_src) mac_src = src;
        if (dst && !mac_dst) mac_dst = dst;
        if (icmp_here && !icmp) icmp = icmp_here;
    }
    const QStringView length_line = line;
    QStringView bottom;
    if (!take(bottom)) return fail(BlockRead::kCutOff);

    const auto header = match_header(header_line);
    const auto source = match_endpoint(source_line, u"Source:");
    const auto dest = match_endpoint(dest_line, u"Dest:");
    const auto length = match_length(length_line);
    if (!header || !source || !dest || !length) return fail(BlockRead::kNotABlock);

    p = ParsedPacket{};
    p.time = header->time.toString();
    p.protocol = header->protocol.toString();
    p.src_ip = strip_ipv6_brackets(source->host.toString());
    p.src_port = source->port;
    p.dst_ip = strip_ipv6_brackets(dest->host.toString());
    p.dst_port = dest->port;
    p.length = *length;
    if (mac_src) p.mac_src = mac_src->toString();
    if (mac_dst) p.mac_dst = mac_dst->toString();
    if (icmp) {
        p.icmp_type = icmp->type;
        p.icmp_code = icmp->code;
    }
    return BlockRead::kRead;
}

}  // namespace

QString strip_ipv6_brackets(const QString& host) {
    if (host.size() >= 2 && host.startsWith(u'[') && host.endsWith(u']')) return host.mid(1, host.size() - 2);
    return host;
}

ParsedLog parse_detailed_log(const QString& plain_text) { return parse_detailed_log(plain_text, {}); }

ParsedLog parse_detailed_log(const QString& plain_text,
                             const std::function<void(qsizetype position)>& reached) {
    ParsedLog log;
    LogLineReader lines(plain_text);
    ParsedPacket packet;
    while (!lines.at_end()) {
        const QStringView line = lines.next();
        if (auto event = match_event(line)) {
            log.events.append(std::move(*event));
        } else if (line.startsWith(u'\u250C')) {
            if (read_block(lines, packet) == BlockRead::kRead) log.packets.append(std::move(packet));
        }
        if (reached) reached(lines.position());
    }
    return log;
}

LogParser::LogParser(std::function<void(ParsedEvent&&)> on_event,
                     std::function<void(ParsedPacket&&)> on_packet)
    : on_event_(std::move(on_event)), on_packet_(std::move(on_packet)) {}

void LogParser::feed(QStringView piece) {
    const qsizetype before = waiting_.size();
    waiting_.append(piece);
    // Only what came since the last look can complete a line.
    const qsizetype from = std::max<qsizetype>(complete_, before - 1);
    const qsizetype end = complete_lines_end(QStringView(waiting_).sliced(from));
    if (end == 0) return;  // nothing new to decide
    complete_ = from + end;
    read(complete_, false);
}

void LogParser::finish() {
    read(waiting_.size(), true);
    waiting_ = QString();
    complete_ = 0;
}

void LogParser::read(qsizetype end, bool at_end) {
    LogLineReader lines(QStringView(waiting_).first(end));
    qsizetype decided = 0;
    ParsedPacket packet;
    while (!lines.at_end()) {
        const qsizetype line_start = lines.position();
        const QStringView line = lines.next();
        if (auto event = match_event(line)) {
            if (on_event_) on_event_(std::move(*event));
        } else if (line.startsWith(u'\u250C')) {
            const BlockRead outcome = read_block(lines, packet);
            if (outcome == BlockRead::kRead) {
                if (on_packet_) on_packet_(std::move(packet));
            } else if (outcome == BlockRead::kCutOff && !at_end) {
                // Decided once the rest of the block has come.
                decided = line_start;
                break;
            }
        }
        decided = lines.position();
    }
    waiting_.remove(0, decided);
    complete_ -= std::min(complete_, decided);
}

}  // namespace kestrune
