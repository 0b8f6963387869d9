/*
 * Feeds stored frames in order to the DNS names and the application detector. take() resumes at
 * the count of frames already passed, which includes those that could not be walked. clear()
 * resets that count together with both results, since they must cover the same frames.
 */
#include "insight/traffic_insight.h"

namespace kestrune {

bool walk_held_frame(const PacketPayloadList::FrameView& frame, dissect::ByteReader& bytes,
                     dissect::LayerList& layers) {
    if (!frame.source || frame.unreadable) return false;
    bytes = dissect::ByteReader(reinterpret_cast<const unsigned char*>(frame.bytes.constData()),
                                std::size_t(frame.bytes.size()));
    dissect::walk_frame(frame.source.link_type, bytes, frame.source.wire_length, layers);
    return true;
}

void TrafficInsight::clear() {
    _taken = 0;
    _names.clear();
    _detector.clear();
}

bool TrafficInsight::take(const PacketStore& store, std::chrono::nanoseconds budget) {
    if (store.size() < _taken) clear();
    const auto began = std::chrono::steady_clock::now();
    const qsizetype had = _taken;
    // The clock is read every few hundred frames.
    for (qsizetype next_check = _taken + 256; _taken < store.size(); ++_taken) {
        dissect::ByteReader bytes;
        dissect::LayerList layers;
        if (walk_held_frame(store.payloads.frame_at(_taken), bytes, layers)) {
            _scratch.clear();
            names::dns_answer_names(layers, bytes, _scratch);
            _names.add(_scratch);
            _detector.add(layers, bytes, local_epoch_ms(store.rows.at(_taken).time));
        }
        if (_taken == next_check) {
            if (std::chrono::steady_clock::now() - began >= budget) {
                // The break skips the loop's own increment, so the frame just handled is counted
                // here; otherwise the next call would take it twice. Starting from 0, the first
                // check falls at index 256, so even a zero budget takes up to 257 frames.
                ++_taken;
                break;
            }
            next_check += 256;
        }
    }
    return _taken != had;
}

}  // namespace kestrune
