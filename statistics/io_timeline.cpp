#include "statistics/io_timeline.h"

#include <algorithm>
#include <limits>

namespace kestrune {

static_assert(kTrafficClassCount == kPacketProtocolCount && int(TrafficClass::Tcp) == int(PacketProtocol::TCP) &&
              int(TrafficClass::Arp) == int(PacketProtocol::ARP) &&
              int(TrafficClass::Unknown) == int(PacketProtocol::Unknown));

TrafficClass traffic_class(PacketProtocol protocol) {
    const int value = int(protocol);
    return value < kTrafficClassCount ? TrafficClass(value) : TrafficClass::Unknown;
}

void IoTimeline::add(std::int64_t time_ms, TrafficClass traffic_class, qint64 length) {
    if (_packets.empty()) _start = _end = time_ms;
    _end = std::max(_end, time_ms + 1);
    const auto kept = std::uint32_t(std::clamp<qint64>(length, 0, std::numeric_limits<std::uint32_t>::max()));
    _packets.push_back({time_ms, kept, traffic_class});
}

void IoTimeline::clear() { *this = IoTimeline(); }

void IoTimeline::append(const IoTimeline& other) {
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
    // Packets come in time order, mostly: the bin of the last one is kept
    // with its span, and a division made only for a packet outside it (at a
    // million packets the divisions were most of the binning's time).
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    std::size_t at = 0;
    std::int64_t low = 0, high = kNone;  // [low, high): bin `at`'s times; none yet
    for (; _binned < _packets.size(); ++_binned) {
        const Packet& p = _packets[_binned];
        if (p.time_ms < low || p.time_ms >= high) {
            at = p.time_ms <= _start ? 0
                                     : std::min(std::size_t((p.time_ms - _start) / interval_ms), _bins.size() - 1);
            // The first bin holds what came earlier too, the last what came later.
            low = at == 0 ? kNone : _start + std::int64_t(at) * interval_ms;
            high = at + 1 == _bins.size() ? std::numeric_limits<std::int64_t>::max()
                                          : _start + std::int64_t(at + 1) * interval_ms;
        }
        IoBin& bin = _bins[at];
        const auto c = std::size_t(p.traffic_class);
        ++bin.packets[c];
        bin.bytes[c] += p.length;
    }
    return _bins;
}

}  // namespace kestrune
