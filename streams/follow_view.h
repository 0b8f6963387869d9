#pragma once
// What Follow Stream shows of a followed stream, in the forms the Wireshark
// GUI offers: ASCII, a hex dump, UTF-8, C arrays and raw hex, of both sides
// or one. The text is made chunk by chunk, each piece with its side and its
// frame, so that a view colours the two sides and selects a piece's packet;
// a view of a long stream asks for the pieces it shows, not for them all.
#include "dissect/byte_reader.h"
#include "streams/stream_follower.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrune::streams {

enum class FollowFormat : std::uint8_t { Ascii, HexDump, Utf8, CArray, Raw };
enum class FollowSides : std::uint8_t { Both, Node0Only, Node1Only };

// The captured bytes of frame `frame` (the index the follower was given).
using FrameBytes = std::function<dissect::ByteReader(std::uint64_t frame)>;

struct FollowPiece {
    FollowSide side = FollowSide::Node0;
    std::uint64_t frame = 0;
    std::string text;  // UTF-8
};

// The text of one chunk, `side_offset` bytes into its side (where a hex dump
// line's offset starts) and the `array_index`th C array of its side.
FollowPiece follow_piece(FollowFormat format, const FrameBytes& bytes, const FollowChunk& chunk,
                         std::uint64_t side_offset, std::uint64_t array_index);

// Turns chunks into text one after another; a hex dump counts each side's
// offset, C arrays number each side's arrays, so the pieces are made in
// order.
class FollowTextMaker {
public:
    FollowTextMaker(FollowFormat format, FrameBytes bytes) : format_(format), bytes_(std::move(bytes)) {}
    FollowPiece piece(const FollowChunk& chunk);

private:
    FollowFormat format_;
    FrameBytes bytes_;
    std::uint64_t offsets_[2] = {0, 0};
    std::uint64_t arrays_[2] = {0, 0};
};

// The mark a gap leaves in the text: "[1460 bytes missing]".
std::string gap_mark(std::uint64_t length);

bool shows_side(FollowSides sides, FollowSide side);

// Every piece of `follower`'s chunks on the sides asked for.
std::vector<FollowPiece> follow_text(const StreamFollower& follower, FollowFormat format, FollowSides sides,
                                     const FrameBytes& bytes);
// The payload itself (gaps left out), for Save As and for comparing.
std::string follow_payload(const StreamFollower& follower, FollowSides sides, const FrameBytes& bytes);

}  // namespace kestrune::streams
