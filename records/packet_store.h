#pragma once
// Where the window keeps every packet it has taken in: the rows and payloads,
// index-aligned, in a compact form. A long capture holds millions of packets,
// so what one packet costs here is what bounds how long a run can go on.
//
// A row is 24 bytes: its numbers, with IPv6 addresses, odd ARP addresses
// and MAC address pairs interned (a link shows the same few again and
// again). A payload is 16 bytes and the frame's
// bytes, which lie one after another in large blocks. A record that does not
// fit the compact form (a hostile length, a text-only layer dump) is kept
// whole beside it: nothing is ever changed by being held.
//
// Reading gives records by value, made from the compact form; appending and
// clearing are the only changes. GUI thread only.
#include "records/memory_ledger.h"
#include "records/packet_records.h"
#include "records/spill_file.h"

#include <QByteArrayView>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrune {

// An array that grows by blocks of its own and never moves what it holds:
// no copy of everything when it grows, and no moment at which it holds twice
// its size.
//
// A copy shares the blocks and sees the elements there were when it was
// made; whichever of the two next writes into a shared block writes into a
// copy of that block. So a copy costs a pointer per block, and may be read
// on another thread while the original goes on growing on its own. Both
// count the blocks in one ledger, for as long as either keeps them.
template <typename T, std::size_t kBlockElements>
class BlockArray {
public:
    BlockArray() = default;
    BlockArray(const BlockArray&) = default;
    BlockArray& operator=(const BlockArray&) = default;
    BlockArray(BlockArray&& other) noexcept
        : _blocks(std::move(other._blocks)),
          _size(std::exchange(other._size, 0)),
          _ledger(std::exchange(other._ledger, {})) {}
    BlockArray& operator=(BlockArray&& other) noexcept {
        _blocks = std::move(other._blocks);
        other._blocks.clear();
        _size = std::exchange(other._size, 0);
        _ledger = std::exchange(other._ledger, {});
        return *this;
    }

    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    const T& operator[](std::size_t i) const { return _blocks[i / kBlockElements][i % kBlockElements]; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        const_iterator(const BlockArray* array, std::size_t index) : _array(array), _index(index) {}
        const T& operator*() const { return (*_array)[_index]; }
        const T* operator->() const { return &(*_array)[_index]; }
        const_iterator& operator++() {
            ++_index;
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a._index == b._index; }

    private:
        const BlockArray* _array;
        std::size_t _index;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, _size}; }
    void push_back(const T& value) {
        if (_size == _blocks.size() * kBlockElements) _blocks.push_back(_ledger.template make_block<T>(kBlockElements));
        writable(_size) = value;
        ++_size;
    }
    // Takes back the last push_back (whose element stays in its block until
    // the next one writes over it).
    void pop_back() { --_size; }
    // Element `i` (< size()) to change, its block unshared first.
    T& writable(std::size_t i) {
        std::shared_ptr<T[]>& block = _blocks[i / kBlockElements];
        // A count above one may be stale while a copy on another thread
        // lets go of its block: then the block is copied for nothing.
        if (block.use_count() > 1) {
            auto own = _ledger.template make_block<T>(kBlockElements);
            std::copy(block.get(), block.get() + kBlockElements, own.get());
            block = std::move(own);
        }
        return block[i % kBlockElements];
    }
    // What a push_back would add to memory_bytes() now: a new block, or a
    // copy of the last one while a copy of the array shares it.
    std::size_t growth_of_next() const {
        const bool new_block = _size == _blocks.size() * kBlockElements || _blocks.back().use_count() > 1;
        return new_block ? kBlockElements * sizeof(T) : 0;
    }
    // The blocks alive, this array's and those only its copies still keep.
    std::size_t memory_bytes() const { return _ledger.bytes() + _blocks.capacity() * sizeof(void*); }
    void clear() {
        _blocks.clear();
        _blocks.shrink_to_fit();
        _size = 0;
    }

private:
    std::vector<std::shared_ptr<T[]>> _blocks;
    std::size_t _size = 0;
    MemoryLedger _ledger;
};

// Values held once each, numbered in the order they were first seen.
template <typename T>
class ValuePool {
public:
    ValuePool() = default;
    ValuePool(const ValuePool&) = default;
    ValuePool& operator=(const ValuePool&) = default;
    ValuePool(ValuePool&& other) noexcept { *this = std::move(other); }
    ValuePool& operator=(ValuePool&& other) noexcept {
        _values = std::move(other._values);
        _ids = std::exchange(other._ids, {});
        _charge = std::exchange(other._charge, {});
        return *this;
    }

