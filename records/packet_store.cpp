/*
 * Packs captured packets into fixed-size row and payload records, rebuilds them by value on
 * reading, and keeps whole, in a map by index, what the packed form cannot express. An event
 * passes first through the numbering, then the rows, then the payloads, so that one index finds a
 * packet in all of them; a failure part-way undoes the earlier steps. Frame bytes gather in blocks
 * of 1 MiB, which move to a spill file once full if a directory is set, and are read back through
 * a one-block cache. Interning, recipes and block offsets make each record depend on its list's
 * shared tables, so these must be cleared together with the records.
 */
#include "records/packet_store.h"

#include <algorithm>
#include <cstring>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrune {
namespace {

// Where a row's address lies.
constexpr int kNoAddress = 0;
// The row's 32-bit value is the address itself for this kind, and a number in the address pool for
// the next one.
constexpr int kIpv4Address = 1;
constexpr int kPooledAddress = 2;

// A compact row's `packed` word.
constexpr quint32 kLengthBits = 21;
// 2,097,151 bytes; a row with a greater length is kept whole, as its length would run into the
// flag bits above.
constexpr quint32 kMostLength = (quint32(1) << kLengthBits) - 1;
constexpr quint32 kHasSrcPort = quint32(1) << 21;
constexpr quint32 kHasDstPort = quint32(1) << 22;
constexpr quint32 kHasIcmp = quint32(1) << 23;
// Three bits hold 0 to 7. append() keeps a row whole when its protocol is not below
// kPacketProtocolCount, and at() masks with 7.
constexpr int kProtocolShift = 24;  // 3 bits
constexpr int kSrcKindShift = 27;   // 2 bits
constexpr int kDstKindShift = 29;   // 2 bits
// When this bit is set the rest of the slot means nothing: the row lies in `_whole` under its
// index.
constexpr quint32 kWholeRow = quint32(1) << 31;

constexpr qint64 kTimeOffsetLimit = qint64(1) << 47;
// Ids run from 0 to 65,534, so that id + 1 still fits the 16-bit `macs` field, where 0 stands for
// no pair.
constexpr quint16 kMostMacPairs = 0xFFFF;

constexpr quint32 kMostIds = quint32(1) << 31;

// What a row kept whole costs besides its slot: the hash node.
constexpr std::size_t kWholeRowCost = sizeof(PacketRow) + 48;

// What a payload kept whole costs besides its slot.
std::size_t whole_payload_cost(const PacketPayload& payload) {
    // An estimate, not a measurement: the record, an allowance of 64 bytes for its map node, the
    // frame's bytes and any dump text held with it.
    return sizeof(PacketPayload) + 64 + std::size_t(payload.bytes().size()) +
           std::size_t(payload.held_text_bytes());
}

// Does nothing where the C library is not glibc, as malloc_trim() is an extension of that library.
void give_back_freed_memory() {
#ifdef __GLIBC__
    // Freed blocks stay with the allocator otherwise, and the process keeps
    // its size after CLEAR.
    malloc_trim(0);
#endif
}

}  // namespace

// --- rows -------------------------------------------------------------------

PacketRowList::PacketRowList(std::initializer_list<PacketRow> rows) {
    for (const PacketRow& row : rows) append(row);
}

PacketRowList& PacketRowList::operator=(std::initializer_list<PacketRow> rows) {
    clear();
    for (const PacketRow& row : rows) append(row);
    return *this;
}

// Members with a plain value are exchanged for their defaults, so that the emptied list can be
// appended to again without ids or a time base that belong to the moved rows.
PacketRowList& PacketRowList::operator=(PacketRowList&& other) noexcept {
    if (this == &other) return *this;
    _rows = std::move(other._rows);
    _time_base = std::exchange(other._time_base, 0);
    _addresses = std::move(other._addresses);
    _mac_pairs = std::move(other._mac_pairs);
    _whole = std::exchange(other._whole, {});
    _whole_bytes = std::exchange(other._whole_bytes, {});
    _recent_src = std::exchange(other._recent_src, {});
    _recent_dst = std::exchange(other._recent_dst, {});
    _recent_src_id = std::exchange(other._recent_src_id, 0);
    _recent_dst_id = std::exchange(other._recent_dst_id, 0);
    _recent_macs = std::exchange(other._recent_macs, std::nullopt);
    _recent_macs_id = std::exchange(other._recent_macs_id, 0);
    return *this;
}

