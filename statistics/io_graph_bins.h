#pragma once
// The numbers of one graph of the I/O Graph: the frames a display filter
// matches and their bytes in each interval from the capture's first frame on,
// as tshark's `-z io,stat,INTERVAL,FILTER` counts them. A frame that came
// earlier than one before it (a file whose times jump back) counts in the
// interval of the latest frame so far, as tshark counts it.
//
// The bins are kept at the finest interval of kIoIntervalsUs that the
// capture's span allows within kMostBins, and every coarser interval is made
// by adding them up (each interval divides the next), so a change of interval
// needs no second pass over the store. A span that outgrows the bound has its
// bins added up into the next interval, and the graph says so: a capture of
// days holds the same few megabytes as one of minutes.
#include "display_filter/display_filter.h"
#include "display_filter/frame_sequence.h"
#include "records/packet_store.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

namespace kestrune {

// The intervals the graph offers: 1 ms, 10 ms, 100 ms, 1 s, 10 s, 1 min, 10 min.
inline constexpr std::array<std::int64_t, 7> kIoIntervalsUs = {1'000,      10'000,     100'000,    1'000'000,
                                                               10'000'000, 60'000'000, 600'000'000};

struct IoCount {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    friend bool operator==(const IoCount&, const IoCount&) = default;
};

class IoGraphBins {
public:
    static constexpr std::size_t kMostBins = std::size_t(1) << 18;

    // Every frame, or those `filter` matches.
    explicit IoGraphBins(display_filter::DisplayFilter filter = {});

    enum class Stop { CaughtUp, OutOfTime, AtCeiling };
    // Counts the frames of `store` from counted() on, until all are counted,
    // `budget` has passed (checked every few hundred frames) or the next
    // frame would need more bins than `max_bytes` of memory_bytes() hold
    // (that frame is left to the next call). A store that holds fewer frames
    // than were counted was cleared: counting starts again.
    Stop take(const PacketStore& store, std::chrono::nanoseconds budget = std::chrono::nanoseconds::max(),
              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());
    qsizetype counted() const { return _counted; }
    const display_filter::DisplayFilter& filter() const { return _filter; }
    bool caught_up(const PacketStore& store) const { return _counted == store.size(); }

    // The finest interval the bins are kept at: the first of kIoIntervalsUs
    // until the span needs more than kMostBins of it.
    std::int64_t finest_interval_us() const { return kIoIntervalsUs[_finest]; }
    // The first frame's time, microseconds since the epoch (0 before any).
    std::int64_t first_time_us() const { return _first_us; }
    // The bins at `interval_us`, one of kIoIntervalsUs no finer than
    // finest_interval_us() (a finer one gives those): bin i covers
    // [i * interval, (i + 1) * interval) after the first frame, the last
    // bin holds the latest frame, and none is left out between.
    std::vector<IoCount> bins(std::int64_t interval_us) const;
    // Never more than kMostBins bins: 4 MiB.
    std::size_t memory_bytes() const { return sizeof(*this) + _bins.capacity() * sizeof(IoCount); }

private:
    // Makes the bin of a frame that came this long after the first the
    // current one (_current), coarsening the bins when it lies beyond them;
    // false, the current bin as it was, when the bins would need more than
    // `max_bytes` of memory_bytes().
    bool advance(std::int64_t since_first_us, std::size_t max_bytes);
    // Adds the bins kept up into the next interval; false at the longest.
    bool coarsen();

    display_filter::DisplayFilter _filter;
    display_filter::FrameSequence _sequence;
    qsizetype _counted = 0;
    std::int64_t _first_us = 0;
    std::size_t _finest = 0;     // index into kIoIntervalsUs
    std::size_t _current = 0;    // the bin of the latest frame so far
    std::vector<IoCount> _bins;  // at the finest interval, up to the latest frame's
};

}  // namespace kestrune