    // The number of `value`; a new number when it was not held yet and the
    // pool holds fewer than `limit` values, none when it is full.
    std::optional<quint32> intern(const T& value, quint32 limit) {
        if (const auto found = _ids.constFind(value); found != _ids.cend()) return *found;
        if (quint32(_values.size()) >= limit) return std::nullopt;
        const auto id = quint32(_values.size());
        _values.push_back(value);
        _ids.insert(value, id);
        _charge.add(kValueCost);
        return id;
    }
    const T& value(quint32 id) const { return _values[id]; }
    qsizetype size() const { return qsizetype(_values.size()); }
    // A copy that reads the values and can no longer intern: without the
    // index, which a copy would share until the next new value made the
    // original copy it whole (a scan's million addresses, once a second).
    ValuePool values_only() const {
        ValuePool copy;
        copy._values = _values;
        copy._charge = _charge;
        return copy;
    }
    // Each value's slot, and its node in the index.
    static constexpr std::size_t kValueCost = sizeof(T) + (sizeof(T) + 24);
    // What the values take, counted as long as a copy keeps them too.
    std::size_t memory_bytes() const { return _charge.bytes(); }
    void clear() {
        _values.clear();
        _ids = {};
        _charge.clear();
    }

private:
    BlockArray<T, 4096> _values;
    QHash<T, quint32> _ids;
    SharedCharge _charge;
};

// Read access shared by both lists: size, index, first and last, range-for.
template <typename List, typename Value>
class StoredListReads {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = Value;
        const_iterator(const List* list, qsizetype index) : _list(list), _index(index) {}
        Value operator*() const { return _list->at(_index); }
        const_iterator& operator++() {
            ++_index;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++_index;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a._index == b._index;
        }

    private:
        const List* _list;
        qsizetype _index;
    };

    bool isEmpty() const { return self().size() == 0; }
    qsizetype count() const { return self().size(); }
    Value operator[](qsizetype i) const { return self().at(i); }
    Value first() const { return self().at(0); }
    Value last() const { return self().at(self().size() - 1); }
    const_iterator begin() const { return {&self(), 0}; }
    const_iterator end() const { return {&self(), self().size()}; }

    friend bool operator==(const List& a, const List& b) { return same(a, b); }
    friend bool operator==(const List& a, const QList<Value>& b) { return same(a, b); }

private:
    const List& self() const { return static_cast<const List&>(*this); }
    template <typename Other>
    static bool same(const List& a, const Other& b) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!(a.at(i) == b.at(i))) return false;
        return true;
    }
};

// The rows of `captured`.
class PacketRowList : public StoredListReads<PacketRowList, PacketRow> {
public:
    PacketRowList() = default;
    PacketRowList(std::initializer_list<PacketRow> rows);
    // A copy shares what the list holds (see BlockArray): it costs little,
    // shows the records there were when it was made, and may be read on
    // another thread while this list goes on taking packets in.
    PacketRowList(const PacketRowList&) = default;
    PacketRowList& operator=(const PacketRowList&) = default;
    PacketRowList(PacketRowList&& other) noexcept { *this = std::move(other); }
    // The other list is left empty.
    PacketRowList& operator=(PacketRowList&& other) noexcept;
    PacketRowList& operator=(std::initializer_list<PacketRow> rows);

    qsizetype size() const { return qsizetype(_rows.size()); }
    // A copy for reading on another thread (see ValuePool::values_only): it
    // may not be appended to.
    PacketRowList for_reading() const;
    // Row `i`, 0 <= i < size().
    PacketRow at(qsizetype i) const;
    // Its time alone, without making the rest of it.
    qint64 time_at(qsizetype i) const;
    // A PacketEvent appends as its row.
    void append(const PacketRow& row);
    // Takes the last row back, when its payload could not be appended.
    void remove_last();
    void clear();
    // What the rows hold in memory now, and the most that one more row adds.
    std::size_t memory_bytes() const;
    std::size_t growth_of_next(const PacketRow& row) const;

private:
    // 24 bytes. The time is held as its offset from the list's first row's,
    // 48 bits (four and a half years either way); an ICMP packet's type and
    // code sit where a port would, as such a packet has none.
    struct CompactRow {
        quint32 src_ip, dst_ip;      // an IPv4 address's bytes, or an address id (see `kinds`)
        quint16 src_port, dst_port;  // or ICMP type and code
        quint32 time_low;
        quint16 time_high;
        quint16 macs;  // MAC pair id + 1; 0 when absent
        // length (21 bits) | flags << 21 | protocol << 24 | address kinds << 27 | whole << 31
        quint32 packed;
    };
    static_assert(sizeof(CompactRow) == 24);

    std::optional<quint32> address_id(const NetAddress& address, NetAddress& recent, quint32& recent_id);
    NetAddress address_at(quint32 value, int kind) const;

