/*
 * Turns stored packet rows into log text, or into the size of that text. Both routes hand the same
 * fields to one writer, so a measure matches what log_entry_text makes only while packet_block_of
 * and packet_block_measure_at fill those fields alike.
 */
#include "detailed_log/row_block.h"

#include "detailed_log/log_writer.h"

namespace kestrune {

QString packet_block_of(const PacketRow& row) {
    return packet_block({row.time, row.protocol, format_endpoint(row.src_ip, row.src_port),
                         format_endpoint(row.dst_ip, row.dst_port), row.length, row.mac_src, row.mac_dst,
                         row.icmp_type, row.icmp_code});
}

LogTextMeasure packet_block_measure_at(const PacketRowList& rows, qsizetype index) {
    const StoredRowTexts row = rows.texts_at(index);
    // Declared outside the `if`, as `time` may point into it until the measure is taken.
    char16_t time_of_day[kTimeOfDayLength];
    QStringView time = row.time_text ? QStringView(*row.time_text) : QStringView();
    if (!row.time_text) {
        write_time_of_day(quint32(row.time_of_day_ms), time_of_day);
        time = QStringView(time_of_day, kTimeOfDayLength);
    }
    // A null text becomes an empty view, and the writer then leaves that MAC line out.
    const auto view = [](const QString* text) { return text ? QStringView(*text) : QStringView(); };
    return packet_block_measure(PacketBlockViews{time, *row.protocol, *row.src_ip, *row.src_port, *row.dst_ip,
                                                 *row.dst_port, row.length, view(row.mac_src),
                                                 view(row.mac_dst), row.icmp_type, row.icmp_code});
}

QString log_entry_text(const LogEntries& entries, const PacketRowList& rows, qsizetype entry) {
    return entries.is_event(entry) ? entries.event_text(entry)
                                   : with_line_feeds(packet_block_of(rows.at(entries.row(entry))));
}

}  // namespace kestrune
