/*
 * Gives each transport layer the number of its stream, counting TCP and UDP apart. Both directions
 * of a conversation make the same key, its ends ordered as low and high, and number_of looks that
 * key up or takes the next number. Frames must come in capture order, since numbers are given at
 * first sight.
 */
#include "streams/stream_index.h"

#include <tuple>

namespace kestrune::streams {
namespace {

// The sequence number a side's stream is measured from: a SYN's own, or for a
// side first seen mid-stream, one before its first byte (the same base
// tshark's relative sequence numbers start from).
std::uint32_t base_sequence(const TransportLayer& layer) {
    return (layer.tcp_flags & kTcpSyn) ? layer.sequence : layer.sequence - 1;
}

bool sends_from_low_side(const TransportLayer& layer) {
    // Ports decide when both addresses are the same.
    return std::tie(layer.source, layer.source_port) <= std::tie(layer.destination, layer.destination_port);
}

}  // namespace

std::size_t ConversationKeyHash::operator()(const ConversationKey& key) const {
    std::size_t h = std::size_t(key.transport) * 0x9e3779b97f4a7c15ull;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (std::uint8_t i = 0; i < key.low_address.size; ++i) mix(key.low_address.bytes[i]);
    for (std::uint8_t i = 0; i < key.high_address.size; ++i) mix(key.high_address.bytes[i]);
    mix(key.low_port);
    mix(key.high_port);
    return h;
}

// Between ports 5000 and 443 of one address, the low end is 443 whichever sent the frame.
ConversationKey conversation_key(const TransportLayer& layer) {
    ConversationKey key;
    key.transport = layer.transport;
    if (sends_from_low_side(layer)) {
        key.low_address = layer.source;
        key.low_port = layer.source_port;
        key.high_address = layer.destination;
        key.high_port = layer.destination_port;
    } else {
        key.low_address = layer.destination;
        key.low_port = layer.destination_port;
        key.high_address = layer.source;
        key.high_port = layer.source_port;
    }
    return key;
}

FrameStreams StreamIndex::add(const TransportLayers& layers) {
    FrameStreams out;
    // Kept in the layers' order, which StreamFollower::add relies on to pair them.
    for (const TransportLayer& layer : layers) out.numbers[std::size_t(out.count++)] = number_of(layer);
    return out;
}

StreamNumber StreamIndex::number_of(const TransportLayer& layer) {
    const bool tcp = layer.transport == Transport::Tcp;
    StreamNumber& count = tcp ? tcp_count_ : udp_count_;
    auto [it, fresh] = conversations_.try_emplace(conversation_key(layer));
    Conversation& c = it->second;
    if (fresh) c.number = count++;
    // A quoted header says nothing of the stream's own sequence.
    if (!tcp || layer.quoted) return c.number;
    const int side = sends_from_low_side(layer) ? 0 : 1;
    const bool bare_syn = (layer.tcp_flags & (kTcpSyn | kTcpAck)) == kTcpSyn;
    // A SYN repeated with the same number is a retransmission and stays in its stream; one with
    // another number opens a new connection on the same ports. After a first SYN at 1000, another
    // at 1000 keeps the stream's number and one at 5000 takes the next.
    if (!fresh && bare_syn && c.first_sequence[side] && *c.first_sequence[side] != layer.sequence) {
        // Clears both sides, as the old connection's sequences say nothing of the new one.
        c = Conversation{};
        c.number = count++;
    }
    if (!c.first_sequence[side]) c.first_sequence[side] = base_sequence(layer);
    return c.number;
}

}  // namespace kestrune::streams
