#pragma once
// The stream numbers of a packet store's rows, for a display filter's
// tcp.stream and udp.stream over the window's held packets: every row is
// numbered once, in the store's order, as rows come (a stream's number
// depends on every frame before it), and kept in a few bytes a row (where
// its layers' numbers start, and 4 bytes a TCP or UDP layer). A copy shares
// the rows numbered (a pointer per block) and may be read on another thread
// while the original numbers on; only the original numbers.
#include "records/packet_store.h"
#include "streams/stream_numbering.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>

namespace kestrune::streams {

class StoreStreams {
public:
    // Numbers the rows of `store` not numbered yet (all of them again when
    // the store holds fewer than were numbered: it was cleared). On the
    // thread that owns the store.
    void catch_up(const PacketStore& store);
    void clear();
    // Rows numbered.
    std::size_t size() const { return _starts.size(); }
    // The streams of row `row` (< size()).
    LayerStreams at(std::size_t row) const;
    std::size_t memory_bytes() const { return _starts.memory_bytes() + _entries.memory_bytes(); }

private:
    static constexpr std::size_t kBlock = 16384;
    std::shared_ptr<StreamNumbering> _numbering = std::make_shared<StreamNumbering>();
    BlockArray<quint32, kBlock> _starts;   // each row's first entry
    BlockArray<quint32, kBlock> _entries;  // a layer's stream << 1, and 1 for UDP
};

}  // namespace kestrune::streams
