#pragma once
// The I/O Graph's texts: its time axis and the CSV of its bins.
#include "statistics/io_graph_bins.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace kestrune {

// One graph as the CSV holds it.
struct IoGraphColumn {
    QString name;
    std::vector<IoCount> bins;
};

// The bins of every graph, one interval a line: its start in seconds from
// the first frame, then each graph's frames and bytes in it (what tshark's
// io,stat prints for the same interval and filters). Graphs with fewer bins
// (a count not yet caught up) have none in the later lines.
QString io_graph_csv(const std::vector<IoGraphColumn>& graphs, std::int64_t interval_us);

// The time axis's label `offset_us` after the first frame (at `first_us`,
// microseconds since the epoch): seconds from the first frame ("12.5 s"),
// or the local time of day ("10:00:05", to the millisecond below 1 s a
// tick), led by the date ("2027-01-04 23:59") when the span crosses midnight.
QString io_axis_time_text(std::int64_t first_us, std::int64_t offset_us, std::int64_t tick_us, bool relative,
                          bool with_date);
// Whether a span of that length from the first frame crosses local midnight.
bool io_span_crosses_days(std::int64_t first_us, std::int64_t span_us);

}  // namespace kestrune
