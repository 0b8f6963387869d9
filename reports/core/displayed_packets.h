#pragma once
// What a report holds when only the displayed packets go into it: their rows
// and payloads, in capture order, and the detailed log with every event line
// but only those packets' blocks. Copies, made when the export begins, so
// that the report is read on a worker while the window goes on.
#include "detailed_log/log_entries.h"
#include "records/displayed_rows.h"
#include "records/packet_store.h"

namespace kestrune {

struct DisplayedPackets {
    PacketRowList rows;
    PacketPayloadList payloads;
    LogEntries entries;  // over `rows`
};

// `entries` are the detailed log's, over `store.rows`.
DisplayedPackets displayed_packets(const PacketStore& store, const LogEntries& entries, const DisplayedRows& shown);

}  // namespace kestrune