    BlockArray<CompactRow, 8192> _rows;  // 192 KiB blocks
    qint64 _time_base = 0;               // the first row's time
    ValuePool<NetAddress> _addresses;    // all but IPv4 and none, which a row holds itself
    ValuePool<MacPair> _mac_pairs;
    QHash<qsizetype, PacketRow> _whole;  // rows that do not fit a CompactRow
    SharedCharge _whole_bytes;           // a copy shares the map
    // The value of a field as last interned: a link repeats its addresses,
    // and a hit spares the hash.
    NetAddress _recent_src, _recent_dst;
    quint32 _recent_src_id = 0, _recent_dst_id = 0;
    std::optional<MacPair> _recent_macs;
    quint32 _recent_macs_id = 0;
};

// The payloads of `payloads`.
class PacketPayloadList : public StoredListReads<PacketPayloadList, PacketPayload> {
public:
    PacketPayloadList() = default;
    PacketPayloadList(std::initializer_list<PacketPayload> payloads);
    // A copy shares what the list holds (see BlockArray): it costs little,
    // shows the records there were when it was made, and may be read on
    // another thread while this list goes on taking packets in.
    PacketPayloadList(const PacketPayloadList&) = default;
    PacketPayloadList& operator=(const PacketPayloadList&) = default;
    PacketPayloadList(PacketPayloadList&& other) noexcept { *this = std::move(other); }
    // The other list is left empty.
    PacketPayloadList& operator=(PacketPayloadList&& other) noexcept;
    PacketPayloadList& operator=(std::initializer_list<PacketPayload> payloads);

    qsizetype size() const { return qsizetype(_payloads.size()); }
    // Payload `i`; PacketPayload::unreadable() when its bytes lie in the
    // spill file and cannot be read back from it.
    PacketPayload at(qsizetype i) const;
    // The frame's bytes of payload `i` without making the rest of it; none
    // for an unreadable one (as at() tells).
    QByteArray bytes_at(qsizetype i) const;
    // Payload `i`'s frame bytes and dump recipe without copying the bytes:
    // the view holds until another frame of this list is read or the list
    // changes. An empty recipe for a dump held as text.
    struct FrameView {
        QByteArrayView bytes;
        LayerDumpSource source;
        bool unreadable = false;  // then no bytes
    };
    FrameView frame_at(qsizetype i) const;
    void append(const PacketPayload& payload);
    // The same as append(event.payload()), without making the dump's text.
    void append(const PacketEvent& event);
    // Payload `i` becomes `payload`; for building fixtures.
    void replace(qsizetype i, const PacketPayload& payload);
    void clear();
    // Full blocks of frame bytes move to a file in `directory` (see
    // SpillFile); none when empty, as at first.
    void set_spill_directory(const QString& directory) { _spill_directory = directory; }
    const QString& spill_directory() const { return _spill_directory; }
    // Bytes in memory, and frame bytes moved to the spill file.
    std::size_t memory_bytes() const;
    std::size_t spilled_bytes() const { return _spilled_bytes; }
    // Why full blocks stay in memory (no spill file could be made in the
    // folder, or a write to it failed), once they do; none while they spill
    // or there is nothing to spill yet.
    const std::optional<QString>& spill_failure() const { return _spill_failure; }
    // Why frames could not be read back from the spill file, once a read by
    // this list or a copy of it failed.
    std::optional<QString> spill_read_failure() const;
    // The most that appending a payload of that many bytes adds, whose dump
    // is made of its bytes (or is held as text, which the caller adds).
    std::size_t growth_of_next(qsizetype frame_bytes, bool made_of_bytes) const;

private:
    struct CompactPayload {
        // recipe number << 56 | block index << 24 | offset in the block
        quint64 place;
        quint32 size;         // bytes of the frame
        quint32 wire_length;  // of the dump's recipe
    };
    static_assert(sizeof(CompactPayload) == 16);
    static constexpr std::size_t kFrameBlockBytes = std::size_t(1) << 20;
    // Frames larger than this are kept whole, so that one never straddles two blocks.
    static constexpr qsizetype kLargestBlockFrame = qsizetype(kFrameBlockBytes / 4);
    // The recipe number of a payload kept whole.
    static constexpr int kWholeRecipe = 255;

    void append_compact(const QByteArray& bytes, const LayerDumpSource& source);
    // The recipe's number among the ones seen, or -1 when there is no room.
    int recipe_id(const LayerDumpSource& source);

    BlockArray<CompactPayload, 16384> _payloads;  // 256 KiB blocks
    // Moves the last block of frames to the spill file, if there is one.
    void spill_last_block();
    // Null when the block lies in the spill file and cannot be read back.
    const char* frame_block_data(std::size_t block) const;

