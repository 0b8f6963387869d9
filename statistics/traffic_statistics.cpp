#include "statistics/traffic_statistics.h"

#include <utility>

namespace kestrune {
namespace {

constexpr qsizetype kPacketsBetweenClockReads = 256;

}  // namespace

void TrafficStatistics::clear() {
    _counted = 0;
    _conversations.clear();
    _fragments = streams::IpFragments();
    _hierarchy.clear();
}

TrafficStatistics TrafficStatistics::hand_over() {
    TrafficStatistics out;
    out._counted = _counted;
    // Without the tally's index: the shown counts never count further, and
    // copying the index would copy most of the tally once a second.
    out._conversations = _conversations.lists_only();
    out._hierarchy = _hierarchy;
    return out;
}

void TrafficStatistics::take_over(TrafficStatistics& handed) {
    std::swap(_counted, handed._counted);
    std::swap(_conversations, handed._conversations);
    std::swap(_fragments, handed._fragments);
    std::swap(_hierarchy, handed._hierarchy);
}

std::size_t TrafficStatistics::memory_bytes() const {
    return sizeof(*this) + _conversations.memory_bytes() + _hierarchy.memory_bytes();
}

bool TrafficStatistics::take(const PacketStore& store, std::chrono::nanoseconds budget, std::size_t max_bytes) {
    if (store.size() < _counted) clear();
    if (store.size() == _counted) return false;
    const auto began = std::chrono::steady_clock::now();
    while (_counted < store.size()) {
        const qsizetype i = _counted;
        const PacketRow row = store.rows.at(i);
        const std::int64_t t = local_epoch_ms(row.time);
        _conversations.note_time(t);
        const PacketPayloadList::FrameView frame = store.payloads.frame_at(i);
        // A frame whose dump came as text (not from the dissector's walk),
        // or whose bytes cannot be read back, counts in the root alone, and
        // in the conversations by its row.
        if (frame.source && !frame.unreadable) {
            const dissect::ByteReader bytes(reinterpret_cast<const unsigned char*>(frame.bytes.constData()),
                                            std::size_t(frame.bytes.size()));
            dissect::LayerList layers;
            dissect::walk_frame(frame.source.link_type, bytes, frame.source.wire_length, layers);
            const FrameConversations found = frame_conversations(layers, bytes, _fragments, std::uint64_t(i));
            _conversations.add(found, row.length, i, t);
            _hierarchy.add(hierarchy_path(layers, found), row.length);
        } else {
            _conversations.add(row, i, t);
            _hierarchy.add({}, row.length);
        }
        ++_counted;
        if (_counted % kPacketsBetweenClockReads == 0 &&
            (std::chrono::steady_clock::now() - began >= budget || memory_bytes() > max_bytes))
            break;
    }
    return true;
}

}  // namespace kestrune
