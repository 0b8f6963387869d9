// The log's entry list: how lines, entries and plain-text offsets map onto
// one another, against the text the entries join to.
#include "detailed_log/log_entries.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace kestrune {
namespace {

// Entries of known texts: events as given, "packets" as texts of their own.
struct Fixture {
    LogEntries entries;
    std::vector<QString> texts;  // each entry's text, breaks as line feeds

    void event(const QString& text) {
        entries.append_event(text);
        texts.push_back(with_line_feeds(text));
    }
    void packet(const QString& text) {
        entries.append_packet(qsizetype(texts.size()), line_count_of(text), text.size());
        texts.push_back(text);
    }
    LogEntryText text_of() const {
        return [this](qsizetype entry) { return texts[size_t(entry)]; };
    }
    QString joined() const {
        QStringList parts(texts.begin(), texts.end());
        return parts.join(u'\n');
    }
};

TEST(LogEntries, BreaksBecomeLineFeedsAsInAPlainTextDocument) {
    const std::pair<QString, QString> cases[] = {
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\nb"},
        {"a\u2029b", "a\nb"},
        {"a\u2028b", "a\u2028b"},  // a line separator breaks the line inside its paragraph
        {"a\r\n\r\nb", "a\n\nb"},
        {"a\r", "a\n"},
        {"plain", "plain"},
        {"\n", "\n"},
        {"a\u000bb\u000cc", "a\u000bb\u000cc"},  // vertical tab and form feed stay in their line
    };
    for (const auto& [given, held] : cases) EXPECT_EQ(with_line_feeds(given), held) << given.toStdString();
}

LogTextMeasure measure_of_written(const QString& text) {
    const QString lines = with_line_feeds(text);
    return {line_count_of(lines), lines.size()};
}

TEST(LineFeedMeasure, MeasuresTheTextGivenInPiecesAsWithLineFeedsOfTheWhole) {
    const QString texts[] = {
        "", "plain", "a\r\nb", "a\rb", "a\r", "\r\n", "\n\r", "\r\r\n\n", "a\u2029b\uFDD0c\uFDD1",
        "a\u2028b", "\U0001F4E4 x\r\n", "\u2502\n",
    };
    for (const QString& text : texts) {
        const LogTextMeasure whole = measure_of_written(text);
        // Cut in two at every place, a CR LF pair's two halves included.
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            LineFeedMeasure measure;
            measure.add(QStringView(text).first(cut));
            measure.add(QStringView(text).sliced(cut));
            EXPECT_EQ(measure.measure(), whole) << text.toStdString() << " cut at " << cut;
        }
        LineFeedMeasure by_character;
        for (QChar c : text) by_character.add(c);
        EXPECT_EQ(by_character.measure(), whole) << text.toStdString();
    }
    LineFeedMeasure repeated;
    repeated.add(u'\r');
    repeated.add_repeated(u'\n', 3);
    repeated.add_repeated(u' ', 0);
    repeated.add_repeated(u' ', 2);
    EXPECT_EQ(repeated.measure(), measure_of_written("\r\n\n\n  "));
}

TEST(LogEntries, MapsLinesEntriesAndOffsetsOfTheJoinedText) {
    Fixture f;
    f.event("[07:00:00] started");
    f.packet("┌──┐\n│ x │\n└──┘\n");  // a block: its last line empty
    f.event("[07:00:01] two\r\nlines\u00a0here");
    f.packet("one\n");
    const QString joined = f.joined();
    EXPECT_EQ(f.entries.char_count(), joined.size());
    EXPECT_EQ(f.entries.line_count(), joined.count(u'\n') + 1);
    EXPECT_EQ(log_plain_text(f.entries, f.text_of()), QString(joined).replace(QChar::Nbsp, u' '));

    // Every offset goes to a place and back, and the place's line is the joined text's line.
    const QStringList lines = joined.split(u'\n');
    for (qsizetype offset = 0; offset <= joined.size(); ++offset) {
        const LogPlace place = log_place_of(f.entries, offset, f.text_of());
        EXPECT_EQ(log_offset_of(f.entries, place, f.text_of()), offset);
        ASSERT_LT(place.line, lines.size());
        EXPECT_EQ(place.line, QStringView(joined).left(offset).count(u'\n')) << offset;
        EXPECT_LE(place.column, lines.at(place.line).size());
        const qsizetype entry = f.entries.entry_at_line(place.line);
        EXPECT_LE(f.entries.first_line(entry), place.line);
        EXPECT_LT(place.line, f.entries.first_line(entry) + f.entries.lines(entry));
    }
    EXPECT_EQ(log_end(f.entries, f.text_of()), (LogPlace{lines.size() - 1, 0}));
    EXPECT_EQ(f.entries.lines(1), 4);
    EXPECT_EQ(f.entries.event_text(2), "[07:00:01] two\nlines\u00a0here");
    EXPECT_EQ(f.entries.row(3), 3);
}

TEST(LogEntries, TextBetweenTwoPlacesIsThatSliceOfThePlainText) {
    Fixture f;
    f.event("[07:00:00] a");
    f.packet("b1\nb2\n");
    f.event("[07:00:01] c\u00a0d");
    const QString plain = QString(f.joined()).replace(QChar::Nbsp, u' ');
    const std::pair<LogPlace, LogPlace> cases[] = {
        {{0, 0}, {0, 3}},   // inside one line
        {{0, 5}, {1, 1}},   // across an entry's start: its line feed
        {{1, 0}, {2, 0}},   // a whole line with its break
        {{0, 12}, {4, 0}},  // from an entry's end to the start of the next
        {{2, 0}, {4, 14}},  // the empty last line of a block, then the event
        {{3, 2}, {3, 2}},   // nothing
    };
    for (const auto& [from, to] : cases) {
        const qsizetype a = log_offset_of(f.entries, from, f.text_of());
        const qsizetype b = log_offset_of(f.entries, to, f.text_of());
        EXPECT_EQ(log_text_between(f.entries, from, to, f.text_of()), plain.mid(a, b - a))
            << from.line << ":" << from.column << ".." << to.line << ":" << to.column;
    }
    EXPECT_EQ(log_text_between(f.entries, {4, 0}, {4, 14}, f.text_of(), LogCharacters::kShown),
              "[07:00:01] c\u00a0d");
}

TEST(LogEntries, ClearLeavesNothing) {
    Fixture f;
    f.event("x");
    f.packet("y\n");
    f.entries.clear();
    EXPECT_EQ(f.entries.entry_count(), 0);
    EXPECT_EQ(f.entries.line_count(), 0);
    EXPECT_EQ(f.entries.char_count(), 0);
    f.texts.clear();
    EXPECT_EQ(log_plain_text(f.entries, f.text_of()), QString());
    f.event("z");
    EXPECT_EQ(log_plain_text(f.entries, f.text_of()), "z");
    EXPECT_EQ(f.entries.first_char(0), 0);
}

}  // namespace
}  // namespace kestrune
