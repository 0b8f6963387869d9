#pragma once
// The plain-text report: title block, the detailed log as it stands, the
// packet table in fixed-width columns, and one entry per packet with its
// fields and the hex preview of its first 64 bytes.
#include "reports/core/report_progress.h"
#include "reports/core/report_snapshot.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace kestrune {

// The report as UTF-8, lines separated by line feeds: what the file holds.
QByteArray text_report_utf8(const ReportSnapshot& snapshot);
// The same bytes written into `device` as they are made, in pieces of a
// few tens of kilobytes: what the export command stores. Throws
// std::runtime_error with the device's message when a write fails, and
// ReportCancelled when `progress` is cancelled.
void write_text_report(const ReportSnapshot& snapshot, QIODevice& device, ReportProgress& progress);
// The same report as one text.
QString text_report(const ReportSnapshot& snapshot);

}  // namespace kestrune
