/*
 * Picks one stream's layers out of the frames and turns their payload into chunks, both sides in
 * one list in the order placed. UDP goes straight there; TCP goes through add_tcp and add_segment
 * to place(), or into the side's waiting map when bytes before it are missing. Frames must come in
 * capture order, since the first names node 0 and a side's first TCP segment sets its base.
 */
#include "streams/stream_follower.h"

namespace kestrune::streams {

void StreamFollower::add(std::uint64_t frame, const TransportLayers& layers, const FrameStreams& streams) {
    for (int i = 0; i < layers.count && i < streams.count; ++i) {
        const TransportLayer& layer = layers.items[std::size_t(i)];
        if (layer.transport != transport_ || streams.numbers[std::size_t(i)] != stream_ || layer.quoted) continue;
        if (!nodes_[0]) {
            nodes_[0] = FollowEndpoint{layer.source, layer.source_port};
            nodes_[1] = FollowEndpoint{layer.destination, layer.destination_port};
        }
        // The port is compared too, as both ends may have one address.
        const bool from_node0 = layer.source == nodes_[0]->address && layer.source_port == nodes_[0]->port;
        const FollowSide side = from_node0 ? FollowSide::Node0 : FollowSide::Node1;
        // A reassembled datagram's payload lies in its fragments' frames.
        const std::vector<PayloadPiece> own{PayloadPiece{frame, layer.payload_offset, layer.payload_length}};
        const std::vector<PayloadPiece>& pieces = layer.pieces ? *layer.pieces : own;
        if (transport_ == Transport::Tcp) {
            add_tcp(side, layer, pieces);
            continue;
        }
        for (const PayloadPiece& piece : pieces) {
            if (piece.length == 0) continue;
            chunks_.push_back(FollowChunk{side, false, piece.frame, piece.offset, piece.length});
            sides_[int(side)].placed += piece.length;
        }
    }
}

std::int64_t StreamFollower::position(const Side& side, std::uint32_t sequence) {
    // Wraps as the sequence numbers do, and the signed difference tells before from after. With
    // base 0xFFFFFFF0 and next 32, 0x10 is expected, so sequence 0x18 is position 40 and 0x08 is
    // 24.
    const std::uint32_t expected = side.base + std::uint32_t(side.next);
    return std::int64_t(side.next) + std::int32_t(sequence - expected);
}

void StreamFollower::add_tcp(FollowSide side_id, const TransportLayer& layer,
                             const std::vector<PayloadPiece>& pieces) {
    Side& side = sides_[int(side_id)];
    const bool syn = layer.tcp_flags & kTcpSyn;
    if (!side.started) {
        side.started = true;
        // A SYN's own number comes before the first byte.
        side.base = syn ? layer.sequence + 1 : layer.sequence;
    }
    // The peer acknowledging bytes past a gap on its side had them: they
    // will not come, so what waits behind the gap is placed after its mark.
    Side& peer = sides_[1 - int(side_id)];
    if ((layer.tcp_flags & kTcpAck) && peer.started) {
        // One acknowledgement can pass several gaps. With a segment waiting at 300, acknowledging
        // up to 301 gives the gap up, and 300 does not yet.
        while (!peer.waiting.empty() && position(peer, layer.acknowledged) > std::int64_t(peer.waiting.begin()->first))
            give_up_first_gap(FollowSide(1 - int(side_id)));
    }
    // The acknowledgement above counts even so; only this layer's payload is left out.
    if (layer.in_cut_fragment) return;
    std::uint32_t sequence = syn ? layer.sequence + 1 : layer.sequence;
    for (const PayloadPiece& piece : pieces) {
        add_segment(side_id, sequence, Waiting{piece.frame, piece.offset, piece.length});
        sequence += piece.length;
    }
}

void StreamFollower::add_segment(FollowSide side_id, std::uint32_t sequence, Waiting segment) {
    Side& side = sides_[int(side_id)];
    if (segment.length == 0) return;
    std::int64_t at = position(side, sequence);
    if (at < 0) {
        // Bytes from before the side's first (what came before the capture
        // began, sent again): only what reaches past them counts.
        if (std::uint64_t(-at) >= segment.length) return;
        // At -10 with 30 bytes, the last 20 are kept, from position 0.
        segment.offset += std::uint32_t(-at);
        segment.length -= std::uint32_t(-at);
        at = 0;
    }
    if (!place(side_id, std::uint64_t(at), segment)) {
        side.waiting.emplace(std::uint64_t(at), segment);
        // Giving up places at least the first waiting segment, so the map is back within its
        // limit.
        if (side.waiting.size() > kMaxWaitingSegments) give_up_first_gap(side_id);
        return;
    }
    place_waiting(side_id);
}

bool StreamFollower::place(FollowSide side_id, std::uint64_t at, const Waiting& segment) {
    Side& side = sides_[int(side_id)];
    if (at > side.next) return false;
    const std::uint64_t end = at + segment.length;
    if (end <= side.next) return true;  // all of it placed already
    // With next at 100, bytes 90 to 120 skip 10 and add 20.
    const std::uint32_t skip = std::uint32_t(side.next - at);
    const std::uint32_t length = segment.length - skip;
    chunks_.push_back(FollowChunk{side_id, false, segment.frame, segment.offset + skip, length});
    side.next += length;
    side.placed += length;
    return true;
}

void StreamFollower::place_waiting(FollowSide side_id) {
    Side& side = sides_[int(side_id)];
    while (!side.waiting.empty() && side.waiting.begin()->first <= side.next) {
        const auto first = side.waiting.begin();
        place(side_id, first->first, first->second);
        // Erased even if place() added nothing, as for a copy of bytes already there.
        side.waiting.erase(first);
    }
}

void StreamFollower::give_up_first_gap(FollowSide side_id) {
    Side& side = sides_[int(side_id)];
    // Needs a waiting segment. The first lies past `next`, since place_waiting clears those that
    // do not, so the gap has a length: next 100 and a segment at 300 mark 200 bytes.
    const auto first = side.waiting.begin();
    chunks_.push_back(FollowChunk{side_id, true, first->second.frame, 0, first->first - side.next});
    side.next = first->first;
    place_waiting(side_id);
}

void StreamFollower::finish() {
    // What waits on node 0's side goes before node 1's; each round takes out at least one segment,
    // so the loop ends.
    for (FollowSide side : {FollowSide::Node0, FollowSide::Node1})
        while (!sides_[int(side)].waiting.empty()) give_up_first_gap(side);
}

}  // namespace kestrune::streams
