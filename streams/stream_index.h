#pragma once
// Stream numbers as tshark gives them (`tcp.stream`, `udp.stream`): frames
// fed in capture order, each TCP and UDP layer numbered by its conversation
// (both addresses and both ports, either direction), counting from 0 in the
// order conversations first appear, TCP and UDP each on its own count.
//
// TCP ports used again: a SYN (without ACK) whose sequence number differs
// from the first one seen from that side starts a new stream on the same
// addresses and ports; a SYN sent again with the same number is the same
// stream. Every TCP or UDP layer of a tunnelled frame is numbered in its own
// conversation, keyed on the IP layer that carries it.
#include "streams/transport_layers.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace kestrune::streams {

using StreamNumber = std::uint32_t;

// The stream of each of a frame's transport layers, in the order of
// `TransportLayers` (outermost first).
struct FrameStreams {
    std::array<StreamNumber, dissect::kMaxLayers> numbers{};
    int count = 0;
};

// Both ends of a conversation in one order, whichever side sent the frame.
struct ConversationKey {
    Transport transport = Transport::Tcp;
    IpAddress low_address, high_address;
    std::uint16_t low_port = 0, high_port = 0;

    friend bool operator==(const ConversationKey&, const ConversationKey&) = default;
};

struct ConversationKeyHash {
    std::size_t operator()(const ConversationKey& key) const;
};

ConversationKey conversation_key(const TransportLayer& layer);

class StreamIndex {
public:
    // Numbers the transport layers of the next frame.
    FrameStreams add(const TransportLayers& layers);
    StreamNumber stream_count(Transport transport) const {
        return transport == Transport::Tcp ? tcp_count_ : udp_count_;
    }

private:
    struct Conversation {
        StreamNumber number = 0;
        // The sequence number of the first segment from each side (the side
        // that sorts low in the key first); a SYN that differs starts anew.
        std::optional<std::uint32_t> first_sequence[2];
    };

    StreamNumber number_of(const TransportLayer& layer);

    std::unordered_map<ConversationKey, Conversation, ConversationKeyHash> conversations_;
    StreamNumber tcp_count_ = 0;
    StreamNumber udp_count_ = 0;
};

}  // namespace kestrune::streams