// Compares with the address last interned for the same field before asking the pool, which has to
// hash. The recent pair changes only on success, so it names an id the pool really holds; nothing
// is returned when the pool is full.
std::optional<quint32> PacketRowList::address_id(const NetAddress& address, NetAddress& recent,
                                                 quint32& recent_id) {
    if (!recent.is_none() && recent == address) return recent_id;
    const auto id = _addresses.intern(address, kMostIds);
    if (id) {
        recent = address;
        recent_id = *id;
    }
    return id;
}

// The reverse of what `place` does in append(); the kind decides how the value is read, and any
// kind but the two known ones gives no address.
NetAddress PacketRowList::address_at(quint32 value, int kind) const {
    if (kind == kPooledAddress) return _addresses.value(value);
    if (kind == kIpv4Address) {
        // The first byte of the address is the highest of the value: 0xC0A8010A gives
        // 192.168.1.10.
        const std::uint8_t bytes[4] = {std::uint8_t(value >> 24), std::uint8_t(value >> 16), std::uint8_t(value >> 8),
                                       std::uint8_t(value)};
        return NetAddress::ipv4(bytes);
    }
    return {};
}

// Tries the compact form and falls back to keeping the row whole as soon as one field does not
// fit. Either way exactly one slot is added, so indexes stay aligned with the payloads.
void PacketRowList::append(const PacketRow& row) {
    const qsizetype index = size();
    // The map entry goes in before the slot, so a slot marked whole has its row to point at. The
    // slot itself is still needed: it holds the index.
    const auto keep_whole = [&] {
        CompactRow compact{};
        compact.packed = kWholeRow;
        _whole.insert(index, row);
        _whole_bytes.add(kWholeRowCost);
        _rows.push_back(compact);
    };
    // Set from the first row even if that row ends up whole, since the later offsets are counted
    // from it. A list emptied by remove_last() takes a new base here too.
    if (_rows.empty()) _time_base = row.time;
    qint64 offset = 0;
    // A hand-made row may hold ports and ICMP values at once; a decoded one never does.
    const bool icmp = row.icmp_type.has_value();
    // What the packed form cannot give back unchanged goes whole: a time too far from the base (or
    // whose difference overflows), a length outside 0 to 2,097,151, an ICMP type without a code or
    // the reverse, ICMP values beside ports, and one MAC address without the other.
    if (__builtin_sub_overflow(row.time, _time_base, &offset) || offset >= kTimeOffsetLimit ||
        offset < -kTimeOffsetLimit || row.length < 0 || row.length > kMostLength ||
        icmp != row.icmp_code.has_value() || (icmp && (row.src_port || row.dst_port)) ||
        row.mac_src.has_value() != row.mac_dst.has_value() || int(row.protocol) >= kPacketProtocolCount)
        return keep_whole();
    CompactRow compact{};
    // The unsigned form keeps the two's complement bits, of which the low 48 are stored. An offset
    // of -1 becomes 0xFFFFFFFF in `time_low` and 0xFFFF in `time_high`.
    const auto stamp = quint64(offset);
    compact.time_low = quint32(stamp);
    compact.time_high = quint16(stamp >> 32);
    // Fills one address field and its kind. It fails only when the address needs the pool and the
    // pool is full; IPv4 addresses never touch the pool.
    const auto place = [&](const NetAddress& address, NetAddress& recent, quint32& recent_id, quint32& value,
                           int& kind) {
        if (address.is_none()) {
            kind = kNoAddress;
            return true;
        }
        if (address.kind() == NetAddress::Kind::IPv4) {
            const std::uint8_t* b = address.data();
            value = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
            kind = kIpv4Address;
            return true;
        }
        const auto id = address_id(address, recent, recent_id);
        if (!id) return false;
        value = *id;
        kind = kPooledAddress;
        return true;
    };
    int src_kind = 0, dst_kind = 0;
    if (!place(row.src_ip, _recent_src, _recent_src_id, compact.src_ip, src_kind) ||
        !place(row.dst_ip, _recent_dst, _recent_dst_id, compact.dst_ip, dst_kind))
        return keep_whole();
    if (row.mac_src) {
        const MacPair pair{*row.mac_src, *row.mac_dst};
        // The same shortcut as for addresses: a repeated pair takes its known id without hashing.
        if (_recent_macs && *_recent_macs == pair) {
            compact.macs = quint16(_recent_macs_id + 1);
        } else {
            const auto id = _mac_pairs.intern(pair, kMostMacPairs);
            if (!id) return keep_whole();
            _recent_macs = pair;
            _recent_macs_id = *id;
            compact.macs = quint16(*id + 1);
        }
    }
    // For example, length 60, protocol value 1 and two IPv4 addresses give 0x3C | 1 << 24 | 1 <<
    // 27 | 1 << 29 = 0x2900003C. The range checks above keep the fields from overlapping.
    quint32 packed = quint32(row.length) | quint32(row.protocol) << kProtocolShift |
                     quint32(src_kind) << kSrcKindShift | quint32(dst_kind) << kDstKindShift;
    if (row.src_port) {
        compact.src_port = *row.src_port;
        packed |= kHasSrcPort;
    }
    if (row.dst_port) {
        compact.dst_port = *row.dst_port;
        packed |= kHasDstPort;
    }
    // The port fields are free here: a row with both ICMP values and a port has already been kept
    // whole.
    if (icmp) {
        compact.src_port = *row.icmp_type;
        compact.dst_port = *row.icmp_code;
        packed |= kHasIcmp;
    }
    compact.packed = packed;
    _rows.push_back(compact);
}

