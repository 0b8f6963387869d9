#include "streams/follow_view.h"

#include <cstdio>

namespace kestrune::streams {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool printable(std::uint8_t c) { return c >= 0x20 && c < 0x7f; }

void append_hex_byte(std::string& out, std::uint8_t c) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

std::string ascii(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = data[i];
        out += printable(c) || c == '\n' || c == '\r' ? char(c) : '.';
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at `data`, or 0.
std::size_t utf8_sequence(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t c = data[0];
    std::size_t length;
    std::uint32_t code;
    if (c >= 0xc2 && c <= 0xdf) length = 2, code = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef) length = 3, code = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4) length = 4, code = c & 0x07;
    else return 0;
    if (size < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((data[i] & 0xc0) != 0x80) return 0;
        code = (code << 6) | (data[i] & 0x3f);
    }
    // Overlong forms, surrogates and what lies past U+10FFFF are not text.
    const std::uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
    if (code < least || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return 0;
    return length;
}

// Text as UTF-8, with what is not (and the control characters a text view
// cannot show) as U+FFFD and '.'.
std::string utf8(const std::uint8_t* data, std::size_t size) {
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t c = data[i];
        if (c < 0x80) {
            out += printable(c) || c == '\n' || c == '\r' || c == '\t' ? char(c) : '.';
            ++i;
        } else if (const std::size_t n = utf8_sequence(data + i, size - i)) {
            out.append(reinterpret_cast<const char*>(data + i), n);
            i += n;
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

// tshark's hex dump: the side's offset, sixteen bytes in two groups of
// eight, the same as characters; node 1's lines indented by a tab.
std::string hex_dump(const std::uint8_t* data, std::size_t size, std::uint64_t offset, FollowSide side) {
    std::string out;
    char position[24];
    for (std::size_t line = 0; line < size; line += 16) {
        if (side == FollowSide::Node1) out += '\t';
        std::snprintf(position, sizeof position, "%08llX  ", static_cast<unsigned long long>(offset + line));
        out += position;
        const std::size_t count = size - line < 16 ? size - line : 16;
        for (std::size_t i = 0; i < 16; ++i) {
            if (i < count) {
                append_hex_byte(out, data[line + i]);
                out += ' ';
            } else {
                out += "   ";
            }
            if (i == 7) out += ' ';
        }
        out += ' ';
        for (std::size_t i = 0; i < count; ++i) {
            if (i == 8) out += ' ';
            out += printable(data[line + i]) ? char(data[line + i]) : '.';
        }
        // tshark ends no line in a space, not even a space character's own.
        while (out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return out;
}

// The Wireshark GUI's C arrays: one per chunk, named by side and count,
// eight bytes a line.
std::string c_array(const std::uint8_t* data, std::size_t size, std::uint64_t index, FollowSide side,
                    std::uint64_t frame) {
    std::string out = "char peer" + std::to_string(int(side)) + "_" + std::to_string(index) +
                      "[] = { /* Packet " + std::to_string(frame) + " */\n";
    for (std::size_t i = 0; i < size; ++i) {
        out += "0x";
        append_hex_byte(out, data[i]);
        if (i + 1 == size) out += " };\n";
        else out += (i % 8 == 7) ? ",\n" : ", ";
    }
    return out;
}

std::string raw(const std::uint8_t* data, std::size_t size, FollowSide side) {
    std::string out = side == FollowSide::Node1 ? "\t" : "";
    for (std::size_t i = 0; i < size; ++i) append_hex_byte(out, data[i]);
    out += '\n';
    return out;
}

}  // namespace

std::string gap_mark(std::uint64_t length) {
    // Appended, not joined with +: GCC 12 warns of a false overlap in the
    // joined form once it is inlined.
    std::string mark = "[";
    mark += std::to_string(length);
    mark += " bytes missing]";
    return mark;
}

bool shows_side(FollowSides sides, FollowSide side) {
    return sides == FollowSides::Both || (sides == FollowSides::Node0Only) == (side == FollowSide::Node0);
}

FollowPiece follow_piece(FollowFormat format, const FrameBytes& bytes, const FollowChunk& chunk,
                         std::uint64_t side_offset, std::uint64_t array_index) {
    FollowPiece p{chunk.side, chunk.frame, {}};
    if (chunk.gap) {
        const bool indented = (format == FollowFormat::Raw || format == FollowFormat::HexDump) &&
                              chunk.side == FollowSide::Node1;
        if (indented) p.text += '\t';
        p.text += gap_mark(chunk.length);
        p.text += '\n';
        return p;
    }
    const dissect::ByteReader frame = bytes ? bytes(chunk.frame) : dissect::ByteReader{};
    const std::uint8_t* data = frame.bytes(chunk.offset, std::size_t(chunk.length));
    if (!data) return p;  // the frame is not at hand: nothing to show of it
    const std::size_t size = std::size_t(chunk.length);
    switch (format) {
    case FollowFormat::Ascii: p.text = ascii(data, size); break;
    case FollowFormat::Utf8: p.text = utf8(data, size); break;
    case FollowFormat::HexDump: p.text = hex_dump(data, size, side_offset, chunk.side); break;
    case FollowFormat::CArray: p.text = c_array(data, size, array_index, chunk.side, chunk.frame); break;
    case FollowFormat::Raw: p.text = raw(data, size, chunk.side); break;
    }
    return p;
}

FollowPiece FollowTextMaker::piece(const FollowChunk& chunk) {
    const int s = int(chunk.side);
    FollowPiece p = follow_piece(format_, bytes_, chunk, offsets_[s], arrays_[s]);
    offsets_[s] += chunk.length;
    if (!chunk.gap) ++arrays_[s];
    return p;
}

std::vector<FollowPiece> follow_text(const StreamFollower& follower, FollowFormat format, FollowSides sides,
                                     const FrameBytes& bytes) {
    FollowTextMaker maker(format, bytes);
    std::vector<FollowPiece> pieces;
    for (const FollowChunk& chunk : follower.chunks())
        if (shows_side(sides, chunk.side)) pieces.push_back(maker.piece(chunk));
    return pieces;
}

std::string follow_payload(const StreamFollower& follower, FollowSides sides, const FrameBytes& bytes) {
    std::string out;
    for (const FollowChunk& chunk : follower.chunks()) {
        if (chunk.gap || !shows_side(sides, chunk.side)) continue;
        const dissect::ByteReader frame = bytes(chunk.frame);
        if (const std::uint8_t* data = frame.bytes(chunk.offset, std::size_t(chunk.length)))
            out.append(reinterpret_cast<const char*>(data), std::size_t(chunk.length));
    }
    return out;
}

}  // namespace kestrune::streams
