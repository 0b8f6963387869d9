// The log read a piece at a time, as a long run's report reads it: the
// pieces made from the entries join to the plain text, and the line
// splitter and the parser give for any cuts what they give for the whole.
#include "detailed_log/log_entries.h"
#include "detailed_log/log_parser.h"
#include "detailed_log/log_text.h"
#include "detailed_log/log_writer.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace kestrune {
namespace {

// `text` cut before each of `cuts` (ascending offsets).
std::vector<QStringView> pieces_of(QStringView text, const std::vector<qsizetype>& cuts) {
    // The pieces are views into `text`, which has to outlive them. N cuts give N + 1 pieces, and
    // equal cuts give an empty one: {5, 5} yields the first five units, nothing, then the rest.
    std::vector<QStringView> pieces;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        // The length is taken from the previous cut, so a descending offset would make it
        // negative, which sliced() does not allow.
        pieces.push_back(text.sliced(from, cut - from));
        from = cut;
    }
    pieces.push_back(text.sliced(from));
    return pieces;
}

// Collects what the callbacks deliver, in order. The callbacks hold a reference to `log`, so it is
// declared before the parser.
ParsedLog parse_in_pieces(const std::vector<QStringView>& pieces) {
    ParsedLog log;
    LogParser parser([&](ParsedEvent&& e) { log.events.append(std::move(e)); },
                     [&](ParsedPacket&& p) { log.packets.append(std::move(p)); });
    for (const QStringView piece : pieces) parser.feed(piece);
    // Only this call tells the parser that no more text comes, so a last line without a break can
    // be settled.
    parser.finish();
    return log;
}

QStringList split_in_pieces(const std::vector<QStringView>& pieces) {
    QStringList lines;
    LogLineSplitter splitter;
    // Each line is copied, so the list does not depend on how long the splitter's view stays
    // valid.
    const auto take = [&](QStringView line) { lines << line.toString(); };
    for (const QStringView piece : pieces) splitter.feed(piece, take);
    splitter.finish(take);
    return lines;
}

// The reference for the splitter: another class reads the same lines from the text in one go.
QStringList split_whole(const QString& text) {
    QStringList lines;
    LogLineReader reader(text);
    while (!reader.at_end()) lines << reader.next().toString();
    return lines;
}

// Every optional line is present although the label is UDP. The lines are then 0 top, 1 header, 2
// divider, 3 Source, 4 Dest, 5 and 6 MAC, 7 ICMP, 8 Length, 9 bottom and a last empty one.
QString udp_block() {
    return packet_block({"12:00:00.001", "UDP", "10.0.0.1:5353", "[2001:db8::2]:53", 60,
                         QStringLiteral("02:00:00:aa:bb:01"), QStringLiteral("02:00:00:aa:bb:02"), 3, 1});
}

// Where in `text` the border a case is about lies.
qsizetype after(const QString& text, const QString& what, qsizetype extra = 0) {
    // Finds the first occurrence, so a text that stands in both blocks gives the place in the
    // first. The check below is an EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    const qsizetype at = text.indexOf(what);
    EXPECT_GE(at, 0) << what.toStdString();
    return at + what.size() + extra;
}

