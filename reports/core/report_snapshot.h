#pragma once
// What a report is built from: the window's packets and log as they stand
// when the export begins, and the moment of the export.
#include "records/packet_records.h"
#include "records/packet_store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace kestrune {

struct ReportSnapshot {
    const PacketRowList& rows;          // the window's `captured`
    const PacketPayloadList& payloads;  // the window's `payloads`, index-aligned
    QString log_text;                   // the detailed log's plain text
    QString filter_text;                // what the FILTER card shows
    QDateTime generated_at;             // local date and time of the export
    // When set, `log_text` is left empty and made by this on the thread that
    // writes the report: at a million packets the log's text takes seconds
    // to make, which the window need not wait for.
    std::function<QString()> make_log_text = {};
};

// The payload of the packet at `index`; an empty payload (no bytes, no layer
// dump) where the payload list is shorter than the packet list.
PacketPayload payload_at(const ReportSnapshot& snapshot, qsizetype index);

// "yyyy-MM-dd HH:mm:ss", as the text and HTML reports show the export time.
QString report_date_time(const QDateTime& moment);

}  // namespace kestrune
