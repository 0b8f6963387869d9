/*
 * Finds the stream a frame is in and reassembles it, by running the frames in order from frame 0
 * through a StreamNumbering. stream_of_frame stops at the frame asked for, while follow_stream
 * hands every numbered frame to a StreamFollower. follow_stream_of_frame tries to do both in one
 * pass, by the picked frame's conversation, and falls back on the other two when that frame does
 * not bear it out. Each pass starts a numbering of its own, so nothing carries over between calls.
 */
#include "streams/follow_capture.h"

#include "streams/stream_numbering.h"

namespace kestrune::streams {
namespace {

NumberedFrame number(StreamNumbering& numbering, const CaptureFrames& frames, std::uint64_t index,
                     std::uint64_t first_number) {
    // The frame is walked and numbered within this one call, since its bytes hold only until
    // `frames` is called again.
    const CapturedFrame frame = frames(index);
    dissect::LayerList layers;
    dissect::walk_frame(frame.link_type, frame.bytes, frame.wire_length, layers);
    return numbering.add(index + first_number, layers, frame.bytes);
}

// The frame's innermost `transport` layer that is its own, or none.
const TransportLayer* innermost(const TransportLayers& layers, Transport transport, int* index = nullptr) {
    const TransportLayer* found = nullptr;
    for (int i = 0; i < layers.count; ++i) {
        const TransportLayer& layer = layers.items[std::size_t(i)];
        if (layer.transport != transport || layer.quoted) continue;
        // No break: a later match replaces an earlier one, which leaves the innermost. `index` is
        // written only on a match, so the caller's value stays when there is none.
        found = &layer;
        if (index) *index = i;
    }
    return found;
}

// The conversation of the picked frame's layer, read from that frame alone;
// none when only the frames before it can tell (its TCP lies in a
// fragmented datagram).
std::optional<ConversationKey> picked_conversation(const CaptureFrames& frames, std::uint64_t picked,
                                                   Transport transport) {
    const CapturedFrame frame = frames(picked);
    dissect::LayerList layers;
    dissect::walk_frame(frame.link_type, frame.bytes, frame.wire_length, layers);
    const TransportLayers own = transport_layers(layers, frame.bytes);
    const TransportLayer* layer = innermost(own, transport);
    if (!layer || layer->in_fragment) return std::nullopt;
    // One layer in a fragment anywhere in the frame is enough to give up, even when the layer
    // found is not in one.
    for (const TransportLayer& other : own)
        if (other.in_fragment) return std::nullopt;
    return conversation_key(*layer);
}

}  // namespace

std::optional<StreamNumber> stream_of_frame(const CaptureFrames& frames, std::uint64_t frame,
                                            Transport transport) {
    StreamNumbering numbering;
    // The results are dropped; these frames are numbered only to bring the numbering to where it
    // stands at `frame`.
    for (std::uint64_t i = 0; i < frame; ++i) (void)number(numbering, frames, i, 0);
    const NumberedFrame numbered = number(numbering, frames, frame, 0);
    std::optional<StreamNumber> found;
    for (int i = 0; i < numbered.layers.count; ++i) {
        const TransportLayer& layer = numbered.layers.items[std::size_t(i)];
        // The last match wins here as in innermost. The numbers run parallel to the layers, so one
        // index serves both.
        if (layer.transport == transport && !layer.quoted) found = numbered.streams.numbers[std::size_t(i)];
    }
    return found;
}

std::optional<StreamFollower> follow_stream_of_frame(const CaptureFrames& frames, std::uint64_t count,
                                                     std::uint64_t picked, Transport transport,
                                                     std::uint64_t first_number) {
    // Checked first, so `frames` is never asked for a frame past the end.
    if (picked >= count) return std::nullopt;
    const std::optional<ConversationKey> key = picked_conversation(frames, picked, transport);
    if (!key) {
        // The long way takes two passes: one up to the picked frame for the number, then one over
        // all frames for the reassembly.
        const std::optional<StreamNumber> stream = stream_of_frame(frames, picked, transport);
        if (!stream) return std::nullopt;
        return follow_stream(frames, count, transport, *stream, first_number);
    }
    StreamNumbering numbering;
    // A new stream on the same ports takes the conversation's frames from
    // then on: before the picked frame only the latest can be its stream.
    std::optional<StreamFollower> latest;
    bool picked_seen = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const NumberedFrame numbered = number(numbering, frames, i, first_number);
        std::optional<StreamNumber> on_key;
        for (int l = 0; l < numbered.layers.count; ++l)
            if (conversation_key(numbered.layers.items[std::size_t(l)]) == *key)
                on_key = numbered.streams.numbers[std::size_t(l)];
        // If streams 3 and then 7 use these ports before the picked frame, the follower of 3 is
        // dropped and one for 7 starts at this frame. Once the picked frame has been seen, a later
        // stream on the same ports no longer replaces it.
        if (on_key && !picked_seen && (!latest || latest->stream() != *on_key))
            latest.emplace(transport, *on_key);
        // Comes after the replacement above, so the frame that opens a stream is also the first
        // one its follower gets.
        if (latest) latest->add(i + first_number, numbered.layers, numbered.streams);
        if (i != picked) continue;
        int index = -1;
        // The picked layer is the one read alone; anything else (a frame
        // read otherwise now) is followed the long way.
        if (!innermost(numbered.layers, transport, &index) || !latest ||
            numbered.streams.numbers[std::size_t(index)] != latest->stream() ||
            conversation_key(numbered.layers.items[std::size_t(index)]) != *key) {
            // What `latest` gathered is given up, and the frames are read again from the first.
            const std::optional<StreamNumber> stream = stream_of_frame(frames, picked, transport);
            if (!stream) return std::nullopt;
            return follow_stream(frames, count, transport, *stream, first_number);
        }
        // From here on the follower's stream is settled, and the remaining frames only add to it.
        picked_seen = true;
    }
    if (!latest) return std::nullopt;
    latest->finish();
    return latest;
}

StreamFollower follow_stream(const CaptureFrames& frames, std::uint64_t count, Transport transport,
                             StreamNumber stream, std::uint64_t first_number) {
    StreamNumbering numbering;
    StreamFollower follower(transport, stream);
    for (std::uint64_t i = 0; i < count; ++i) {
        const NumberedFrame numbered = number(numbering, frames, i, first_number);
        // Frames of other streams are passed on too; the follower was given the number of the one
        // it is to gather.
        follower.add(i + first_number, numbered.layers, numbered.streams);
    }
    follower.finish();
    return follower;
}

}  // namespace kestrune::streams
