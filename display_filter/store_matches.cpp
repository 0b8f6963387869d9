/*
 * Turns a stored row into the frame a display filter expects and asks the filter about it. Both
 * public functions go through matches_row; match_store_rows adds a walk over a range in blocks,
 * sharing two atomics with its caller: one to stop the walk, one that counts finished rows.
 * Neither compares its rows with the store's size, so callers must pass rows that exist.
 */
#include "display_filter/store_matches.h"

namespace kestrune::display_filter {
namespace {

constexpr std::int64_t kNanosecondsPerMicrosecond = 1000;
// Rows between two looks at `cancelled`: a few hundred microseconds of work.
constexpr std::size_t kRowsPerStep = 4096;

bool matches_row(const PacketStore& store, const DisplayFilter& filter, std::size_t row,
                 const streams::StoreStreams* streams) {
    const auto i = qsizetype(row);
    FilterFrame frame;
    const FramePlace place = store.numbering.at(i, store.rows);
    frame.number = place.number;
    const qint64 time = store.rows.time_at(i);
    frame.epoch_ns = time * kNanosecondsPerMicrosecond;
    frame.since_first_ns = (time - place.run_start) * kNanosecondsPerMicrosecond;
    frame.since_previous_ns = (time - place.previous) * kNanosecondsPerMicrosecond;
    const PacketPayloadList::FrameView view = store.payloads.frame_at(i);
    if (view.source) {
        frame.link_type = view.source.link_type;
        frame.wire_length = view.source.wire_length;
    } else {
        // A dump held as text: the row alone says how long the frame was.
        frame.wire_length = store.rows.at(i).length;
    }
    frame.data = reinterpret_cast<const std::uint8_t*>(view.bytes.data());
    frame.captured_length = std::size_t(view.bytes.size());
    // Declared out here because frame.streams points at it and it must live until the filter has
    // run; a row beyond the numbered ones leaves that pointer at its default.
    streams::LayerStreams numbered;
    if (streams && row < streams->size()) {
        numbered = streams->at(row);
        frame.streams = &numbered;
    }
    return filter.matches(frame);
}

}  // namespace

StoreRows match_store_rows(const PacketStore& store, const DisplayFilter& filter, std::size_t from,
                           std::size_t to, const std::atomic<bool>& cancelled, std::atomic<std::size_t>& done,
                           const streams::StoreStreams* streams) {
    StoreRows matched;
    for (std::size_t step = from; step < to; step += kRowsPerStep) {
        // Asked between blocks, so a stopped walk holds matches from whole blocks only.
        if (cancelled.load(std::memory_order_relaxed)) break;
        // The last block may be short: rows 0 to 10000 go as 4096, 4096 and 1808.
        const std::size_t step_end = std::min(to, step + kRowsPerStep);
        for (std::size_t row = step; row < step_end; ++row)
            if (matches_row(store, filter, row, streams)) matched.push_back(std::uint32_t(row));
        done.fetch_add(step_end - step, std::memory_order_relaxed);
    }
    return matched;
}

bool matches_store_row(const PacketStore& store, const DisplayFilter& filter, std::size_t row,
                       const streams::StoreStreams* streams) {
    return matches_row(store, filter, row, streams);
}

}  // namespace kestrune::display_filter
