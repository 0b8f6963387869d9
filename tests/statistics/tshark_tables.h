#pragma once
// tshark's statistics tables (-z conv,… -z endpoints,… -z io,phs) and ours,
// both as rows keyed alike, so that they compare row by row: a pair with
// its frames and bytes each way (bytes as tshark rounds them), an endpoint
// with what it sent and received, a protocol path with its frames and bytes.
#include "records/packet_store.h"
#include "statistics/traffic_statistics.h"

#include <QString>
#include <QStringList>

#include <map>
#include <string>
#include <vector>

namespace kestrune::test {

struct TableRows {
    // Every row as "table|key" with its counts as text.
    std::map<std::string, std::string> rows;
    // Each conversation's start from the capture's and its duration, in
    // milliseconds.
    struct Times {
        double start_ms = 0, duration_ms = 0;
    };
    std::map<std::string, Times> conversation_times;
    // "Protocol Hierarchy|path" with the frames and bytes that end there, of
    // the paths whose every protocol above is one both decode (tshark's
    // "data", what it does not dissect, ends a path as nothing does).
    std::map<std::string, std::string> hierarchy_ends;
    bool hierarchy_seen = false;  // tshark printed its hierarchy: it read the file
};

// tshark's arguments for every table, before "-r FILE"; each table leaves
// out the frames numbered in `left_out` (those the store does not hold).
QStringList tshark_table_arguments(const std::vector<qint64>& left_out = {});
// The tables in tshark's printed output.
TableRows tshark_rows(const QString& output);
// Ours: the tallies of `statistics`, counted from `store`, whose frames give
// the hierarchy's paths in tshark's names.
TableRows our_rows(const TrafficStatistics& statistics, const PacketStore& store);

}  // namespace kestrune::test