TEST(LogInPieces, ParserAndSplitterGiveWhatTheWholeTextGivesAtEveryBorderThatMatters) {
    const QString block = udp_block();
    // Events (one with CR LF), two blocks, a block that is not read (its
    // Dest rule is not found) with an event line in place of its divider,
    // and a block cut off at the very end.
    QStringList broken_lines = block.split(u'\n');
    // The parser cannot know that this block fails before it reaches the Dest line. It then has to
    // go back and find this event, even if the line came in an earlier piece.
    broken_lines[2] = QStringLiteral("[12:00:02] inside");
    broken_lines[4].replace(QStringLiteral("Dest:"), QStringLiteral("Dust:"));
    const QString broken = broken_lines.join(u'\n');
    // Dropping 90 units removes the final line feed, the bottom border of 80, the feed before it
    // and the last 8 units of the Length line. The byte count is still readable, but the block has
    // no end.
    const QString text = QStringLiteral("[12:00:00] \u25B6 Monitoring started\r\n") + block + u'\n' + block +
                         QStringLiteral("\n[12:00:01] between\n") + broken + u'\n' +
                         block.left(block.size() - 90);
    // Offset of the first half of the surrogate pair, so emoji + 1 cuts between the halves and
    // emoji - 3 cuts before the line feed that ends the divider.
    const qsizetype emoji = text.indexOf(u"\U0001F4E4");
    struct Case {
        const char* name;
        std::vector<qsizetype> cuts;
    };
    const Case cases[] = {
        {"between CR and LF", {after(text, QStringLiteral("started\r"))}},
        {"right after a line break", {after(text, QStringLiteral("started\r\n"))}},
        {"inside an event line", {after(text, QStringLiteral("[12:00:0"))}},
        {"inside a surrogate pair", {emoji + 1}},
        {"inside a block, several times",
         {emoji - 3, emoji + 1, emoji + 200, after(text, QStringLiteral("Length:"))}},
        {"just before a block's bottom border", {after(text, QStringLiteral("bytes"), 62)}},
        {"inside the block an event breaks", {after(text, QStringLiteral("[12:00:02] ins"))}},
        {"inside the block cut off at the end", {text.size() - 10}},
        {"empty pieces too", {5, 5, 5, text.size(), text.size()}},
    };
    const ParsedLog whole = parse_detailed_log(text);
    // The counts are fixed first, so that comparing pieces with the whole cannot pass on a text
    // that yields nothing.
    ASSERT_EQ(whole.packets.size(), 2);
    ASSERT_EQ(whole.events.size(), 3);
    EXPECT_EQ(whole.events[2].message, QStringLiteral("inside"));
    const QStringList whole_lines = split_whole(text);
    for (const Case& c : cases) {
        const auto pieces = pieces_of(text, c.cuts);
        EXPECT_EQ(parse_in_pieces(pieces), whole) << c.name;
        EXPECT_EQ(split_in_pieces(pieces), whole_lines) << c.name;
    }

    // And every place of a shorter text, in two pieces and unit by unit.
    const QString short_text = QStringLiteral("[12:00:00] a\r\n\r") + block + QStringLiteral("\u2028x\r");
    // The short text also ends in a lone CR: when a piece ends there, it is still open whether an
    // LF follows, and only finish() can decide it.
    const ParsedLog short_whole = parse_detailed_log(short_text);
    ASSERT_EQ(short_whole.packets.size(), 1);
    std::vector<qsizetype> every;
    // Offsets 0 and size() are included; they give an empty first or last piece.
    for (qsizetype cut = 0; cut <= short_text.size(); ++cut) {
        const auto pieces = pieces_of(short_text, {cut});
        EXPECT_EQ(parse_in_pieces(pieces), short_whole) << "cut at " << cut;
        EXPECT_EQ(split_in_pieces(pieces), split_whole(short_text)) << "cut at " << cut;
        // Only inner offsets are kept, so the cuts make pieces of exactly one unit, none of them
        // empty.
        if (cut > 0 && cut < short_text.size()) every.push_back(cut);
    }
    EXPECT_EQ(parse_in_pieces(pieces_of(short_text, every)), short_whole);
    EXPECT_EQ(split_in_pieces(pieces_of(short_text, every)), split_whole(short_text));
}

TEST(LogInPieces, EntriesPiecesJoinToThePlainTextAndNeverSplitASurrogatePair) {
    LogEntries entries;
    std::vector<QString> texts;
    const auto event = [&](const QString& text) {
        entries.append_event(text);
        texts.push_back(with_line_feeds(text));
    };
    // For a packet the entries receive a row, a line count and a size, but no text. Both numbers
    // are taken from the text after with_line_feeds, the same text that text_of hands back for
    // that row.
    const auto packet = [&](const QString& block) {
        texts.push_back(with_line_feeds(block));
        // Events are pushed to `texts` too, so the row is the index of the newest element and not
        // a count of packets.
        entries.append_packet(qsizetype(texts.size()) - 1, line_count_of(texts.back()), texts.back().size());
    };
    event(QStringLiteral("[12:00:00] \u25B6 started\u00A0with a no-break space"));
    packet(udp_block());
    event(QStringLiteral("[12:00:01] \U0001F4E4\U0001F4E4\U0001F4E4"));
    packet(udp_block());
    // Serves both kinds of entry: event texts come from the entries, packet texts from `texts` by
    // row.
    const LogEntryText text_of = [&](qsizetype entry) {
        return entries.is_event(entry) ? entries.event_text(entry) : texts[size_t(entries.row(entry))];
    };
    const QString plain = log_plain_text(entries, text_of);
    // Two units is the least that can hold a whole surrogate pair. With three, a full piece can
    // end inside one of the emoji in a row and has to be shorter, so the size is checked as an
    // upper limit. The largest value exceeds the whole text.
    for (const qsizetype units : {2, 3, 7, 64, 1 << 16}) {
        QString joined;
        log_plain_text_pieces(
            entries, text_of,
            [&](QStringView piece) {
            EXPECT_LE(piece.size(), units);
            EXPECT_FALSE(piece.isEmpty());
            EXPECT_FALSE(piece.back().isHighSurrogate())
                << "a pair split at " << joined.size() + piece.size();
            joined += piece;
            },
            units);
        EXPECT_EQ(joined, plain) << units << " units a piece";
    }
}

}  // namespace
}  // namespace kestrune
