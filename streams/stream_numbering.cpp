/*
 * Takes each frame from its layer list to numbered transport layers, then lets callers list or
 * test the result. The fragment store and the stream index persist between calls, so a frame's
 * numbers depend on the frames added before it. The two free functions read only the finished
 * frame.
 */
#include "streams/stream_numbering.h"

namespace kestrune::streams {

NumberedFrame StreamNumbering::add(std::uint64_t frame, const dissect::LayerList& list,
                                   const dissect::ByteReader& bytes) {
    NumberedFrame out;
    out.layers = transport_layers(list, bytes);
    // Must come before the index, which numbers the layers as this step leaves them.
    fragments_.take(frame, list, bytes, out.layers);
    out.streams = index_.add(out.layers);
    return out;
}

LayerStreams layer_streams(const NumberedFrame& frame) {
    LayerStreams out;
    // Stops at the shorter count, so no entry is made from a layer or number alone.
    for (int i = 0; i < frame.layers.count && i < frame.streams.count; ++i)
        out.items[std::size_t(out.count++)] = {frame.layers.items[std::size_t(i)].transport,
                                               frame.streams.numbers[std::size_t(i)]};
    return out;
}

bool contains(const NumberedFrame& frame, Transport transport, StreamNumber stream) {
    // Both must match, since TCP and UDP count separately: TCP stream 3 is not UDP stream 3.
    for (int i = 0; i < frame.layers.count; ++i)
        if (frame.layers.items[std::size_t(i)].transport == transport && frame.streams.numbers[std::size_t(i)] == stream)
            return true;
    return false;
}

}  // namespace kestrune::streams