// Undoes append() field by field. The index is not checked, so the caller must keep it within 0 to
// size() - 1.
PacketRow PacketRowList::at(qsizetype i) const {
    const CompactRow& c = _rows[std::size_t(i)];
    if (c.packed & kWholeRow) return *_whole.constFind(i);
    PacketRow row;
    // The offset's 48 bits, their sign spread over the upper 16.
    const qint64 offset = qint64(quint64(c.time_high) << 48 | quint64(c.time_low) << 16) >> 16;
    // With 0xFFFF and 0xFFFFFFFF stored, the shifted word is 0xFFFFFFFFFFFF0000, and the
    // arithmetic shift right by 16 makes it -1 again.
    row.time = _time_base + offset;
    row.protocol = PacketProtocol((c.packed >> kProtocolShift) & 7);
    row.src_ip = address_at(c.src_ip, int(c.packed >> kSrcKindShift) & 3);
    row.dst_ip = address_at(c.dst_ip, int(c.packed >> kDstKindShift) & 3);
    row.length = c.packed & kMostLength;
    // This flag must be looked at before the ports, because it changes what the two 16-bit fields
    // mean.
    if (c.packed & kHasIcmp) {
        row.icmp_type = quint8(c.src_port);
        row.icmp_code = quint8(c.dst_port);
    } else {
        if (c.packed & kHasSrcPort) row.src_port = c.src_port;
        if (c.packed & kHasDstPort) row.dst_port = c.dst_port;
    }
    // Takes off the 1 that append() added to keep 0 for "no pair".
    if (c.macs) {
        const MacPair& pair = _mac_pairs.value(c.macs - 1u);
        row.mac_src = pair.source;
        row.mac_dst = pair.destination;
    }
    return row;
}

// Decodes the time as at() does but leaves the pools alone; FrameNumbering::at() calls it for a
// row and its neighbour. The two decodings must stay the same.
qint64 PacketRowList::time_at(qsizetype i) const {
    const CompactRow& c = _rows[std::size_t(i)];
    if (c.packed & kWholeRow) return _whole.constFind(i)->time;
    return _time_base + (qint64(quint64(c.time_high) << 48 | quint64(c.time_low) << 16) >> 16);
}

