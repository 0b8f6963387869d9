#pragma once
// Choosing a report by its file name, and writing it so that a failed export
// never leaves a damaged file: the report goes to a temporary file beside
// the target, which replaces the target only once all of it is written.
#include "reports/core/atomic_file.h"
#include "reports/core/report_progress.h"
#include "reports/core/report_snapshot.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>

namespace kestrune {

enum class ReportFormat { Json, Html, Text };

// Case-sensitive, last ending only: ".json" JSON, else ".html" HTML, else text.
ReportFormat report_format_for(const QString& file_name);

// Opens `file_name` for replacement in text mode (line feeds become the
// platform's line end), lets `write` fill it, and commits. Returns the
// failure's description, naming the file, or nothing on success; on failure
// an existing file is left as it was and no partial file remains. A
// std::bad_alloc out of `write` goes on to the caller.
std::optional<QString> write_report_file(const QString& file_name,
                                         const std::function<void(QIODevice&)>& write);

// The failure's description when the memory ran out while a report was made.
QString not_enough_memory_for_report();

// Builds the report that `file_name` selects from `snapshot` and writes it.
std::optional<QString> export_report(const QString& file_name, const ReportSnapshot& snapshot);
// The same, counting its work in `progress`. Once that is cancelled the
// export stops at the builder's next step and returns a failure, with
// progress.stopped() set: no partial file remains and an existing file is
// left as it was.
std::optional<QString> export_report(const QString& file_name, const ReportSnapshot& snapshot,
                                     ReportProgress& progress);

}  // namespace kestrune
