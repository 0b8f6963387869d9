#include "statistics/traffic_statistics.h"

#include <utility>

namespace kestrune {
namespace {

constexpr qsizetype kPacketsBetweenClockReads = 256;

}  // namespace

void TrafficStatistics::clear() {
    _counted = 0;
    _clock.clear();
    _conversations.clear();
    _hierarchy.clear();
    _timeline.clear();
}

TrafficStatistics TrafficStatistics::hand_over() {
    TrafficStatistics out;
    out._counted = _counted;
    out._clock = _clock;
    out._conversations = _conversations;
    out._hierarchy = _hierarchy;
    out._timeline = std::move(_timeline);
    _timeline.clear();
    return out;
}

void TrafficStatistics::take_over(TrafficStatistics& handed) {
    std::swap(_counted, handed._counted);
    std::swap(_clock, handed._clock);
    std::swap(_conversations, handed._conversations);
    std::swap(_hierarchy, handed._hierarchy);
    _timeline.append(handed._timeline);
    handed._timeline.clear();
}

bool TrafficStatistics::take(const PacketStore& store, std::chrono::nanoseconds budget) {
    if (store.size() < _counted) clear();
    if (store.size() == _counted) return false;
    const auto began = std::chrono::steady_clock::now();
    while (_counted < store.size()) {
        const qsizetype i = _counted;
        const PacketRow row = store.rows.at(i);
        const std::int64_t t = _clock.next(row.time);
        _conversations.add(row, i, t);
        _timeline.add(t, traffic_class(row.protocol), row.length);
        const PacketPayload payload = store.payloads.at(i);
        const LayerDumpSource& source = payload.layers_source();
        // A frame whose dump came as text (not from the dissector's walk)
        // counts in the root alone.
        if (source)
            _hierarchy.add(layer_path(source.link_type, payload.bytes(), source.wire_length), row.length);
        else
            _hierarchy.add({}, row.length);
        ++_counted;
        if (_counted % kPacketsBetweenClockReads == 0 && std::chrono::steady_clock::now() - began >= budget)
            break;
    }
    return true;
}

}  // namespace kestrune