    // A block shared with a copy is copied before a frame is written into it.
    // A spilled block is null here and lies in the spill file at its offset.
    std::vector<std::shared_ptr<char[]>> _frame_blocks;
    struct SpilledAt {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    std::vector<SpilledAt> _spilled_at;                // of each block, when spilled
    std::size_t _frame_block_used = kFrameBlockBytes;  // of the last block
    // The frame blocks alive, in memory here or in copies that keep them
    // after this list spilled or let go of them; the blocks read back too.
    mutable MemoryLedger _frame_ledger;
    QString _spill_directory;
    std::shared_ptr<SpillFile> _spill;  // shared with copies, which read it too
    std::optional<QString> _spill_failure;  // then blocks stay in memory
    std::size_t _spilled_bytes = 0;
    // The spilled block read last: a report reads the frames in order. Each
    // list has its own, so that a copy on another thread never shares it.
    struct ReadBlock {
        ReadBlock() = default;
        ReadBlock(const ReadBlock&) {}
        ReadBlock& operator=(const ReadBlock&) { return *this; }
        void reset() {
            block = ~std::size_t(0);
            data.reset();
        }
        std::size_t block = ~std::size_t(0);
        std::shared_ptr<char[]> data;
    };
    mutable ReadBlock _read_block;
    std::vector<LayerDumpSource> _recipes;  // link type and maker; the wire length is per payload
    QHash<qsizetype, PacketPayload> _whole;
    SharedCharge _whole_bytes;  // a copy shares the map
};

// The places of the held packets in their runs (see FramePlace): an entry
// only where a row's place does not follow from the row before it (the first
// of a run, or one after frames left out), so a run without a target address
// costs one entry, and a run's first time is held once a run. Rows before the
// first entry, and rows whose place was not known, follow on from the row
// before; with no entry at all a row is placed by its index, as among the
// held packets alone.
class FrameNumbering {
public:
    // Notes `place` of the row appended as `row`, stamped `time` (rows come
    // in order). What it took is given back by take_back(), when the row
    // itself could not be held.
    struct Taken {
        bool entry = false, run = false, far_previous = false;
    };
    Taken append(qsizetype row, const FramePlace& place, qint64 time);
    void take_back(const Taken& taken);
    // The place of row `row` (< rows.size()) of `rows`, whose times fill in
    // what follows from the row before.
    FramePlace at(qsizetype row, const PacketRowList& rows) const;
    std::size_t entry_count() const { return _entries.size(); }
    std::size_t memory_bytes() const {
        return _entries.memory_bytes() + _runs.memory_bytes() + _far_previous_bytes.bytes();
    }
    // The most that one more append() adds.
    std::size_t growth_of_next() const {
        return _entries.growth_of_next() + _runs.growth_of_next() + kFarPreviousCost;
    }
    void clear();

private:
    // 16 bytes: the frame read before is held as how long before this row it
    // was, when that fits; otherwise in `_far_previous`.
    struct Entry {
        quint32 first_row;          // as the display filter's matched rows, 32 bits
        qint32 previous_before_us;  // kFarPrevious: see `_far_previous`
        quint64 number;
    };
    static_assert(sizeof(Entry) == 16);
    static constexpr qint32 kFarPrevious = std::numeric_limits<qint32>::min();
    static constexpr std::size_t kFarPreviousCost = 2 * sizeof(qint64) + 24;
    struct Run {
        qint64 first_row;
        qint64 start;
    };
    // The last entry or run at or before `row`: its index + 1, 0 for none.
    template <typename Array>
    static std::size_t last_at_or_before(const Array& array, qsizetype row);

    BlockArray<Entry, 2048> _entries;     // by first_row; 32 KiB blocks
    BlockArray<Run, 256> _runs;           // by first_row
    QHash<qint64, qint64> _far_previous;  // the previous frame's time of an entry's row
    SharedCharge _far_previous_bytes;     // a copy shares the map
};

// The rows and payloads the window holds, appended and cleared together.
struct PacketStore {
    PacketRowList rows;
    PacketPayloadList payloads;
    FrameNumbering numbering;

    qsizetype size() const { return rows.size(); }
    // A copy for reading on another thread that costs the original nothing
    // later (PacketRowList::for_reading); it may not be appended to.
    PacketStore for_reading() const { return {rows.for_reading(), payloads, numbering}; }
    // Either all three take the packet or, when memory runs out, none
    // does: they never fall out of step.
    void append(const PacketEvent& event);
    std::size_t memory_bytes() const {
        return rows.memory_bytes() + payloads.memory_bytes() + numbering.memory_bytes();
    }
    // What appending `event` may add to memory_bytes(), at most.
    std::size_t growth_of_next(const PacketEvent& event) const;
    // Empties both and hands the memory they held back to the system.
    void clear();
};

}  // namespace kestrune
