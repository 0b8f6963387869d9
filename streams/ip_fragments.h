#pragma once
// IP datagrams put together from their fragments, for the conversations:
// as tshark reassembles them, the transport layer of a fragmented datagram
// belongs to the frame that makes the datagram whole, not to its first
// fragment, and its payload is the bytes of every fragment in order.
//
// IPv4 fragments are matched on addresses, identification and protocol;
// IPv6 ones on addresses and the Fragment header's identification. A
// fragment that overlaps bytes already held adds only the bytes beyond
// them. Memory is bounded: at most kMaxDatagrams wait at once (the oldest
// is dropped for a new one), each of at most kMaxPieces fragments.
#include "dissect/byte_reader.h"
#include "dissect/layer_list.h"
#include "streams/transport_layers.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

namespace kestrune::streams {

class IpFragments {
public:
    static constexpr std::size_t kMaxDatagrams = 1024;
    static constexpr std::size_t kMaxPieces = 512;

    // Takes the fragment frame `frame` holds, if it holds one: the layers it
    // carries leave `layers`, and the datagram's transport layer joins them
    // when this fragment makes the datagram whole.
    void take(std::uint64_t frame, const dissect::LayerList& list, const dissect::ByteReader& bytes,
              TransportLayers& layers);

private:
    struct Key {
        IpAddress source, destination;
        std::uint32_t identification = 0;
        std::uint8_t protocol = 0;
        std::uint8_t version = 0;

        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Piece {
        std::uint32_t at = 0;  // offset in the datagram
        PayloadPiece bytes;
    };
    struct Datagram {
        std::vector<Piece> pieces;
        std::optional<std::uint32_t> total;  // known from the last fragment
        // The transport header, from the first fragment, and where its
        // payload starts in the datagram.
        std::optional<TransportLayer> transport;
        std::uint32_t payload_start = 0;
    };
    struct Fragment {
        Key key;
        std::uint32_t at = 0;
        bool more = false;
        std::uint32_t data_offset = 0, data_length = 0;  // in the frame
    };

    static std::optional<Fragment> fragment_of(const dissect::LayerList& list, const dissect::ByteReader& bytes);
    // The datagram's transport layer once it is whole.
    static std::optional<TransportLayer> whole(const Datagram& datagram);

    std::map<Key, Datagram> datagrams_;
    std::deque<Key> arrival_;  // keys in the order their datagrams began
};

}  // namespace kestrune::streams
