#pragma once
// The texts the statistics tables show and export: times, durations, rates,
// and CSV lines of them.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace kestrune {

// A time on the local wall clock (local_epoch_ms) as the time of day "HH:MM:SS.mmm" it was.
QString time_of_day_text(std::int64_t time_ms);
// Seconds with three decimals: "0.575".
QString seconds_text(std::int64_t duration_ms);
// A rate with at most two decimals: "20824.33".
QString rate_text(double per_second);
// One CSV line (RFC 4180): a field with a comma, a quote or a line break is
// quoted, its quotes doubled; a field that a spreadsheet would run as a
// formula (=, +, -, @ first) is quoted with a leading apostrophe, since the
// addresses and names come from the wire. Ends with CR LF.
QString csv_line(const QStringList& fields);

}  // namespace kestrune