PacketRowList PacketRowList::for_reading() const {
    PacketRowList copy(*this);
    // Ids in the copied rows stay valid, since the values keep their numbers; only the lookup from
    // value to id is left behind, which reading does not need.
    copy._addresses = _addresses.values_only();
    copy._mac_pairs = _mac_pairs.values_only();
    return copy;
}

// Removes the map entry along with a whole row's slot. Addresses and MAC pairs interned for the
// row stay in their pools, where a later row can use them again.
void PacketRowList::remove_last() {
    if (_rows.empty()) return;
    const qsizetype last = size() - 1;
    if (_rows[std::size_t(last)].packed & kWholeRow) _whole.remove(last);
    _rows.pop_back();
}

void PacketRowList::clear() {
    // Each part cleared on its own: what copies keep of it stays counted.
    _rows.clear();
    _time_base = 0;
    _addresses.clear();
    _mac_pairs.clear();
    _whole = {};
    _whole_bytes.clear();
    // The recent ids must go with the pools. Otherwise a repeated address would hit the shortcut
    // and get an id that the emptied pool no longer holds.
    _recent_src = _recent_dst = NetAddress();
    _recent_src_id = _recent_dst_id = 0;
    _recent_macs.reset();
    _recent_macs_id = 0;
}

// Pool and map costs are running charges by estimate, while the row blocks are counted by their
// ledger, including those only a copy still keeps.
std::size_t PacketRowList::memory_bytes() const {
    return _rows.memory_bytes() + _addresses.memory_bytes() + _mac_pairs.memory_bytes() + _whole_bytes.bytes();
}

std::size_t PacketRowList::growth_of_next(const PacketRow&) const {
    // As if both addresses and the MAC pair were new and the row kept whole:
    // the most it can add.
    return _rows.growth_of_next() + kWholeRowCost + 2 * ValuePool<NetAddress>::kValueCost +
           ValuePool<MacPair>::kValueCost;
}

// --- payloads -----------------------------------------------------------------

PacketPayloadList::PacketPayloadList(std::initializer_list<PacketPayload> payloads) {
    for (const PacketPayload& payload : payloads) append(payload);
}

PacketPayloadList& PacketPayloadList::operator=(std::initializer_list<PacketPayload> payloads) {
    clear();
    for (const PacketPayload& payload : payloads) append(payload);
    return *this;
}

PacketPayloadList& PacketPayloadList::operator=(PacketPayloadList&& other) noexcept {
    if (this == &other) return *this;
    _payloads = std::move(other._payloads);
    _frame_blocks = std::exchange(other._frame_blocks, {});
    // "Full" is the state of a list without blocks: the next frame with bytes then starts one
    // instead of reaching for a last block that is not there.
    _frame_block_used = std::exchange(other._frame_block_used, kFrameBlockBytes);
    _frame_ledger = std::exchange(other._frame_ledger, {});
    // Copied, not moved: the emptied list keeps its setting and spills to the same directory when
    // it is filled again.
    _spill_directory = other._spill_directory;
    _spill = std::exchange(other._spill, nullptr);
    _spill_failure = std::exchange(other._spill_failure, std::nullopt);
    _spilled_bytes = std::exchange(other._spilled_bytes, 0);
    _spilled_at = std::exchange(other._spilled_at, {});
    // Both caches are dropped because they go by block number, and after the move the same number
    // means another block in either list.
    _read_block.reset();
    other._read_block.reset();
    _recipes = std::exchange(other._recipes, {});
    _whole = std::exchange(other._whole, {});
    _whole_bytes = std::exchange(other._whole_bytes, {});
    return *this;
}

// A linear search, as the list is bounded at 255 recipes. The wire length is not compared: it
// differs from frame to frame and lies in the payload's own record.
int PacketPayloadList::recipe_id(const LayerDumpSource& source) {
    for (std::size_t i = 0; i < _recipes.size(); ++i)
        if (_recipes[i].make == source.make && _recipes[i].link_type == source.link_type &&
            _recipes[i].source == source.source)
            return int(i);
    // Numbers 0 to 254 are recipes; 255 is taken as the mark of a payload kept whole, and the
    // number has only eight bits.
    if (_recipes.size() >= std::size_t(kWholeRecipe)) return -1;
    // The source a frame came from is part of its recipe: the dump names it.
    _recipes.push_back(LayerDumpSource{source.make, source.link_type, 0, source.source});
    return int(_recipes.size() - 1);
}

