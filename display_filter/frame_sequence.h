#pragma once
// The numbers and times a display filter sees, frame after frame of one file
// or capture run: frame.number counts every frame, whatever else keeps or
// drops it, and the times are relative to the first frame and to the one
// before, as tshark gives them. Asked to, it numbers the frames' streams as
// well (tcp.stream, udp.stream): a stream's number depends on every frame
// before, so it is made here, in the order the frames come.
#include "display_filter/frame_fields.h"
#include "streams/stream_numbering.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrune::display_filter {

class FrameSequence {
public:
    // `number_streams`: each frame is walked and numbered into its streams
    // (what a filter that reads_streams() needs; it costs a walk a frame).
    explicit FrameSequence(bool number_streams = false);

    // The next frame, captured at `epoch_ns` (nanoseconds since the epoch).
    // Its stream numbers, when made, hold until the next call.
    FilterFrame next(int link_type, const std::uint8_t* data, std::size_t captured_length,
                     std::int64_t wire_length, std::int64_t epoch_ns);

private:
    std::uint64_t count_ = 0;
    std::int64_t first_ns_ = 0;
    std::int64_t previous_ns_ = 0;
    std::optional<streams::StreamNumbering> numbering_;  // a copy numbers on from where this one is
    streams::LayerStreams streams_;
};

}  // namespace kestrune::display_filter
