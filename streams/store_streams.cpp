/*
 * Numbers a packet store's rows and keeps the result in two arrays: _starts has each row's first
 * index in _entries, which holds the layers' numbers of the rows end to end. catch_up appends to
 * both in row order, and at() reads the slice between one start and the next.
 */
#include "streams/store_streams.h"

namespace kestrune::streams {

// Takes a new StreamNumbering rather than emptying the old one, which copies may still point to.
void StoreStreams::clear() { *this = StoreStreams(); }

void StoreStreams::catch_up(const PacketStore& store) {
    if (std::size_t(store.size()) < size()) clear();
    for (std::size_t row = size(); row < std::size_t(store.size()); ++row) {
        // Written even for a row that gets no entries: size() counts these, and the next call
        // resumes there.
        _starts.push_back(quint32(_entries.size()));
        const PacketPayloadList::FrameView frame = store.payloads.frame_at(qsizetype(row));
        // A frame whose bytes cannot be read, or that came as text, has no
        // layers to number; it still takes its place in the order.
        const dissect::ByteReader bytes = frame.source && !frame.unreadable
                                              ? dissect::ByteReader(reinterpret_cast<const unsigned char*>(
                                                                        frame.bytes.constData()),
                                                                    std::size_t(frame.bytes.size()))
                                              : dissect::ByteReader{};
        dissect::LayerList layers;
        if (frame.source)
            dissect::walk_frame(frame.source.link_type, bytes, frame.source.wire_length, layers);
        // Where a row's first entry is must fit its 32 bits.
        const LayerStreams numbered = layer_streams(_numbering->add(row, layers, bytes));
        // The numbering has already taken the row, so later streams keep their right numbers.
        if (_entries.size() + std::size_t(numbered.count) > 0xFFFFFFFFu) continue;
        // UDP stream 5 is kept as 11, TCP stream 5 as 10.
        for (const LayerStreams::Entry& layer : numbered)
            _entries.push_back((layer.number << 1) | (layer.transport == Transport::Udp ? 1u : 0u));
    }
}

LayerStreams StoreStreams::at(std::size_t row) const {
    LayerStreams out;
    const std::size_t first = _starts[row];
    // The last row has no next start. Starts 0, 2, 2 with 3 entries give the rows two, none and
    // one.
    const std::size_t end = row + 1 < size() ? _starts[row + 1] : _entries.size();
    for (std::size_t i = first; i < end && out.count < int(out.items.size()); ++i) {
        const quint32 entry = _entries[i];
        out.items[std::size_t(out.count++)] = {entry & 1 ? Transport::Udp : Transport::Tcp, entry >> 1};
    }
    return out;
}

}  // namespace kestrune::streams