void PacketPayloadList::append_compact(const QByteArray& bytes, const LayerDumpSource& source) {
    const int recipe = recipe_id(source);
    if (recipe < 0) {
        append(PacketPayload(bytes, source));
        return;
    }
    const auto size = std::size_t(bytes.size());
    // A frame must fit entirely in one block. With 1,048,000 bytes used, a frame of 576 still fits
    // exactly, while one of 600 starts a new block.
    if (_frame_block_used + size > kFrameBlockBytes) {
        // The last block is spilled before the next one is made, so that
        // the allocator can give its memory again. Should memory run out
        // after that, the list stays whole: a spilled block is closed (the
        // next frame starts a new one), and the two vectors grow together.
        spill_last_block();
        // Both reserves come before either vector changes. After them only make_bytes() can still
        // fail, and it runs before the push, so the vectors keep equal lengths. At 16 blocks with
        // no room left, room is made for 32.
        const std::size_t room = std::max<std::size_t>(16, 2 * _frame_blocks.size());
        if (_frame_blocks.size() == _frame_blocks.capacity()) _frame_blocks.reserve(room);
        if (_spilled_at.size() == _spilled_at.capacity()) _spilled_at.reserve(room);
        _frame_blocks.push_back(_frame_ledger.make_bytes(kFrameBlockBytes));
        _spilled_at.emplace_back();
        _frame_block_used = 0;
    } else if (size && _frame_blocks.back().use_count() > 1) {
        // A copy shares the block: it keeps the one it has.
        std::shared_ptr<char[]> own = _frame_ledger.make_bytes(kFrameBlockBytes);
        // Only the used part is copied, to the same offsets, so the places already recorded for
        // earlier frames stay right.
        std::memcpy(own.get(), _frame_blocks.back().get(), _frame_block_used);
        _frame_blocks.back() = std::move(own);
    }
    const std::size_t block = _frame_blocks.size() - 1;
    if (size) std::memcpy(_frame_blocks[block].get() + _frame_block_used, bytes.constData(), size);
    // Recipe 2, block 3 and offset 100 give 0x0200000003000064. An offset stays within 2^20 and so
    // fits the low 24 bits, leaving 32 bits for the block.
    _payloads.push_back(
        CompactPayload{quint64(recipe) << 56 | quint64(block) << 24 | quint64(_frame_block_used),
                       quint32(size), quint32(source.wire_length)});
    // Moved on only once the record is in: if adding it throws, the next frame writes over these
    // bytes.
    _frame_block_used += size;
}

// The compact form needs a dump that can be made again from the bytes, a frame of at most 262,144
// bytes and a wire length that fits 32 bits. Anything else is kept whole.
void PacketPayloadList::append(const PacketPayload& payload) {
    const LayerDumpSource& source = payload.layers_source();
    if (source && payload.bytes().size() <= kLargestBlockFrame && source.wire_length >= 0 &&
        source.wire_length <= std::numeric_limits<quint32>::max()) {
        append_compact(payload.bytes(), source);
        return;
    }
    // size() is still the index of the new payload here; after the push below it would be one too
    // high.
    _whole.insert(size(), payload);
    _whole_bytes.add(whole_payload_cost(payload));
    _payloads.push_back(CompactPayload{quint64(kWholeRecipe) << 56, 0, 0});
}

// Applies the same conditions as the overload for a payload, and the two must be kept in step.
// Only an event that fails them has its payload made.
void PacketPayloadList::append(const PacketEvent& event) {
    if (event.layers_source && event.raw.size() <= kLargestBlockFrame &&
        event.layers_source.wire_length >= 0 &&
        event.layers_source.wire_length <= std::numeric_limits<quint32>::max()) {
        append_compact(event.raw, event.layers_source);
        return;
    }
    append(event.payload());
}

