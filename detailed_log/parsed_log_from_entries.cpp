#include "detailed_log/parsed_log_from_entries.h"

#include "detailed_log/row_block.h"

namespace kestrune {

std::optional<ParsedPacket> parsed_packet_of(const PacketRow& row) {
    // Every field's text reads back whole: the time's digits and separators,
    // a protocol's letters and digits, an address's digits, letters, dots,
    // colons and the "/" of "N/A" (one with a colon bracketed), a port's
    // digits ("N/A" is left out and reads as none) and a MAC address's 17
    // characters. Only a sign does not: a length below zero is read as text.
    if (row.length < 0) return std::nullopt;
    ParsedPacket p;
    p.time = packet_time_text(row.time);
    p.protocol = protocol_text(row.protocol);
    p.src_ip = address_text(row.src_ip);
    if (row.src_port) p.src_port = *row.src_port;
    p.dst_ip = address_text(row.dst_ip);
    if (row.dst_port) p.dst_port = *row.dst_port;
    p.length = row.length;
    p.mac_src = mac_text(row.mac_src);
    p.mac_dst = mac_text(row.mac_dst);
    // The ICMP line stands when both are present.
    if (row.icmp_type && row.icmp_code) {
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
