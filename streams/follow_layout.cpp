/*
 * Lays a followed stream out in rows of at most kColumns characters, without keeping the text of
 * the whole stream. The constructor counts the rows of each shown chunk and notes the first row of
 * each; row() then finds the chunk by binary search and only there makes its text and wraps it.
 * The counts of rows_of have to agree with what wrap cuts, since the first rows of all later
 * entries build on them. place_in_piece goes the other way, from a place in a piece's text to its
 * row and column, and has to break lines at the same points.
 */
#include "streams/follow_layout.h"

#include <algorithm>
#include <cstring>

namespace kestrune::streams {
namespace {

std::uint64_t wrapped(std::uint64_t characters) {
    // Rounds up: kColumns characters take one row, one more takes two. An empty line still takes a
    // row.
    return characters == 0 ? 1 : (characters + FollowLayout::kColumns - 1) / FollowLayout::kColumns;
}

// The bytes after the first of a UTF-8 sequence have the form 10xxxxxx: of c3 a9, one character,
// only a9 matches. Counting the other bytes counts code points.
bool continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// Rows of a text of `size` bytes whose code points are counted by `count`,
// its lines split at '\n', a last line end starting no row.
template <typename Count>
std::uint64_t rows_of_lines(const std::uint8_t* data, std::size_t size, Count count) {
    std::uint64_t rows = 0;
    std::size_t start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', size - start);
        const std::size_t end = found ? std::size_t(static_cast<const std::uint8_t*>(found) - data) : size;
        rows += wrapped(count(data + start, end - start));
        // Steps over the line end. In "a\n" that reaches the size and ends the loop after one row,
        // while "a\n\nb" gives three.
        start = end + 1;
    }
    return std::max<std::uint64_t>(rows, 1);
}

}  // namespace

FollowLayout::FollowLayout(const StreamFollower& follower, FollowFormat format, FollowSides sides,
                           FrameBytes bytes)
    : follower_(follower), format_(format), bytes_(std::move(bytes)) {
    std::uint64_t offsets[2] = {0, 0}, arrays[2] = {0, 0};
    const std::vector<FollowChunk>& chunks = follower.chunks();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const FollowChunk& chunk = chunks[i];
        const int s = int(chunk.side);
        if (shows_side(sides, chunk.side)) {
            // The entry takes rows_ before its own rows are added, so rows_ is both the next
            // entry's first row and the total so far.
            entries_.push_back(Entry{std::uint32_t(i), rows_, offsets[s], arrays[s]});
            rows_ += rows_of(chunk);
        }
        // Moves on for hidden sides and gaps as well, so an entry's offset is its place in all its
        // side sent. The array number skips gaps.
        offsets[s] += chunk.length;
        if (!chunk.gap) ++arrays[s];
    }
}

std::uint64_t FollowLayout::rows_of(const FollowChunk& chunk) const {
    if (chunk.gap) return 1;
    const std::uint64_t n = chunk.length;
    switch (format_) {
    // 17 bytes take 2 rows, and an empty chunk takes 1.
    case FollowFormat::HexDump: return std::max<std::uint64_t>((n + 15) / 16, 1);
    // Eight bytes a row and one row besides: 9 bytes take 3.
    case FollowFormat::CArray: return 1 + (n + 7) / 8;
    // Two characters a byte, all in one line, and one more on Node1's side, which can tip the text
    // into another row.
    case FollowFormat::Raw: return wrapped(2 * n + (chunk.side == FollowSide::Node1 ? 1 : 0));
    case FollowFormat::Ascii:
    case FollowFormat::Utf8: break;
    }
    // One character a byte in ASCII; in UTF-8 a well-formed sequence is one
    // and every other byte one (U+FFFD or '.'), so its code points are its
    // bytes less the continuation bytes of its sequences.
    const dissect::ByteReader frame = bytes_ ? bytes_(chunk.frame) : dissect::ByteReader{};
    const std::uint8_t* data = frame.bytes(chunk.offset, std::size_t(chunk.length));
    if (!data) return 1;
    if (format_ == FollowFormat::Ascii)
        return rows_of_lines(data, std::size_t(n),
                             [](const std::uint8_t*, std::size_t size) { return size; });
    // The text is made here because its length in characters depends on which sequences are well
    // formed.
    const std::string text = follow_piece(format_, bytes_, chunk, 0, 0).text;
    return rows_of_lines(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                         [](const std::uint8_t* p, std::size_t size) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < size; ++i) count += !continuation(p[i]);
        return count;
    });
}