void PacketPayloadList::replace(qsizetype i, const PacketPayload& payload) {
    if (i < 0 || i >= size()) return;
    // A payload never leaves its place: this one is kept whole, and its bytes
    // in a block (if any) stay unused until CLEAR.
    const_cast<CompactPayload&>(_payloads[std::size_t(i)]) = CompactPayload{quint64(kWholeRecipe) << 56, 0,
                                                                            0};
    _whole.insert(i, payload);
    _whole_bytes.add(whole_payload_cost(payload));
}

// Writes the used part of the last block to the file and then lets go of the memory. The block
// keeps its index, so recorded places stay valid.
void PacketPayloadList::spill_last_block() {
    // A null last block has been spilled already. After one failure no other attempt is made until
    // clear() forgets the failure.
    if (_frame_blocks.empty() || !_frame_blocks.back() || _spill_directory.isEmpty() || _spill_failure) return;
    QString why;
    // The file is made only when the first block has to go, so a short capture creates none.
    if (!_spill) _spill = SpillFile::create(_spill_directory, &why);
    const auto offset = _spill ? _spill->append(_frame_blocks.back().get(), _frame_block_used, &why) : std::nullopt;
    if (!offset) {
        // No file, or no room on its disk: the blocks stay in memory, under
        // the store's bound like everything else.
        _spill_failure = why;
        return;
    }
    // The length is kept because a block is closed when the next frame does not fit, often before
    // it is full; reading back asks for just these bytes.
    _spilled_at.back() = SpilledAt{*offset, _frame_block_used};
    _spilled_bytes += _frame_block_used;
    // Closed: the next frame starts a new block.
    _frame_block_used = kFrameBlockBytes;
    // A copy that shares the block keeps it in memory (and in the ledger)
    // until it goes.
    _frame_blocks.back().reset();
}

std::optional<QString> PacketPayloadList::spill_read_failure() const {
    return _spill ? _spill->read_failure() : std::nullopt;
}

// Gives a block from memory if it is there, otherwise from the one-block cache, which it fills
// from the file. The next read of another spilled block writes over that buffer, so the pointer
// holds only until then.
const char* PacketPayloadList::frame_block_data(std::size_t block) const {
    if (const char* data = _frame_blocks[block].get()) return data;
    if (_read_block.block != block) {
        if (!_read_block.data) _read_block.data = _frame_ledger.make_bytes(kFrameBlockBytes);
        const SpilledAt& at = _spilled_at[block];
        // What could not be read back is never shown as other bytes: not as
        // zeros, not as another block's.
        _read_block.block = ~std::size_t(0);
        // The number is set after a successful read only, so a block that failed is tried again at
        // the next call.
        if (!_spill || !_spill->read(at.offset, _read_block.data.get(), at.length)) return nullptr;
        _read_block.block = block;
    }
    return _read_block.data.get();
}

// Returns a copy of the bytes, which stays valid when the cached block is replaced. An empty
// result can mean an empty frame or an unreadable one.
QByteArray PacketPayloadList::bytes_at(qsizetype i) const {
    const CompactPayload& c = _payloads[std::size_t(i)];
    if (int(c.place >> 56) == kWholeRecipe) return _whole.value(i).bytes();
    const std::size_t block = (c.place >> 24) & 0xFFFFFFFFu;
    const std::size_t offset = c.place & 0xFFFFFFu;
    if (!c.size) return QByteArray();
    const char* data = frame_block_data(block);
    return data ? QByteArray(data + offset, qsizetype(c.size)) : QByteArray();
}

PacketPayload PacketPayloadList::at(qsizetype i) const {
    const CompactPayload& c = _payloads[std::size_t(i)];
    const int recipe = int(c.place >> 56);
    // Checked before the recipes are indexed, as 255 is a mark and not a position among them.
    if (recipe == kWholeRecipe) return _whole.value(i);
    LayerDumpSource source = _recipes[std::size_t(recipe)];
    // Puts back the part of the recipe that is held per payload.
    source.wire_length = c.wire_length;
    const FrameView frame = frame_at(i);
    if (frame.unreadable) return PacketPayload::unreadable();
    return PacketPayload(frame.bytes.toByteArray(), source);
}

