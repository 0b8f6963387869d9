#include "statistics/io_timeline.h"

#include <algorithm>
#include <limits>

namespace kestrune {

TrafficClass traffic_class(const QString& protocol) {
    for (int i = 0; i < kTrafficClassCount - 1; ++i)
        if (protocol == QLatin1String(kTrafficClassNames[std::size_t(i)])) return TrafficClass(i);
    return TrafficClass::Unknown;
}

void IoTimeline::add(std::int64_t time_ms, TrafficClass traffic_class, qint64 length) {
    if (_packets.empty()) _start = _end = time_ms;
    _end = std::max(_end, time_ms + 1);
    const auto kept = std::uint32_t(std::clamp<qint64>(length, 0, std::numeric_limits<std::uint32_t>::max()));
    _packets.push_back({time_ms, kept, traffic_class});
}

void IoTimeline::clear() { *this = IoTimeline(); }

void IoTimeline::append(const IoTimeline& other) {
    _packets.reserve(_packets.size() + other._packets.size());
    for (const Packet& p : other._packets) add(p.time_ms, p.traffic_class, p.length);
}

std::int64_t IoTimeline::interval_for(std::int64_t interval_ms) const {
    interval_ms = std::clamp(interval_ms, kShortestIntervalMs, kLongestIntervalMs);
    const std::int64_t span = _end - _start;
    while ((span + interval_ms - 1) / interval_ms > kMostBins) interval_ms *= 2;
    return interval_ms;
}

const std::vector<IoBin>& IoTimeline::bins(std::int64_t interval_ms) {
    interval_ms = interval_for(interval_ms);
    if (interval_ms != _bins_interval) {
        _bins.clear();
        _binned = 0;
        _bins_interval = interval_ms;
    }
    if (_packets.empty()) return _bins;
    const std::size_t needed = std::size_t((_end - _start + interval_ms - 1) / interval_ms);
    if (_bins.size() < needed) _bins.resize(needed);
    for (; _binned < _packets.size(); ++_binned) {
        const Packet& p = _packets[_binned];
        const std::size_t at = p.time_ms <= _start ? 0 : std::size_t((p.time_ms - _start) / interval_ms);
        IoBin& bin = _bins[std::min(at, _bins.size() - 1)];
        const auto c = std::size_t(p.traffic_class);
        ++bin.packets[c];
        bin.bytes[c] += p.length;
    }
    return _bins;
}

}  // namespace kestrune
