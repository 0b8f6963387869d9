/*
 * Holds the fragments of an IP datagram until they cover it from first byte to last, then hands
 * its transport layer to the frame that completed it. take() removes the fragment's layers from
 * the frame's list, has fragment_of read the key and byte range, files the piece under that key
 * and asks whole() for the result. Fragments may come in any order, since whole() sorts them at
 * each try.
 */
#include "streams/ip_fragments.h"

#include <algorithm>

namespace kestrune::streams {
namespace {

using dissect::Layer;
using dissect::Proto;

void copy_address(const dissect::ByteReader& bytes, std::uint32_t offset, std::uint8_t size, IpAddress& out) {
    if (const std::uint8_t* p = bytes.bytes(offset, size)) {
        std::copy(p, p + size, out.bytes.begin());
        out.size = size;
    }
}

}  // namespace

std::optional<IpFragments::Fragment> IpFragments::fragment_of(const dissect::LayerList& list,
                                                              const dissect::ByteReader& bytes) {
    // The innermost IP layer that is a fragment: a tunnel's outer datagram
    // is whole when its inner one is in pieces.
    std::optional<Fragment> found;
    for (int i = 0; i < list.count; ++i) {
        const Layer& ip = list.items[std::size_t(i)];
        // A fragment cut short by the capture is not put together (see
        // transport_layers.h).
        if (!ip.readable() || (ip.flags & dissect::kLayerTruncated) || ip.end < ip.wire_end) continue;
        Fragment f;
        if (ip.proto == Proto::IPv4) {
            // The mask leaves the more-fragments bit and the 13-bit offset, so a word with only
            // don't-fragment set (0x4000) is no fragment. The offset counts units of 8 bytes:
            // 0x00B9 is 185, so byte 1480, with nothing to follow.
            const std::uint16_t word = bytes.be16(ip.offset + 6);
            if ((word & 0x3FFF) == 0) continue;
            f.key.version = 4;
            copy_address(bytes, ip.offset + 12, 4, f.key.source);
            copy_address(bytes, ip.offset + 16, 4, f.key.destination);
            f.key.identification = bytes.be16(ip.offset + 4);
            f.key.protocol = bytes.u8(ip.offset + 9);
            f.at = std::uint32_t(word & 0x1FFF) * 8;
            f.more = word & 0x2000;
            f.data_offset = ip.payload_offset();
            f.data_length = ip.payload_length();
            found = f;
        } else if (ip.proto == Proto::IPv6) {
            for (int j = i + 1; j < list.count; ++j) {
                const Layer& ext = list.items[std::size_t(j)];
                if (ext.proto == Proto::IPv6Fragment) {
                    const std::uint16_t word = bytes.be16(ext.offset + 2);
                    // Here the offset sits in the upper 13 bits, so masking the low three gives
                    // bytes at once: 0x05A9 is byte 1448 with more to come. Offset 0 with nothing
                    // to follow is a whole datagram, left alone.
                    if ((word & 0xFFF9) == 0 || ext.truncated() || !ext.readable()) break;
                    f.key.version = 6;
                    copy_address(bytes, ip.offset + 8, 16, f.key.source);
                    copy_address(bytes, ip.offset + 24, 16, f.key.destination);
                    f.key.identification = bytes.be32(ext.offset + 4);
                    f.key.protocol = bytes.u8(ext.offset);
                    f.at = word & 0xFFF8;
                    f.more = word & 1;
                    f.data_offset = ext.payload_offset();
                    f.data_length = ext.payload_length();
                    found = f;
                    break;
                }
                // Stopping at other layers keeps an inner packet's Fragment header from being read
                // with the outer packet's addresses.
                if (ext.proto != Proto::IPv6HopByHop && ext.proto != Proto::IPv6Routing &&
                    ext.proto != Proto::IPv6DestinationOptions)
                    break;
            }
        }
    }
    return found;
}

void IpFragments::take(std::uint64_t frame, const dissect::LayerList& list, const dissect::ByteReader& bytes,
                       TransportLayers& layers) {
    // The layers a fragment carries wait for the datagram; the first of them
    // is its transport header when this is the first fragment.
    std::optional<TransportLayer> carried;
    // Compacts in place: `kept` never passes `i`, so no layer is overwritten before it is read.
    int kept = 0;
    for (int i = 0; i < layers.count; ++i) {
        TransportLayer& layer = layers.items[std::size_t(i)];
        if (!layer.in_fragment) {
            layers.items[std::size_t(kept++)] = layer;
        } else if (!carried) {
            carried = layer;
        }
    }
    layers.count = kept;

    const std::optional<Fragment> f = fragment_of(list, bytes);
    if (!f) return;
    auto [it, fresh] = datagrams_.try_emplace(f->key);
    if (fresh) {
        arrival_.push_back(f->key);
        if (arrival_.size() > kMaxDatagrams) {
            // A finished datagram leaves its key in arrival_, so the oldest key can be the one
            // just begun again. Erasing that entry would leave `it` dangling.
            if (arrival_.front() != f->key) datagrams_.erase(arrival_.front());
            arrival_.pop_front();
        }
    }
    Datagram& d = it->second;
    if (d.pieces.size() >= kMaxPieces) {
        datagrams_.erase(it);  // never whole in any sane capture
        return;
    }
    d.pieces.push_back(Piece{f->at, PayloadPiece{frame, f->data_offset, f->data_length}});
    if (!f->more) d.total = f->at + f->data_length;
    if (f->at == 0 && carried && !d.transport) {
        d.transport = carried;
        // The transport header's length: a payload at frame offset 42 in data from 34 gives 8.
        d.payload_start = carried->payload_offset - f->data_offset;
    }
    if (std::optional<TransportLayer> layer = whole(d)) {
        datagrams_.erase(it);
        if (layers.count < int(layers.items.size())) layers.items[std::size_t(layers.count++)] = std::move(*layer);
    }
}

std::optional<TransportLayer> IpFragments::whole(const Datagram& d) {
    if (!d.total || !d.transport) return std::nullopt;
    std::vector<Piece> sorted = d.pieces;
    // Stable, so of pieces at one offset the first to arrive comes first and its bytes are the
    // ones kept.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
    std::uint32_t end = *d.total;
    // The UDP length bounds the payload when it is a real one.
    if (d.transport->transport == Transport::Udp && d.transport->udp_length >= 8)
        end = std::min(end, d.payload_start - 8 + d.transport->udp_length);
    auto pieces = std::make_shared<std::vector<PayloadPiece>>();
    std::uint32_t covered = 0;
    for (const Piece& p : sorted) {
        if (p.at > covered) return std::nullopt;  // a hole
        const std::uint32_t piece_end = p.at + p.bytes.length;
        // Skips the transport header and what earlier pieces covered. Bytes 1472 to 2000 after 0
        // to 1480 add only 1480 to 2000, with the frame offset moved on by 8.
        const std::uint32_t from = std::max({covered, p.at, d.payload_start});
        const std::uint32_t to = std::min(piece_end, end);
        if (to > from)
            pieces->push_back(PayloadPiece{p.bytes.frame, p.bytes.offset + (from - p.at), to - from});
        // Counts the header and any bytes past `end` too, since completeness is judged by the
        // datagram's total.
        covered = std::max(covered, piece_end);
    }
    if (covered < *d.total) return std::nullopt;
    TransportLayer layer = *d.transport;
    layer.in_fragment = false;
    // The bytes may lie in several frames, so `pieces` alone says where.
    layer.payload_offset = 0;
    layer.payload_length = 0;
    for (const PayloadPiece& p : *pieces) layer.payload_length += p.length;
    layer.pieces = std::move(pieces);
    return layer;
}

}  // namespace kestrune::streams
