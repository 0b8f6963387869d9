#include "streams/follow_capture.h"

#include "streams/stream_numbering.h"

namespace kestrune::streams {
namespace {

NumberedFrame number(StreamNumbering& numbering, const CaptureFrames& frames, std::uint64_t index,
                     std::uint64_t first_number) {
    const CapturedFrame frame = frames(index);
    dissect::LayerList layers;
    dissect::walk_frame(frame.link_type, frame.bytes, frame.wire_length, layers);
    return numbering.add(index + first_number, layers, frame.bytes);
}

}  // namespace

std::optional<StreamNumber> stream_of_frame(const CaptureFrames& frames, std::uint64_t frame,
                                            Transport transport) {
    StreamNumbering numbering;
    for (std::uint64_t i = 0; i < frame; ++i) (void)number(numbering, frames, i, 0);
    const NumberedFrame numbered = number(numbering, frames, frame, 0);
    std::optional<StreamNumber> found;
    for (int i = 0; i < numbered.layers.count; ++i) {
        const TransportLayer& layer = numbered.layers.items[std::size_t(i)];
        if (layer.transport == transport && !layer.quoted) found = numbered.streams.numbers[std::size_t(i)];
    }
    return found;
}

StreamFollower follow_stream(const CaptureFrames& frames, std::uint64_t count, Transport transport,
                             StreamNumber stream, std::uint64_t first_number) {
    StreamNumbering numbering;
    StreamFollower follower(transport, stream);
    for (std::uint64_t i = 0; i < count; ++i) {
        const NumberedFrame numbered = number(numbering, frames, i, first_number);
        follower.add(i + first_number, numbered.layers, numbered.streams);
    }
    follower.finish();
    return follower;
}

}  // namespace kestrune::streams
