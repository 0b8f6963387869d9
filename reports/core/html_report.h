#pragma once
// The HTML report: one self-contained document with an inline style sheet
// and no scripts or outside resources. Its only line feeds are those inside
// the preformatted texts it carries.
#include "reports/core/report_progress.h"
#include "reports/core/report_snapshot.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace kestrune {

// The document as UTF-8: what the file holds.
QByteArray html_report_utf8(const ReportSnapshot& snapshot);
// The same bytes written into `device` as they are made, in pieces of a
// few tens of kilobytes: what the export command stores. Throws
// std::runtime_error with the device's message when a write fails, and
// ReportCancelled when `progress` is cancelled.
void write_html_report(const ReportSnapshot& snapshot, QIODevice& device, ReportProgress& progress);
QString html_report(const ReportSnapshot& snapshot);

// "&" to "&amp;", then "<" to "&lt;", then ">" to "&gt;"; nothing else.
QString html_escape(QStringView text);

}  // namespace kestrune
