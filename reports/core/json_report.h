#pragma once
// The JSON report: identity, export time, filter, the detailed log as lines
// and as parsed back, the packet table and every packet with its payload.
// Its `dump(2)` (or a stream with width 2) is the file's layout.
#include "detailed_log/log_parser.h"
#include "reports/core/report_snapshot.h"

#include <QIODevice>

#include <nlohmann/json.hpp>

namespace kestrune {

nlohmann::ordered_json json_report(const ReportSnapshot& snapshot);

// The parsed log as the report embeds it under "detailed_log_parsed".
nlohmann::ordered_json parsed_log_json(const ParsedLog& log);

// The log's lines that hold something other than white space, in order.
nlohmann::ordered_json detailed_log_lines(const QString& log_text);

// Serialises `report` into `device` in the report's layout, through a small
// buffer rather than one string of the whole text. Throws std::runtime_error
// with the device's message when a write fails.
void write_json_report(const nlohmann::ordered_json& report, QIODevice& device);

}  // namespace kestrune
