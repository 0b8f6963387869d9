#pragma once
// The parsed log of a detailed log held as its entries, made without its
// text: the JSON report's "detailed_log_parsed" of a long run would
// otherwise cost the whole log written out once more and read back.
//
// What it hands out is exactly what LogParser gives for the log's plain
// text. A packet block is taken from its row's fields, whose texts the
// writer's format reads back whole (but a hand-made row's length below
// zero); an event line, and a block of such a row, are read as text by the
// parser, which also decides every line that follows such a text until it
// has nothing left waiting: a forged block inside an event's lines may reach
// into the entries after it.
#include "detailed_log/log_entries.h"
#include "detailed_log/log_parser.h"
#include "records/packet_store.h"

#include <functional>
#include <optional>

namespace kestrune {

// What the parser reads from the writer's block of `row`, made of the row's
// fields; nullopt when the block does not give them back as they are (only
// the block's text tells then).
std::optional<ParsedPacket> parsed_packet_of(const PacketRow& row);

// The events and packets of the log that `entries` over `rows` make, in
// their order, to `on_event` and `on_packet` (either may be empty); after
// each entry `done` (when set) is told how many entries are through.
void read_parsed_log(const LogEntries& entries, const PacketRowList& rows,
                     const std::function<void(ParsedEvent&&)>& on_event,
                     const std::function<void(ParsedPacket&&)>& on_packet,
                     const std::function<void(qsizetype entries_done)>& done = {});

}  // namespace kestrune