std::vector<std::string> FollowLayout::wrap(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Cut every kColumns code points, never inside one.
        std::size_t row_start = start, count = 0;
        // The cut comes only when a character beyond kColumns turns up, so a line of exactly
        // kColumns leaves no empty row after it, and continuation bytes stay with their character.
        for (std::size_t i = start; i < end; ++i) {
            if (continuation(static_cast<unsigned char>(text[i]))) continue;
            if (count == kColumns) {
                rows.push_back(text.substr(row_start, i - row_start));
                row_start = i;
                count = 0;
            }
            ++count;
        }
        rows.push_back(text.substr(row_start, end - row_start));
        start = end + 1;
    }
    // An empty text gives one empty row, matching the minimum of rows_of_lines.
    if (rows.empty()) rows.emplace_back();
    return rows;
}

FollowPiece FollowLayout::piece(std::size_t index) const {
    const Entry& e = entries_[index];
    return follow_piece(format_, bytes_, follower_.chunks()[e.chunk], e.side_offset, e.array_index);
}

const std::vector<std::string>& FollowLayout::rows_of_piece(std::size_t index) const {
    // Only one piece's rows are kept, so neighbouring rows cost one wrap. The returned reference
    // shows other rows once another piece is asked for.
    if (cached_piece_ != index) {
        cached_rows_ = wrap(piece(index).text);
        cached_piece_ = index;
    }
    return cached_rows_;
}

std::size_t FollowLayout::piece_of_row(std::uint64_t row) const {
    // Finds the first entry that starts after `row`; the one before it holds the row. With first
    // rows 0, 3 and 7, row 4 stops at 7 and gives entry 1. A row past the end gives the last
    // entry.
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), row,
                                        [](std::uint64_t r, const Entry& e) { return r < e.first_row; });
    return after == entries_.begin() ? 0 : std::size_t(after - entries_.begin() - 1);
}

FollowLayout::Row FollowLayout::row(std::uint64_t row) const {
    Row out;
    if (entries_.empty()) return out;
    const std::size_t index = piece_of_row(row);
    const FollowChunk& chunk = follower_.chunks()[entries_[index].chunk];
    out.side = chunk.side;
    out.frame = chunk.frame;
    out.gap = chunk.gap;
    const std::vector<std::string>& rows = rows_of_piece(index);
    const std::uint64_t within = row - entries_[index].first_row;
    // A frame no longer at hand has fewer rows than its length gave.
    if (within < rows.size()) out.text = rows[std::size_t(within)];
    return out;
}

std::pair<std::uint64_t, std::size_t> FollowLayout::place_in_piece(std::size_t index,
                                                                   std::size_t offset) const {
    // Made anew, as the cached rows have lost the line ends that `offset` counts.
    const std::string text = piece(index).text;
    std::uint64_t row = entries_[index].first_row;
    std::size_t column = 0;
    // `offset` counts bytes and `column` counts characters, so a continuation byte moves neither
    // row nor column. An offset past the text stops at its end.
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++row;
            column = 0;
        } else if (!continuation(c)) {
            if (column == kColumns) {
                ++row;
                column = 0;
            }
            ++column;
        }
    }
    if (column == kColumns) {
        ++row;
        column = 0;
    }
    return {row, column};
}

}  // namespace kestrune::streams
