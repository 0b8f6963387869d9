#include "detailed_log/row_block.h"

#include "detailed_log/log_writer.h"

namespace kestrune {

QString packet_block_of(const PacketRow& row) { return packet_block(row); }

LogTextMeasure packet_block_measure_at(const PacketRowList& rows, qsizetype index) {
    return packet_block_measure(rows.at(index));
}

QString log_entry_text(const LogEntries& entries, const PacketRowList& rows, qsizetype entry) {
    return entries.is_event(entry) ? entries.event_text(entry)
                                   : with_line_feeds(packet_block_of(rows.at(entries.row(entry))));
}

}  // namespace kestrune
