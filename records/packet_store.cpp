#include "records/packet_store.h"

#include <algorithm>
#include <cstring>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kestrune {
namespace {

// What one held text costs besides its characters: its slot in the list, its
// node in the hash, and the string's header and allocation.
constexpr std::size_t kTextOverhead = 24 + 48 + 40;
std::size_t text_cost(const QString& text) { return kTextOverhead + std::size_t(text.size()) * 2; }

constexpr quint32 kTimeInterned = quint32(1) << 31;

constexpr quint8 kHasMacs = 1;
constexpr quint8 kHasIcmp = 2;
constexpr quint8 kWholeRow = 4;

int digit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9' ? c.unicode() - u'0' : -1; }

// The milliseconds of the day that "HH:MM:SS.mmm" spells, when `text` is
// exactly such a time of day; none for any other text.
std::optional<quint32> milliseconds_of_day(const QString& text) {
    if (text.size() != 12 || text[2] != u':' || text[5] != u':' || text[8] != u'.') return std::nullopt;
    int d[12];
    for (int i : {0, 1, 3, 4, 6, 7, 9, 10, 11})
        if ((d[i] = digit(text[i])) < 0) return std::nullopt;
    const int hours = d[0] * 10 + d[1], minutes = d[3] * 10 + d[4], seconds = d[6] * 10 + d[7];
    if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
    return quint32(((hours * 60 + minutes) * 60 + seconds) * 1000 + d[9] * 100 + d[10] * 10 + d[11]);
}

QString time_text(quint32 milliseconds) {
    QString text(kTimeOfDayLength, Qt::Uninitialized);
    write_time_of_day(milliseconds, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

// What a payload kept whole costs besides its slot.
std::size_t whole_payload_cost(const PacketPayload& payload) {
    return sizeof(PacketPayload) + 64 + std::size_t(payload.bytes().size()) +
           std::size_t(payload.held_text_bytes());
}

void give_back_freed_memory() {
#ifdef __GLIBC__
    // Freed blocks stay with the allocator otherwise, and the process keeps
    // its size after CLEAR.
    malloc_trim(0);
#endif
}

}  // namespace

void write_time_of_day(quint32 milliseconds, char16_t* out) {
    const auto two = [&](int at, quint32 value) {
        out[at] = char16_t(u'0' + value / 10);
        out[at + 1] = char16_t(u'0' + value % 10);
    };
    const quint32 seconds_of_day = milliseconds / 1000;
    two(0, seconds_of_day / 3600);
    out[2] = u':';
    two(3, seconds_of_day / 60 % 60);
    out[5] = u':';
    two(6, seconds_of_day % 60);
    out[8] = u'.';
    const quint32 ms = milliseconds % 1000;
    out[9] = char16_t(u'0' + ms / 100);
    two(10, ms % 100);
}

std::optional<quint32> TextPool::intern(const QString& text, quint32 limit) {
    if (const auto found = _ids.constFind(text); found != _ids.cend()) return *found;
    if (quint32(_texts.size()) >= limit) return std::nullopt;
    const auto id = quint32(_texts.size());
    _texts.push_back(text);
    _ids.insert(text, id);
    _charge.add(text_cost(text));
    return id;
}

void TextPool::clear() {
    _texts.clear();
    _ids = {};
    _charge.clear();
}

// --- rows -------------------------------------------------------------------

PacketRowList::PacketRowList(std::initializer_list<PacketRow> rows) {
    for (const PacketRow& row : rows) append(row);
}

PacketRowList& PacketRowList::operator=(std::initializer_list<PacketRow> rows) {
    clear();
    for (const PacketRow& row : rows) append(row);
    return *this;
}

std::optional<quint32> PacketRowList::intern(TextPool& pool, RecentText& recent, const QString& text,
                                             quint32 limit) {
    if (recent.set && recent.text == text) return recent.id;
    const auto id = pool.intern(text, limit);
    if (id) recent = RecentText{text, *id, true};
    return id;
}

PacketRowList& PacketRowList::operator=(PacketRowList&& other) noexcept {
    if (this == &other) return *this;
    _rows = std::move(other._rows);
    _texts = std::move(other._texts);
    _ports = std::move(other._ports);
    _protocols = std::move(other._protocols);
    _whole = std::exchange(other._whole, {});
    _whole_bytes = std::exchange(other._whole_bytes, {});
    for (auto [mine, theirs] : {std::pair{&_recent_src, &other._recent_src},
                                {&_recent_dst, &other._recent_dst},
                                {&_recent_src_port, &other._recent_src_port},
                                {&_recent_dst_port, &other._recent_dst_port},
                                {&_recent_protocol, &other._recent_protocol},
                                {&_recent_mac_src, &other._recent_mac_src},
                                {&_recent_mac_dst, &other._recent_mac_dst}})
        *mine = std::exchange(*theirs, {});
    return *this;
}

void PacketRowList::append(const PacketRow& row) { append_fields(row); }
void PacketRowList::append(const PacketEvent& event) { append_fields(event); }

template <typename Fields>
void PacketRowList::append_fields(const Fields& row) {
    const qsizetype index = size();
    CompactRow compact{};
    const auto keep_whole = [&] {
        compact = CompactRow{};
        compact.flags = kWholeRow;
        _whole.insert(index,
                      PacketRow{row.time, row.protocol, row.src_ip, row.dst_ip, row.src_port, row.dst_port,
                                row.length, row.mac_src, row.mac_dst, row.icmp_type, row.icmp_code});
        std::size_t texts = 0;
        for (const QString& text :
             {row.time, row.protocol, row.src_ip, row.dst_ip, row.src_port, row.dst_port,
              row.mac_src.value_or(QString()), row.mac_dst.value_or(QString())})
            texts += text_cost(text);
        _whole_bytes.add(sizeof(PacketRow) + 48 + texts);
        _rows.push_back(compact);
    };
    const bool icmp_fits = row.icmp_type.has_value() == row.icmp_code.has_value() &&
                           (!row.icmp_type || (*row.icmp_type >= 0 && *row.icmp_type <= 255 &&
                                               *row.icmp_code >= 0 && *row.icmp_code <= 255));
    if (row.length < 0 || row.length > std::numeric_limits<quint32>::max() || !icmp_fits ||
        row.mac_src.has_value() != row.mac_dst.has_value())
        return keep_whole();
    if (const auto ms = milliseconds_of_day(row.time)) {
        compact.time = *ms;
    } else {
        const auto id = _texts.intern(row.time, kTimeInterned - 1);
        if (!id) return keep_whole();
        compact.time = kTimeInterned | *id;
    }
    const auto src = intern(_texts, _recent_src, row.src_ip, kTimeInterned);
    const auto dst = intern(_texts, _recent_dst, row.dst_ip, kTimeInterned);
    const auto src_port = intern(_ports, _recent_src_port, row.src_port, 65536);
    const auto dst_port = intern(_ports, _recent_dst_port, row.dst_port, 65536);
    const auto protocol = intern(_protocols, _recent_protocol, row.protocol, 256);
    if (!src || !dst || !src_port || !dst_port || !protocol) return keep_whole();
    compact.src_ip = *src;
    compact.dst_ip = *dst;
    compact.src_port = quint16(*src_port);
    compact.dst_port = quint16(*dst_port);
    compact.protocol = quint8(*protocol);
    compact.length = quint32(row.length);
    if (row.mac_src) {
        const auto mac_src = intern(_texts, _recent_mac_src, *row.mac_src, kTimeInterned);
        const auto mac_dst = intern(_texts, _recent_mac_dst, *row.mac_dst, kTimeInterned);
        if (!mac_src || !mac_dst) return keep_whole();
        compact.mac_src = *mac_src + 1;
        compact.mac_dst = *mac_dst + 1;
        compact.flags |= kHasMacs;
    }
    if (row.icmp_type) {
        compact.icmp_type = quint8(*row.icmp_type);
        compact.icmp_code = quint8(*row.icmp_code);
        compact.flags |= kHasIcmp;
    }
    _rows.push_back(compact);
}

PacketRow PacketRowList::at(qsizetype i) const {
    const CompactRow& c = _rows[std::size_t(i)];
    if (c.flags & kWholeRow) return _whole.value(i);
    PacketRow row;
    row.time = (c.time & kTimeInterned) ? _texts.text(c.time & ~kTimeInterned) : time_text(c.time);
    row.protocol = _protocols.text(c.protocol);
    row.src_ip = _texts.text(c.src_ip);
    row.dst_ip = _texts.text(c.dst_ip);
    row.src_port = _ports.text(c.src_port);
    row.dst_port = _ports.text(c.dst_port);
    row.length = c.length;
    if (c.flags & kHasMacs) {
        row.mac_src = _texts.text(c.mac_src - 1);
        row.mac_dst = _texts.text(c.mac_dst - 1);
    }
    if (c.flags & kHasIcmp) {
        row.icmp_type = c.icmp_type;
        row.icmp_code = c.icmp_code;
    }
    return row;
}

PacketRowList PacketRowList::for_reading() const {
    PacketRowList copy(*this);
    copy._texts = _texts.texts_only();
    copy._ports = _ports.texts_only();
    copy._protocols = _protocols.texts_only();
    return copy;
}

StoredRowTexts PacketRowList::texts_at(qsizetype i) const {
    const CompactRow& c = _rows[std::size_t(i)];
    if (c.flags & kWholeRow) {
        // Found in place: value() would copy the row's texts.
        const PacketRow& row = *_whole.constFind(i);
        return {&row.protocol, &row.src_ip,  &row.dst_ip,  &row.src_port,  &row.dst_port,  row.length,
                -1,            &row.time,    row.mac_src ? &*row.mac_src : nullptr,
                row.mac_dst ? &*row.mac_dst : nullptr, row.icmp_type, row.icmp_code};
    }
    const bool odd_time = c.time & kTimeInterned;
    return {&_protocols.text(c.protocol),
            &_texts.text(c.src_ip),
            &_texts.text(c.dst_ip),
            &_ports.text(c.src_port),
            &_ports.text(c.dst_port),
            qint64(c.length),
            odd_time ? -1 : qint32(c.time),
            odd_time ? &_texts.text(c.time & ~kTimeInterned) : nullptr,
            (c.flags & kHasMacs) ? &_texts.text(c.mac_src - 1) : nullptr,
            (c.flags & kHasMacs) ? &_texts.text(c.mac_dst - 1) : nullptr,
            (c.flags & kHasIcmp) ? std::optional<int>(c.icmp_type) : std::nullopt,
            (c.flags & kHasIcmp) ? std::optional<int>(c.icmp_code) : std::nullopt};
}

void PacketRowList::remove_last() {
    if (_rows.empty()) return;
    const qsizetype last = size() - 1;
    if (_rows[std::size_t(last)].flags & kWholeRow) _whole.remove(last);
    _rows.pop_back();
}

void PacketRowList::clear() {
    _rows.clear();
    _texts.clear();
    _ports.clear();
    _protocols.clear();
    _whole = {};
    _whole_bytes.clear();
    for (RecentText* recent : {&_recent_src, &_recent_dst, &_recent_src_port, &_recent_dst_port,
                               &_recent_protocol, &_recent_mac_src, &_recent_mac_dst})
        *recent = {};
}

std::size_t PacketRowList::memory_bytes() const {
    return _rows.memory_bytes() + _texts.memory_bytes() + _ports.memory_bytes() + _protocols.memory_bytes() +
           _whole_bytes.bytes();
}

std::size_t PacketRowList::growth_of_next(const PacketRow& row) const { return growth_of_fields(row); }
std::size_t PacketRowList::growth_of_next(const PacketEvent& event) const { return growth_of_fields(event); }

template <typename Fields>
std::size_t PacketRowList::growth_of_fields(const Fields& row) const {
    // As if every text were new and the row kept whole: the most it can add.
    const qsizetype units = row.time.size() + row.protocol.size() + row.src_ip.size() + row.dst_ip.size() +
                            row.src_port.size() + row.dst_port.size() +
                            (row.mac_src ? row.mac_src->size() : 0) + (row.mac_dst ? row.mac_dst->size() : 0);
    return _rows.growth_of_next() + sizeof(PacketRow) + 48 + 8 * kTextOverhead + std::size_t(units) * 2;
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
    _frame_block_used = std::exchange(other._frame_block_used, kFrameBlockBytes);
    _frame_ledger = std::exchange(other._frame_ledger, {});
    _spill_directory = other._spill_directory;
    _spill = std::exchange(other._spill, nullptr);
    _spill_failure = std::exchange(other._spill_failure, std::nullopt);
    _spilled_bytes = std::exchange(other._spilled_bytes, 0);
    _spilled_at = std::exchange(other._spilled_at, {});
    _read_block.reset();
    other._read_block.reset();
    _recipes = std::exchange(other._recipes, {});
    _whole = std::exchange(other._whole, {});
    _whole_bytes = std::exchange(other._whole_bytes, {});
    return *this;
}

int PacketPayloadList::recipe_id(const LayerDumpSource& source) {
    for (std::size_t i = 0; i < _recipes.size(); ++i)
        if (_recipes[i].make == source.make && _recipes[i].link_type == source.link_type &&
            _recipes[i].source == source.source)
            return int(i);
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
    if (_frame_block_used + size > kFrameBlockBytes) {
        // The last block is spilled before the next one is made, so that
        // the allocator can give its memory again. Should memory run out
        // after that, the list stays whole: a spilled block is closed (the
        // next frame starts a new one), and the two vectors grow together.
        spill_last_block();
        const std::size_t room = std::max<std::size_t>(16, 2 * _frame_blocks.size());
        if (_frame_blocks.size() == _frame_blocks.capacity()) _frame_blocks.reserve(room);
        if (_spilled_at.size() == _spilled_at.capacity()) _spilled_at.reserve(room);
        _frame_blocks.push_back(_frame_ledger.make_bytes(kFrameBlockBytes));
        _spilled_at.emplace_back();
        _frame_block_used = 0;
    } else if (size && _frame_blocks.back().use_count() > 1) {
        // A copy shares the block: it keeps the one it has.
        std::shared_ptr<char[]> own = _frame_ledger.make_bytes(kFrameBlockBytes);
        std::memcpy(own.get(), _frame_blocks.back().get(), _frame_block_used);
        _frame_blocks.back() = std::move(own);
    }
    const std::size_t block = _frame_blocks.size() - 1;
    if (size) std::memcpy(_frame_blocks[block].get() + _frame_block_used, bytes.constData(), size);
    _payloads.push_back(
        CompactPayload{quint64(recipe) << 56 | quint64(block) << 24 | quint64(_frame_block_used),
                       quint32(size), quint32(source.wire_length)});
    _frame_block_used += size;
}

void PacketPayloadList::append(const PacketPayload& payload) {
    const LayerDumpSource& source = payload.layers_source();
    if (source && payload.bytes().size() <= kLargestBlockFrame && source.wire_length >= 0 &&
        source.wire_length <= std::numeric_limits<quint32>::max()) {
        append_compact(payload.bytes(), source);
        return;
    }
    _whole.insert(size(), payload);
    _whole_bytes.add(whole_payload_cost(payload));
    _payloads.push_back(CompactPayload{quint64(kWholeRecipe) << 56, 0, 0});
}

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

void PacketPayloadList::spill_last_block() {
    if (_frame_blocks.empty() || !_frame_blocks.back() || _spill_directory.isEmpty() || _spill_failure) return;
    QString why;
    if (!_spill) _spill = SpillFile::create(_spill_directory, &why);
    const auto offset = _spill ? _spill->append(_frame_blocks.back().get(), _frame_block_used, &why) : std::nullopt;
    if (!offset) {
        // No file, or no room on its disk: the blocks stay in memory, under
        // the store's bound like everything else.
        _spill_failure = why;
        return;
    }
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

const char* PacketPayloadList::frame_block_data(std::size_t block) const {
    if (const char* data = _frame_blocks[block].get()) return data;
    if (_read_block.block != block) {
        if (!_read_block.data) _read_block.data = _frame_ledger.make_bytes(kFrameBlockBytes);
        const SpilledAt& at = _spilled_at[block];
        // What could not be read back is never shown as other bytes: not as
        // zeros, not as another block's.
        _read_block.block = ~std::size_t(0);
        if (!_spill || !_spill->read(at.offset, _read_block.data.get(), at.length)) return nullptr;
        _read_block.block = block;
    }
    return _read_block.data.get();
}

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
    if (recipe == kWholeRecipe) return _whole.value(i);
    LayerDumpSource source = _recipes[std::size_t(recipe)];
    source.wire_length = c.wire_length;
    const FrameView frame = frame_at(i);
    if (frame.unreadable) return PacketPayload::unreadable();
    return PacketPayload(frame.bytes.toByteArray(), source);
}

PacketPayloadList::FrameView PacketPayloadList::frame_at(qsizetype i) const {
    const CompactPayload& c = _payloads[std::size_t(i)];
    const int recipe = int(c.place >> 56);
    if (recipe == kWholeRecipe) {
        const PacketPayload& whole = *_whole.constFind(i);
        return {QByteArrayView(whole.bytes()), whole.layers_source()};
    }
    LayerDumpSource source = _recipes[std::size_t(recipe)];
    source.wire_length = c.wire_length;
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
    _spill_failure.reset();
    _spilled_bytes = 0;
    _spilled_at.clear();
    _spilled_at.shrink_to_fit();
    _read_block.reset();
    _recipes.clear();
    _whole = {};
    _whole_bytes.clear();
}

std::size_t PacketPayloadList::memory_bytes() const {
    return _payloads.memory_bytes() + _frame_ledger.bytes() + _frame_blocks.capacity() * sizeof(void*) +
           _whole_bytes.bytes();
}

std::size_t PacketPayloadList::growth_of_next(qsizetype frame_bytes, bool made_of_bytes) const {
    const auto size = std::size_t(std::max<qsizetype>(frame_bytes, 0));
    std::size_t frame = 0;
    if (made_of_bytes && frame_bytes <= kLargestBlockFrame) {
        // A new block, or a copy of the last one while a copy of the list
        // shares it. (A new block may read a spilled one back later too.)
        if (_frame_block_used + size > kFrameBlockBytes || (size && _frame_blocks.back().use_count() > 1))
            frame = kFrameBlockBytes;
    } else {
        frame = sizeof(PacketPayload) + 64 + size;
    }
    return _payloads.growth_of_next() + frame;
}

// --- both ---------------------------------------------------------------------

std::size_t PacketStore::growth_of_next(const PacketEvent& event) const {
    const bool made_of_bytes = bool(event.layers_source);
    return rows.growth_of_next(event) + payloads.growth_of_next(event.raw.size(), made_of_bytes) +
           (made_of_bytes ? 0 : std::size_t(event.layers_text.size()) * 2);
}

void PacketStore::append(const PacketEvent& event) {
    rows.append(event);
    try {
        payloads.append(event);
    } catch (...) {
        rows.remove_last();
        throw;
    }
}

void PacketStore::clear() {
    rows.clear();
    payloads.clear();
    give_back_freed_memory();
}

}  // namespace kestrune
