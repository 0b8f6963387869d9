#pragma once
// The detailed log over the packet store: a stored row's block, what that
// block takes in the log, and the text of any entry, for the window's view
// and for every reader of the log beside it (the reports, their benchmarks).
#include "detailed_log/log_entries.h"
#include "records/packet_store.h"

#include <QString>

namespace kestrune {

// The writer's block of a packet row.
QString packet_block_of(const PacketRow& row);
// What the block of row `index` of `rows` takes (`with_line_feeds` of it
// measured), read from the store in place: the intake measures every
// packet this way and makes no text.
LogTextMeasure packet_block_measure_at(const PacketRowList& rows, qsizetype index);
// The text of `entry` in `with_line_feeds` form: an event's own, a
// packet's block made again from its row.
QString log_entry_text(const LogEntries& entries, const PacketRowList& rows, qsizetype entry);

}  // namespace kestrune