// Shares the decoding with at(), which calls it and then copies the bytes. The view points into
// the list's own storage or its read cache.
PacketPayloadList::FrameView PacketPayloadList::frame_at(qsizetype i) const {
    const CompactPayload& c = _payloads[std::size_t(i)];
    const int recipe = int(c.place >> 56);
    if (recipe == kWholeRecipe) {
        const PacketPayload& whole = *_whole.constFind(i);
        return {QByteArrayView(whole.bytes()), whole.layers_source()};
    }
    LayerDumpSource source = _recipes[std::size_t(recipe)];
    source.wire_length = c.wire_length;
    // An empty frame needs no block, so a failing spill file does not make it unreadable.
    if (!c.size) return {QByteArrayView(), source};
    const std::size_t block = (c.place >> 24) & 0xFFFFFFFFu;
    const std::size_t offset = c.place & 0xFFFFFFu;
    const char* data = frame_block_data(block);
    if (!data) return {QByteArrayView(), source, true};
    return {QByteArrayView(data + offset, qsizetype(c.size)), source};
}

void PacketPayloadList::clear() {
    _payloads.clear();
    _frame_blocks.clear();
    _frame_blocks.shrink_to_fit();
    _frame_block_used = kFrameBlockBytes;
    // Copies that still read the file keep it; it goes with the last of them.
    _spill.reset();
    // Forgetting the failure lets the next full block try the disk again. The directory itself is
    // a setting and is kept.
    _spill_failure.reset();
    _spilled_bytes = 0;
    _spilled_at.clear();
    _spilled_at.shrink_to_fit();
    _read_block.reset();
    _recipes.clear();
    _whole = {};
    _whole_bytes.clear();
}

// The ledger also covers the buffer used for reading back and blocks that only copies keep. Bytes
// in the spill file are not part of this.
std::size_t PacketPayloadList::memory_bytes() const {
    return _payloads.memory_bytes() + _frame_ledger.bytes() + _frame_blocks.capacity() * sizeof(void*) +
           _whole_bytes.bytes();
}

std::size_t PacketPayloadList::growth_of_next(qsizetype frame_bytes, bool made_of_bytes) const {
    // A negative size counts as zero, which keeps the conversion to unsigned from making it huge.
    const auto size = std::size_t(std::max<qsizetype>(frame_bytes, 0));
    std::size_t frame = 0;
    if (made_of_bytes && frame_bytes <= kLargestBlockFrame) {
        // A new block, or a copy of the last one while a copy of the list
        // shares it. (A new block may read a spilled one back later too.)
        if (_frame_block_used + size > kFrameBlockBytes || (size && _frame_blocks.back().use_count() > 1))
            frame = kFrameBlockBytes;
    } else {
        // Uses the same allowance as whole_payload_cost() but without the text, which
        // PacketStore::growth_of_next() adds.
        frame = sizeof(PacketPayload) + 64 + size;
    }
    return _payloads.growth_of_next() + frame;
}

// --- both ---------------------------------------------------------------------

