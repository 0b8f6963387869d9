#include "statistics/io_graph_bins.h"

#include <algorithm>
#include <limits>

namespace kestrune {
namespace {
constexpr qsizetype kFramesBetweenClockReads = 512;

// A file's time stamp may be anything: the filter's times are held within
// ±73 years of the epoch (2^61 ns), where their differences cannot overflow.
std::int64_t saturated_ns(std::int64_t us) {
    constexpr std::int64_t kEdgeUs = (std::int64_t(1) << 61) / 1000;
    return std::clamp(us, -kEdgeUs, kEdgeUs) * 1000;
}
}  // namespace

// A filter on tcp.stream or udp.stream needs every frame numbered into its streams.
IoGraphBins::IoGraphBins(display_filter::DisplayFilter filter)
    : _filter(std::move(filter)), _sequence(_filter.reads_streams()) {}

IoGraphBins::Stop IoGraphBins::take(const PacketStore& store, std::chrono::nanoseconds budget,
                                    std::size_t max_bytes) {
    if (store.size() < _counted) *this = IoGraphBins(std::move(_filter));
    const auto began = std::chrono::steady_clock::now();
    while (_counted < store.size()) {
        const qsizetype i = _counted;
        const PacketRow row = store.rows.at(i);
        if (i == 0) _first_us = row.time;
        // Every frame extends the span, matched or not: each graph of a capture has as many bins.
        std::int64_t since_first = 0;
        if (__builtin_sub_overflow(row.time, _first_us, &since_first))
            since_first = row.time > _first_us ? std::numeric_limits<std::int64_t>::max() : -1;
        // Before the frame goes into the sequence, which must see it once.
        if (!advance(since_first, max_bytes)) return Stop::AtCeiling;
        // Only a filter that reads bytes needs them back (from the spill file, maybe).
        PacketPayloadList::FrameView frame;
        if (_filter.reads_bytes()) frame = store.payloads.frame_at(i);
        const bool has_bytes = frame.source && !frame.unreadable;
        const display_filter::FilterFrame seen = _sequence.next(
            has_bytes ? frame.source.link_type : 0,
            has_bytes ? reinterpret_cast<const std::uint8_t*>(frame.bytes.constData()) : nullptr,
            has_bytes ? std::size_t(frame.bytes.size()) : 0, row.length, saturated_ns(row.time));
        if (_filter.matches(seen)) {
            ++_bins[_current].frames;
            _bins[_current].bytes += std::uint64_t(std::max<qint64>(row.length, 0));
        }
        ++_counted;
        if (_counted % kFramesBetweenClockReads == 0 && std::chrono::steady_clock::now() - began >= budget)
            return _counted == store.size() ? Stop::CaughtUp : Stop::OutOfTime;
    }
    return Stop::CaughtUp;
}

bool IoGraphBins::advance(std::int64_t since_first_us, std::size_t max_bytes) {
    std::size_t current = _current;
    // A frame from before the latest one counts with the latest, as tshark counts it.
    if (since_first_us > 0) {
        // Coarser bins hold less: they stay so even when the frame then does not fit.
        while (std::uint64_t(since_first_us / finest_interval_us()) >= kMostBins && coarsen()) {
        }
        // The longest interval spans 10 minutes * 2^18, five years: a frame
        // beyond (a forged time stamp) counts in the last bin.
        const auto at = std::min(std::uint64_t(since_first_us / finest_interval_us()),
                                 std::uint64_t(kMostBins - 1));
        current = std::max(_current, std::size_t(at));
    }
    if (_bins.size() <= current) {
        const std::size_t needed = current + 1;
        if (needed > _bins.capacity()) {
            const auto fits = [&](std::size_t bins) {
                return sizeof(*this) + bins * sizeof(IoCount) <= max_bytes;
            };
            // Room to grow into, but never past kMostBins, nor past the
            // ceiling when the bins needed alone fit.
            std::size_t capacity = std::min(std::max(needed, 2 * _bins.capacity()), kMostBins);
            if (!fits(capacity)) capacity = needed;
            if (!fits(capacity)) return false;
            _bins.reserve(capacity);
        }
        _bins.resize(needed);
    }
    _current = current;
    return true;
}

bool IoGraphBins::coarsen() {
    if (_finest + 1 == kIoIntervalsUs.size()) return false;
    const auto ratio = std::size_t(kIoIntervalsUs[_finest + 1] / kIoIntervalsUs[_finest]);
    for (std::size_t i = 0; i < _bins.size(); ++i) {
        if (i % ratio == 0) {
            _bins[i / ratio] = _bins[i];
        } else {
            _bins[i / ratio].frames += _bins[i].frames;
            _bins[i / ratio].bytes += _bins[i].bytes;
        }
    }
    if (!_bins.empty()) _bins.resize((_bins.size() - 1) / ratio + 1);
    _bins.shrink_to_fit();
    _current /= ratio;
    ++_finest;
    return true;
}

std::vector<IoCount> IoGraphBins::bins(std::int64_t interval_us) const {
    const std::int64_t kept = finest_interval_us();
    if (interval_us <= kept || _bins.empty()) return _bins;
    const auto ratio = std::size_t(interval_us / kept);
    std::vector<IoCount> coarse((_bins.size() - 1) / ratio + 1);
    for (std::size_t i = 0; i < _bins.size(); ++i) {
        coarse[i / ratio].frames += _bins[i].frames;
        coarse[i / ratio].bytes += _bins[i].bytes;
    }
    return coarse;
}

}  // namespace kestrune
