#pragma once
// What a report is built from: the window's packets and log as they stand
// when the export begins, and the moment of the export.
#include "records/packet_records.h"
#include "records/packet_store.h"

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
};

// Makes the snapshot's log from the detailed log's `entries` over `rows` (the
// snapshot's own rows), a piece of at most `piece_units` at a time, as each
// report reads it. Both are read then, not now: they must outlive the
// snapshot and stay as they are while it is read.
void set_log_from_entries(ReportSnapshot& snapshot, const LogEntries& entries, const PacketRowList& rows,
                          qsizetype piece_units = 1 << 16);
// The log's plain text, a piece at a time, from wherever the snapshot has it.
void read_log_text(const ReportSnapshot& snapshot, const LogPieceSink& piece);
// Its length in UTF-16 units.
qsizetype log_text_size(const ReportSnapshot& snapshot);

// The payload of the packet at `index`; an empty payload (no bytes, no layer
// dump) where the payload list is shorter than the packet list.
PacketPayload payload_at(const ReportSnapshot& snapshot, qsizetype index);

// "yyyy-MM-dd HH:mm:ss", as the text and HTML reports show the export time.
QString report_date_time(const QDateTime& moment);

}  // namespace kestrune
