#pragma once
// The rows of a followed stream's text as a view shows them, made only for
// the rows on screen: a stream of 100 MB has millions of rows, and holding
// its text whole would cost several times its bytes.
//
// Each chunk's text (follow_view.h) starts on a row of its own, so that a
// row belongs to one side and one frame; a line longer than kColumns
// characters goes on over the rows below. The layout holds a few words per
// chunk: where its rows start, and the side's offset and array count before
// it, from which any chunk's text is made alone. How many rows a chunk takes
// follows from its length, except in ASCII and UTF-8, where its line ends
// are counted once, when the layout is made.
#include "streams/follow_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune::streams {

class FollowLayout {
public:
    static constexpr std::size_t kColumns = 128;

    FollowLayout(const StreamFollower& follower, FollowFormat format, FollowSides sides, FrameBytes bytes);

    struct Row {
        FollowSide side = FollowSide::Node0;
        std::uint64_t frame = 0;
        bool gap = false;
        std::string text;  // UTF-8, without its line end
    };

    std::uint64_t row_count() const { return rows_; }
    // Row `row` (< row_count()).
    Row row(std::uint64_t row) const;

    // The chunks shown, in order, and the text of each whole.
    std::size_t piece_count() const { return entries_.size(); }
    FollowPiece piece(std::size_t index) const;
    std::uint64_t first_row(std::size_t index) const { return entries_[index].first_row; }
    std::size_t piece_of_row(std::uint64_t row) const;
    // The row and column (in code points) where byte `offset` of piece
    // `index`'s text lies.
    std::pair<std::uint64_t, std::size_t> place_in_piece(std::size_t index, std::size_t offset) const;

    // The rows a text takes: its lines, each wrapped at kColumns code points.
    static std::vector<std::string> wrap(const std::string& text);

private:
    struct Entry {
        std::uint32_t chunk = 0;  // in the follower's chunks
        std::uint64_t first_row = 0;
        std::uint64_t side_offset = 0;
        std::uint64_t array_index = 0;
    };
    std::uint64_t rows_of(const FollowChunk& chunk) const;
    const std::vector<std::string>& rows_of_piece(std::size_t index) const;

    const StreamFollower& follower_;
    FollowFormat format_;
    FrameBytes bytes_;
    std::vector<Entry> entries_;
    std::uint64_t rows_ = 0;
    // The rows of the piece read last: a view paints neighbouring rows.
    mutable std::size_t cached_piece_ = SIZE_MAX;
    mutable std::vector<std::string> cached_rows_;
};

}  // namespace kestrune::streams
