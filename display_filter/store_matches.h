#pragma once
// A display filter asked about the packets the window holds, read from the
// store in place. A held packet is a frame as the filter sees one, numbered
// in the file or run that read it as tshark numbers it (the frames the
// target address left out counted), its times relative to that run's first
// frame and to the frame read before it (see FrameNumbering).
#include "display_filter/display_filter.h"
#include "records/packet_store.h"
#include "streams/store_streams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrune::display_filter {

using StoreRows = std::vector<std::uint32_t>;

// The rows from `from` to `to` - 1 of `store` that `filter` matches, in
// order. Every so many rows `done` is raised by the rows looked at and
// `cancelled` is asked: once it holds, the answer is cut short (and of no use).
// A filter that reads_streams() reads each row's stream numbers from
// `streams`, which has numbered the rows up to `to` (none: the rows have no
// stream fields).
StoreRows match_store_rows(const PacketStore& store, const DisplayFilter& filter, std::size_t from,
                           std::size_t to, const std::atomic<bool>& cancelled, std::atomic<std::size_t>& done,
                           const streams::StoreStreams* streams = nullptr);

// Whether `filter` matches row `row` of `store`.
bool matches_store_row(const PacketStore& store, const DisplayFilter& filter, std::size_t row,
                       const streams::StoreStreams* streams = nullptr);

}  // namespace kestrune::display_filter