template <typename Array>
std::size_t FrameNumbering::last_at_or_before(const Array& array, qsizetype row) {
    // A binary search for the first element beyond `row`. With first rows 0, 5 and 9, row 7 gives
    // 2, so the element wanted is at index 1; a row before them all gives 0.
    std::size_t low = 0, high = array.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (qint64(array[middle].first_row) <= row)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Stores something only when the place cannot be worked out from the last entry. If that entry is
// row 10 with number 50, row 13 is expected to be 53: 53 stores nothing, 57 adds an entry, and 12
// adds an entry and a run.
FrameNumbering::Taken FrameNumbering::append(qsizetype row, const FramePlace& place, qint64 time) {
    Taken taken;
    // Number 0 means that the place is not known; nothing is stored, and the row follows on from
    // the one before.
    if (place.number == 0) return taken;
    if (!_entries.empty()) {
        const Entry& last = _entries[_entries.size() - 1];
        const quint64 expected = last.number + quint64(row - qint64(last.first_row));
        // Within a run the numbers only grow: a smaller one is the next run's,
        // be its first time the same (one file read twice) or not.
        const bool same_run = place.run_start == _runs[_runs.size() - 1].start && place.number >= expected;
        if (same_run && place.number == expected) return taken;
        taken.run = !same_run;
    } else {
        taken.run = true;
    }
    // Stands outside the try block because a push that throws here has left nothing to take back.
    if (taken.run) _runs.push_back({row, place.run_start});
    qint64 before = 0;
    // The smallest 32-bit value is excluded, since it marks an entry whose time lies in
    // `_far_previous`. A gap of up to about 35 minutes fits.
    const bool fits = !__builtin_sub_overflow(time, place.previous, &before) &&
                      before > std::numeric_limits<qint32>::min() &&
                      before <= std::numeric_limits<qint32>::max();
    try {
        _entries.push_back({quint32(row), fits ? qint32(before) : kFarPrevious, place.number});
        // Each flag is set right after its step has succeeded, so take_back() undoes just what was
        // done.
        taken.entry = true;
        if (!fits) {
            _far_previous.insert(row, place.previous);
            _far_previous_bytes.add(kFarPreviousCost);
            taken.far_previous = true;
        }
    } catch (...) {
        take_back(taken);
        throw;
    }
    return taken;
}

void FrameNumbering::take_back(const Taken& taken) {
    // Must come before the entry is popped, as the entry's row is the key in the map.
    if (taken.far_previous) _far_previous.remove(qint64(_entries[_entries.size() - 1].first_row));
    if (taken.entry) _entries.pop_back();
    if (taken.run) _runs.pop_back();
}

// Finds the last entry at or before the row and counts on from it. The row list must be the one
// numbered alongside, since its times supply whatever the entries leave out.
FramePlace FrameNumbering::at(qsizetype row, const PacketRowList& rows) const {
    const qint64 time = rows.time_at(row);
    const qint64 before = row == 0 ? time : rows.time_at(row - 1);
    const std::size_t entry = last_at_or_before(_entries, row);
    // Without an entry to go by, row 0 is number 1 and the first row's time starts the run. The
    // first row counts as its own predecessor.
    if (entry == 0) return {quint64(row) + 1, rows.time_at(0), before};
    const Entry& e = _entries[entry - 1];
    // Taking 1 off is sound because the first entry comes together with a run at the same row, so
    // a row with an entry has a run too.
    const qint64 run_start = _runs[last_at_or_before(_runs, row) - 1].start;
    if (qint64(e.first_row) != row) return {e.number + quint64(row - qint64(e.first_row)), run_start, before};
    // The stored gap is taken off the row's own time: a row at 1,000,000 with a gap of 600 had its
    // previous frame at 999,400.
    const qint64 previous = e.previous_before_us == kFarPrevious ? _far_previous.value(row)
                                                                 : time - e.previous_before_us;
    return {e.number, run_start, previous};
}

void FrameNumbering::clear() {
    _entries.clear();
    _runs.clear();
    _far_previous = {};
    _far_previous_bytes.clear();
}

// A dump held as text is charged two bytes per unit of its size; one made from bytes costs no
// text.
std::size_t PacketStore::growth_of_next(const PacketEvent& event) const {
    const bool made_of_bytes = bool(event.layers_source);
    return rows.growth_of_next(event) + payloads.growth_of_next(event.raw.size(), made_of_bytes) +
           (made_of_bytes ? 0 : std::size_t(event.layers_text.size()) * 2) + numbering.growth_of_next();
}

// The numbering goes first and is given rows.size() while that is still the new row's index.
// Payloads go last, so their failure has to undo the row and then the numbering; the exception
// goes on to the caller.
void PacketStore::append(const PacketEvent& event) {
    const FrameNumbering::Taken taken = numbering.append(rows.size(), event.place, event.time);
    try {
        rows.append(event);
        try {
            payloads.append(event);
        } catch (...) {
            rows.remove_last();
            throw;
        }
    } catch (...) {
        numbering.take_back(taken);
        throw;
    }
}

void PacketStore::clear() {
    rows.clear();
    payloads.clear();
    numbering.clear();
    // Comes last, when the lists have let go of their blocks; trimming earlier would find little
    // to return.
    give_back_freed_memory();
}

}  // namespace kestrune
