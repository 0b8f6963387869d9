#pragma once
// Follow Stream's reassembly: one stream's payload, each side in the order
// its sender meant it. TCP bytes are placed by sequence number: a
// retransmission or an overlap adds nothing the first copy did not, a
// segment that comes early waits for the bytes before it, and bytes that
// never came show as a gap of their length. UDP payloads follow in frame
// order. Each chunk names its side and its frame, so that a view can colour
// it and select the packet it came from.
//
// Memory: a chunk is a reference into its frame (which frame, where, how
// long), never a copy of the bytes, so a stream costs a few words per
// segment however large it grows. A gap is given up for lost, and marked,
// when the peer acknowledges bytes past it (the receiver had them, the
// capture did not), when too many segments wait behind it, and at the
// capture's end. Sequence numbers
// are compared modulo 2^32 (a stream may wrap), and a side's position is
// kept in 64 bits, so a jump of a billion bytes is one gap, not a billion.
#include "streams/stream_index.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kestrune::streams {

// Node 0 sent the stream's first frame; node 1 is its peer.
enum class FollowSide : std::uint8_t { Node0 = 0, Node1 = 1 };

struct FollowChunk {
    FollowSide side = FollowSide::Node0;
    // A gap: `length` bytes of this side never captured; `frame` is the
    // first frame after them. Otherwise the bytes are `length` bytes at
    // `offset` in frame `frame`.
    bool gap = false;
    std::uint64_t frame = 0;
    std::uint32_t offset = 0;
    std::uint64_t length = 0;
};

struct FollowEndpoint {
    IpAddress address;
    std::uint16_t port = 0;
};

class StreamFollower {
public:
    // Segments waiting behind a gap, per side, before the gap is marked lost.
    static constexpr std::size_t kMaxWaitingSegments = 4096;

    StreamFollower(Transport transport, StreamNumber stream) : transport_(transport), stream_(stream) {}

    // Takes the frame `frame` (the caller's index, handed back in chunks),
    // with its transport layers and their stream numbers; frames of other
    // streams are passed over.
    void add(std::uint64_t frame, const TransportLayers& layers, const FrameStreams& streams);
    // Places what still waits behind a gap at the end of the capture, each
    // after its gap's mark. Call once, after the last frame.
    void finish();

    Transport transport() const { return transport_; }
    StreamNumber stream() const { return stream_; }
    // Empty until the stream's first frame.
    const std::optional<FollowEndpoint>& node(FollowSide side) const { return nodes_[int(side)]; }
    const std::vector<FollowChunk>& chunks() const { return chunks_; }
    // Payload bytes placed for `side` (gaps not counted).
    std::uint64_t bytes(FollowSide side) const { return sides_[int(side)].placed; }

private:
    struct Waiting {
        std::uint64_t frame;
        std::uint32_t offset;
        std::uint32_t length;
    };
    struct Side {
        // Whether the sequence base is known; `next` is the position (from
        // the base, in 64 bits) of the first byte not yet placed.
        bool started = false;
        std::uint32_t base = 0;
        std::uint64_t next = 0;
        std::uint64_t placed = 0;
        std::multimap<std::uint64_t, Waiting> waiting;  // by position
    };

    void add_tcp(FollowSide side, const TransportLayer& layer, const std::vector<PayloadPiece>& pieces);
    void add_segment(FollowSide side, std::uint32_t sequence, Waiting segment);
    // The 64-bit position of sequence number `sequence`, read as the one
    // nearest the side's next expected byte; below zero before the base.
    static std::int64_t position(const Side& side, std::uint32_t sequence);
    // Places bytes at `at` if they reach past what is placed; true if they
    // do not start past it (so nothing of them is left waiting).
    bool place(FollowSide side, std::uint64_t at, const Waiting& segment);
    void place_waiting(FollowSide side);
    void give_up_first_gap(FollowSide side);

    Transport transport_;
    StreamNumber stream_;
    std::optional<FollowEndpoint> nodes_[2];
    Side sides_[2];
    std::vector<FollowChunk> chunks_;
};

}  // namespace kestrune::streams
