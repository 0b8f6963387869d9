/*
 * Turns frames, handed over in capture order, into the records a filter reads. The count,
 * reference times and optional stream numbering carry over between calls, so leaving out a frame
 * changes what later ones get.
 */
#include "display_filter/frame_sequence.h"

namespace kestrune::display_filter {

FrameSequence::FrameSequence(bool number_streams) {
    if (number_streams) numbering_.emplace();
}

FilterFrame FrameSequence::next(int link_type, const std::uint8_t* data, std::size_t captured_length,
                                std::int64_t wire_length, std::int64_t epoch_ns) {
    FilterFrame f;
    f.link_type = link_type;
    f.data = data;
    f.captured_length = captured_length;
    f.wire_length = wire_length;
    f.number = ++count_;
    // The first frame is its own reference: times 100, 130, 120 give deltas 0, 30, -10.
    if (count_ == 1) first_ns_ = previous_ns_ = epoch_ns;
    f.epoch_ns = epoch_ns;
    f.since_first_ns = epoch_ns - first_ns_;
    f.since_previous_ns = epoch_ns - previous_ns_;
    previous_ns_ = epoch_ns;
    if (numbering_) {
        const dissect::ByteReader bytes(data, captured_length);
        dissect::LayerList layers;
        dissect::walk_frame(link_type, bytes, wire_length, layers);
        // The follower's frame index is the caller's business: here it only
        // tells fragments of one datagram apart.
        streams_ = streams::layer_streams(numbering_->add(count_ - 1, layers, bytes));
        // Points into this object, so the returned frame must not outlive it.
        f.streams = &streams_;
    }
    return f;
}

}  // namespace kestrune::display_filter
