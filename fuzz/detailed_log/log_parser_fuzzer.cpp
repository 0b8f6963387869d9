// The detailed log parser over arbitrary text: it reads back whatever the
// log view holds, and the view holds what operators type and what the
// capture worker reports, so it must never fail, hang or read out of bounds.
// A report reads the log a piece at a time: the same text read in pieces of
// random sizes (cut anywhere, also inside a line, a CR LF, a block or a
// surrogate pair) must give exactly what the whole text gives, and so must
// the lines the report lists.
#include "detailed_log/log_parser.h"
#include "detailed_log/log_text.h"

#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>

namespace {

using namespace kestrune;

QStringList whole_lines(const QString& text) {
    QStringList lines;
    LogLineReader reader(text);
    while (!reader.at_end()) lines << reader.next().toString();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const ParsedLog parsed = parse_detailed_log(text);
    // Every value read back comes from the text itself.
    for (const ParsedPacket& p : parsed.packets) {
        if (p.length < 0 || p.src_ip.size() > text.size() || p.dst_ip.size() > text.size()) __builtin_trap();
        (void)strip_ipv6_brackets(p.src_ip);
    }
    for (const ParsedEvent& e : parsed.events)
        if (e.message.size() > text.size()) __builtin_trap();

    // The cuts come from the input, so that a failing one comes back with it.
    std::minstd_rand cuts(std::uint32_t(size) * 2654435761u + (size ? data[0] : 0u));
    ParsedLog in_pieces;
    LogParser parser([&](ParsedEvent&& e) { in_pieces.events.append(std::move(e)); },
                     [&](ParsedPacket&& p) { in_pieces.packets.append(std::move(p)); });
    QStringList lines;
    LogLineSplitter splitter;
    const auto take_line = [&](QStringView line) { lines << line.toString(); };
    for (qsizetype at = 0; at < text.size();) {
        // Mostly short pieces, now and then an empty one or a long one.
        const std::uint32_t draw = cuts() % 64;
        const qsizetype piece = draw < 4 ? 0 : draw < 60 ? qsizetype(draw % 9) : qsizetype(draw * 7);
        const QStringView part = QStringView(text).sliced(at, std::min(piece, text.size() - at));
        parser.feed(part);
        splitter.feed(part, take_line);
        at += part.size();
    }
    parser.finish();
    splitter.finish(take_line);
    if (!(in_pieces == parsed)) __builtin_trap();
    if (lines != whole_lines(text)) __builtin_trap();
    return 0;
}
