#pragma once
// The JSON report: identity, export time, filter, the detailed log as lines
// and as parsed back, the packet table and every packet with its payload.
// Its `dump(2)` is the file's layout.
#include "detailed_log/log_parser.h"
#include "reports/core/report_progress.h"
#include "reports/core/report_snapshot.h"

#include <QIODevice>

#include <nlohmann/json.hpp>

namespace kestrune {

nlohmann::ordered_json json_report(const ReportSnapshot& snapshot);

// Writes the text of json_report(snapshot).dump(2) into `device` as it is
// made, without building the value: what the export command stores. Throws
// std::runtime_error with the device's message when a write fails.
void write_json_report(const ReportSnapshot& snapshot, QIODevice& device);
// The same, counting its work in `progress` and stopping (ReportCancelled)
// when that is cancelled.
void write_json_report(const ReportSnapshot& snapshot, QIODevice& device, ReportProgress& progress);

// The log's lines that hold something other than white space, in order.
nlohmann::ordered_json detailed_log_lines(const QString& log_text);

}  // namespace kestrune
