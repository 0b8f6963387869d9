#pragma once
// The whole of stream numbering for a capture read in order, frame by
// frame: the transport layers of each frame, fragmented datagrams put
// together, and each layer's stream number as tshark gives it. What a
// display filter's `tcp.stream == N` and Follow Stream both start from:
//
//   StreamNumbering numbering;
//   for each frame i:  NumberedFrame n = numbering.add(i, layers, bytes);
//                      if (contains(n, Transport::Tcp, 3)) ...
#include "streams/ip_fragments.h"
#include "streams/stream_index.h"

#include <cstdint>

namespace kestrune::streams {

struct NumberedFrame {
    TransportLayers layers;
    FrameStreams streams;  // index-aligned with `layers`
};

// What tcp.stream and udp.stream read of a frame: the protocol and stream
// of each of its transport layers, outermost first.
struct LayerStreams {
    struct Entry {
        Transport transport = Transport::Tcp;
        StreamNumber number = 0;
    };
    std::array<Entry, dissect::kMaxLayers> items{};
    int count = 0;

    const Entry* begin() const { return items.data(); }
    const Entry* end() const { return items.data() + count; }
};
LayerStreams layer_streams(const NumberedFrame& frame);

class StreamNumbering {
public:
    // Frame `frame` (the caller's index, in capture order) with its walked
    // layers and its bytes.
    NumberedFrame add(std::uint64_t frame, const dissect::LayerList& list, const dissect::ByteReader& bytes);
    StreamNumber stream_count(Transport transport) const { return index_.stream_count(transport); }

private:
    IpFragments fragments_;
    StreamIndex index_;
};

// Whether any of the frame's `transport` layers is in stream `stream` (a
// tunnelled frame may be in several).
bool contains(const NumberedFrame& frame, Transport transport, StreamNumber stream);

}  // namespace kestrune::streams
