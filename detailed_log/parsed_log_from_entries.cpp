#include "detailed_log/parsed_log_from_entries.h"

#include "detailed_log/row_block.h"

#include <algorithm>

namespace kestrune {
namespace {

bool is_ascii_digit(QChar c) { return c >= u'0' && c <= u'9'; }

bool is_ascii_alnum(QChar c) {
    return is_ascii_digit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

template <typename Predicate>
bool all_of(QStringView text, Predicate predicate) {
    return std::all_of(text.begin(), text.end(), predicate);
}

// The header rule takes the time as a run of digits, ":" and ".", and the
// label as the run of letters and digits after the blank.
bool reads_back_as_time(QStringView time) {
    return !time.isEmpty() &&
           all_of(time, [](QChar c) { return is_ascii_digit(c) || c == u':' || c == u'.'; });
}

bool reads_back_as_label(QStringView protocol) {
    return !protocol.isEmpty() && all_of(protocol, is_ascii_alnum);
}

// The endpoint rule ends a host at ":", white space or the box's edge, and a
// bracketed one at its first "]"; an address of these characters is read
// back whole either way, brackets taken off. (An empty one is written "N/A".)
bool reads_back_as_address(QStringView ip) {
    return all_of(ip, [](QChar c) {
        return is_ascii_alnum(c) || c == u'.' || c == u':' || c == u'%' || c == u'/' || c == u'-' ||
               c == u'_';
    });
}

// The writer leaves out a port that is not all digits; one that it writes
// is read as a number, which 18 digits always fit.
std::optional<std::optional<qint64>> port_read_back(QStringView port) {
    if (port.isEmpty() || !all_of(port, is_ascii_digit)) return std::optional<qint64>();
    if (port.size() > 18) return std::nullopt;
    return std::optional<qint64>(port.toLongLong());
}

// The MAC rule takes exactly 17 characters of hex digits and ":"; an absent
// or empty MAC text has no line.
std::optional<std::optional<QString>> mac_read_back(const std::optional<QString>& mac) {
    if (!mac || mac->isEmpty()) return std::optional<QString>();
    const bool whole = mac->size() == 17 && all_of(*mac, [](QChar c) {
                           return is_ascii_digit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') ||
                                  c == u':';
                       });
    if (!whole) return std::nullopt;
    return std::optional<QString>(*mac);
}

}  // namespace

std::optional<ParsedPacket> parsed_packet_of(const PacketRow& row) {
    if (!reads_back_as_time(row.time) || !reads_back_as_label(row.protocol) ||
        !reads_back_as_address(row.src_ip) || !reads_back_as_address(row.dst_ip) || row.length < 0)
        return std::nullopt;
    const auto src_port = port_read_back(row.src_port);
    const auto dst_port = port_read_back(row.dst_port);
    const auto mac_src = mac_read_back(row.mac_src);
    const auto mac_dst = mac_read_back(row.mac_dst);
    if (!src_port || !dst_port || !mac_src || !mac_dst) return std::nullopt;
    // The ICMP line stands when both are present; a sign would not read as digits.
    const bool icmp = row.icmp_type && row.icmp_code;
    if (icmp && (*row.icmp_type < 0 || *row.icmp_code < 0)) return std::nullopt;

    ParsedPacket p;
    p.time = row.time;
    p.protocol = row.protocol;
    p.src_ip = row.src_ip.isEmpty() ? QStringLiteral("N/A") : row.src_ip;
    p.src_port = *src_port;
    p.dst_ip = row.dst_ip.isEmpty() ? QStringLiteral("N/A") : row.dst_ip;
    p.dst_port = *dst_port;
    p.length = row.length;
    p.mac_src = *mac_src;
    p.mac_dst = *mac_dst;
    if (icmp) {
        p.icmp_type = *row.icmp_type;
        p.icmp_code = *row.icmp_code;
    }
    return p;
}

void read_parsed_log(const LogEntries& entries, const PacketRowList& rows,
                     const std::function<void(ParsedEvent&&)>& on_event,
                     const std::function<void(ParsedPacket&&)>& on_packet,
                     const std::function<void(qsizetype entries_done)>& done) {
    LogParser parser(on_event, on_packet);
    // The line feed between an entry read as text and the next entry: fed
    // only when the next one comes, since none follows the last.
    bool line_feed_owed = false;
    for (qsizetype entry = 0; entry < entries.entry_count(); ++entry) {
        if (line_feed_owed) parser.feed(u"\n");
        line_feed_owed = false;
        // With nothing waiting, the parser reads the block from its top
        // border on, as it reads the block's own text alone.
        if (!entries.is_event(entry) && !parser.holds_undecided()) {
            if (auto packet = parsed_packet_of(rows.at(entries.row(entry)))) {
                if (on_packet) on_packet(std::move(*packet));
                if (done) done(entry + 1);
                continue;
            }
        }
        QString text = log_entry_text(entries, rows, entry);
        to_plain_characters(text);
        parser.feed(text);
        line_feed_owed = true;
        if (done) done(entry + 1);
    }
    parser.finish();
}

}  // namespace kestrune
