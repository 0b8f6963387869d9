#pragma once
// Follow Stream over a capture held frame by frame (the window's store, a
// file read whole): which stream a frame's TCP or UDP is in, and that
// stream's reassembly. Both number every frame from the first, as a
// stream's number depends on every frame before it.
#include "streams/stream_follower.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrune::streams {

struct CapturedFrame {
    int link_type = 0;
    dissect::ByteReader bytes;  // empty when the frame's bytes are not at hand
    std::int64_t wire_length = 0;
};

// Frame `index` (0 to count - 1) of the capture; its bytes need hold only
// until the next call.
using CaptureFrames = std::function<CapturedFrame(std::uint64_t index)>;

// The stream of frame `frame`'s innermost `transport` layer that is its own
// (not one an ICMP error quotes), or none.
std::optional<StreamNumber> stream_of_frame(const CaptureFrames& frames, std::uint64_t frame,
                                            Transport transport);

// Stream `stream`'s reassembly over frames 0 to count - 1, finished. The
// chunks name each frame by its index plus `first_number` (1: the frame
// numbers a window shows).
StreamFollower follow_stream(const CaptureFrames& frames, std::uint64_t count, Transport transport,
                             StreamNumber stream, std::uint64_t first_number = 0);

// The reassembly of the stream of frame `picked`'s innermost `transport`
// layer (as stream_of_frame finds it) over frames 0 to count - 1, or none:
// what Follow Stream opens. In one pass over the frames where it can: the
// conversation is read from the picked frame first, and only that
// conversation's latest stream is followed up to the picked frame, which
// tells its number.
std::optional<StreamFollower> follow_stream_of_frame(const CaptureFrames& frames, std::uint64_t count,
                                                     std::uint64_t picked, Transport transport,
                                                     std::uint64_t first_number = 0);

}  // namespace kestrune::streams
