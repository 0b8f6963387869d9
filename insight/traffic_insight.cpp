#include "insight/traffic_insight.h"

namespace kestrune {
namespace {

constexpr qsizetype kFramesBetweenClockReads = 256;

}  // namespace

void TrafficInsight::clear() {
    _taken = 0;
    _names.clear();
    _detector.clear();
}

bool TrafficInsight::take(const PacketStore& store, std::chrono::nanoseconds budget) {
    if (store.size() < _taken) clear();
    if (store.size() == _taken) return false;
    const auto began = std::chrono::steady_clock::now();
    while (_taken < store.size()) {
        const qsizetype i = _taken++;
        const PacketPayloadList::FrameView frame = store.payloads.frame_at(i);
        // A frame whose dump came as text, or whose bytes cannot be read
        // back, tells nothing here.
        if (frame.source && !frame.unreadable) {
            const dissect::ByteReader bytes(reinterpret_cast<const unsigned char*>(frame.bytes.constData()),
                                            std::size_t(frame.bytes.size()));
            dissect::LayerList layers;
            dissect::walk_frame(frame.source.link_type, bytes, frame.source.wire_length, layers);
            _scratch.clear();
            names::dns_answer_names(layers, bytes, _scratch);
            _names.add(_scratch);
            _detector.add(layers, bytes, local_epoch_ms(store.rows.at(i).time));
        }
        if (_taken % kFramesBetweenClockReads == 0 && std::chrono::steady_clock::now() - began >= budget)
            break;
    }
    return true;
}

}  // namespace kestrune
