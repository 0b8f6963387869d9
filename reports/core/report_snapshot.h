#pragma once
// What a report is built from: the window's packets and log as they stand
// when the export begins, and the moment of the export.
#include "detailed_log/log_parser.h"
#include "records/packet_records.h"
#include "records/packet_store.h"
#include "reports/core/report_progress.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace kestrune {

class LogEntries;

// Receives the log's plain text a piece at a time, in order; a piece is
// valid only during its call and never ends inside a surrogate pair.
using LogPieceSink = std::function<void(QStringView piece)>;

struct ReportSnapshot {
    const PacketRowList& rows;          // the window's `captured`
    const PacketPayloadList& payloads;  // the window's `payloads`, index-aligned
    QString log_text;                   // the detailed log's plain text
    QString filter_text;                // what the FILTER card shows
    QDateTime generated_at;             // local date and time of the export
    // When set, `log_text` is left empty and the text is made by this, a
    // piece at a time, on the thread that writes the report, each time the
    // report reads it: at a million packets the whole text takes gigabytes
    // and seconds to make, which neither the memory beside the packets nor
    // the window need give it. `log_size` is then the text's length.
    std::function<void(const LogPieceSink&)> log_pieces = {};
    qsizetype log_size = 0;
    // When set, the log's parsed events and packets are read from these
    // entries over `log_rows` (set_parsed_log_from_entries), not parsed back
    // from the text.
    const LogEntries* log_entries = nullptr;
    const PacketRowList* log_rows = nullptr;
};

// Makes the snapshot's log from the detailed log's `entries` over `rows` (the
// snapshot's own rows), a piece of at most `piece_units` at a time, as each
// report reads it. Both are read then, not now: they must outlive the
// snapshot and stay as they are while it is read.
void set_log_from_entries(ReportSnapshot& snapshot, const LogEntries& entries, const PacketRowList& rows,
                          qsizetype piece_units = 1 << 16);
// The same for the parsed log alone: the snapshot keeps its text.
void set_parsed_log_from_entries(ReportSnapshot& snapshot, const LogEntries& entries,
                                 const PacketRowList& rows);
// The log's plain text, a piece at a time, from wherever the snapshot has it.
void read_log_text(const ReportSnapshot& snapshot, const LogPieceSink& piece);
// Its length in UTF-16 units.
qsizetype log_text_size(const ReportSnapshot& snapshot);
// The log's events and packets as the detailed log parser reads them, in
// log order, to `on_event` and `on_packet` (either may be empty), from the
// entries when the snapshot has them, else from its text; `progress`
// advances by parsed_log_units(snapshot) in all.
void read_parsed_log(const ReportSnapshot& snapshot, const std::function<void(ParsedEvent&&)>& on_event,
                     const std::function<void(ParsedPacket&&)>& on_packet, ReportProgress& progress);
qint64 parsed_log_units(const ReportSnapshot& snapshot);

// The payload of the packet at `index`; an empty payload (no bytes, no layer
// dump) where the payload list is shorter than the packet list.
PacketPayload payload_at(const ReportSnapshot& snapshot, qsizetype index);

// "yyyy-MM-dd HH:mm:ss", as the text and HTML reports show the export time.
QString report_date_time(const QDateTime& moment);

}  // namespace kestrune
