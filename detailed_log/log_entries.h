#pragma once
// The detailed log as a list of entries: event lines held as their text and
// packet blocks held as the index of their row, each block's text made again
// by the writer whenever it is needed. The list knows how many lines and
// characters every entry takes, so that a line of the log, an entry and an
// offset in its plain text map onto each other in O(log n) without the text.
//
// The plain text is the entries joined by line feeds, each block being the
// writer's text (its last line empty). It is the text a plain-text document
// holds after one append per entry: the breaks that start a new paragraph
// there (CR LF, CR, LF, U+2029, and the frame marks) are held as line feeds.
// U+2028 stays in its line, as it stays in its paragraph there: it breaks the
// line where it is drawn, and the plain text has it as a line feed.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <vector>

namespace kestrune {

// The text with every paragraph break that a plain-text document knows
// written as one line feed; a text without such breaks is returned as
// it is, without a copy.
QString with_line_feeds(const QString& text);
// The number of lines a text of `with_line_feeds` form shows: one more than
// its line feeds.
qsizetype line_count_of(QStringView text);
// The lines and characters that a text takes in the log, in
// `with_line_feeds` form: `line_count_of` and the size of that form.
struct LogTextMeasure {
    qsizetype lines = 1;
    qsizetype chars = 0;
    friend bool operator==(const LogTextMeasure&, const LogTextMeasure&) = default;
};
// The measure of a text given in pieces, as `with_line_feeds` of the pieces
// joined would have it (a CR LF pair split between two pieces is still one
// break), without joining or copying them.
class LineFeedMeasure {
public:
    void add(QStringView piece);
    // A piece known to hold no paragraph break: counted, not read.
    void add_fixed(QStringView piece) {
        _chars += piece.size();
        if (!piece.isEmpty()) _after_cr = false;
    }
    void add(QChar c) { add(QStringView(&c, 1)); }
    void add_repeated(QChar c, qsizetype count);
    LogTextMeasure measure() const { return {_feeds + 1, _chars}; }

private:
    qsizetype _chars = 0;
    qsizetype _feeds = 0;
    bool _after_cr = false;
};
// What the plain text of the document gives for the shown text: no-break
// spaces read as spaces and line separators as line feeds, as a text
// document's plain text has them.
void to_plain_characters(QString& text);

// A place in the log: a line and the offset in that line, in UTF-16 units.
// The place after the end of a line that has another after it is the start
// of that next line.
struct LogPlace {
    qsizetype line = 0;
    qsizetype column = 0;
    friend auto operator<=>(const LogPlace&, const LogPlace&) = default;
};

// The entries a reader walks: every entry of the log, or those a display
// filter leaves shown (DisplayedLogEntries), answered alike.
class LogEntryIndex {
public:
    virtual ~LogEntryIndex() = default;
    virtual qsizetype entry_count() const = 0;
    virtual qsizetype line_count() const = 0;
    // The length of the whole plain text.
    virtual qsizetype char_count() const = 0;
    virtual bool is_event(qsizetype entry) const = 0;
    // The text of an event entry.
    virtual const QString& event_text(qsizetype entry) const = 0;
    // The row of a packet entry.
    virtual qsizetype row(qsizetype entry) const = 0;
    virtual qsizetype first_line(qsizetype entry) const = 0;
    virtual qsizetype lines(qsizetype entry) const = 0;
    // Where the entry starts in the plain text.
    virtual qsizetype first_char(qsizetype entry) const = 0;
    // The entry that shows line `line` (0 <= line < line_count()).
    virtual qsizetype entry_at_line(qsizetype line) const = 0;
    // The entry in which plain-text offset `offset` lies; an offset on the
    // line feed between two entries belongs to the first of them.
    virtual qsizetype entry_at_char(qsizetype offset) const = 0;

protected:
    LogEntryIndex() = default;
    LogEntryIndex(const LogEntryIndex&) = default;
    LogEntryIndex& operator=(const LogEntryIndex&) = default;
};

class LogEntries final : public LogEntryIndex {
public:
    // An event line; its text may hold line breaks (then it takes several lines).
    void append_event(const QString& text);
    // The block of row `row`, of `lines` lines and `chars` characters.
    void append_packet(qsizetype row, qsizetype lines, qsizetype chars);
    void clear();

    qsizetype entry_count() const override { return qsizetype(_entries.size()); }
    qsizetype line_count() const override { return _line_total; }
    qsizetype char_count() const override;

    bool is_event(qsizetype entry) const override { return _entries[size_t(entry)].source < 0; }
    const QString& event_text(qsizetype entry) const override;
    qsizetype row(qsizetype entry) const override { return qsizetype(_entries[size_t(entry)].source); }
    qsizetype first_line(qsizetype entry) const override { return qsizetype(_entries[size_t(entry)].first_line); }
    qsizetype lines(qsizetype entry) const override;
    qsizetype first_char(qsizetype entry) const override { return qsizetype(_entries[size_t(entry)].first_char); }
    // The characters of the entry, without the line feed after it.
    qsizetype chars(qsizetype entry) const;
    qsizetype entry_at_line(qsizetype line) const override;
    qsizetype entry_at_char(qsizetype offset) const override;

    // The events, in order, and the entry each one is.
    qsizetype event_count() const { return qsizetype(_events.size()); }
    qsizetype event_entry(qsizetype event) const { return qsizetype(_event_entries[size_t(event)]); }

    // Bytes held per entry, for the memory figures of the benchmarks.
    static constexpr size_t kBytesPerEntry = 24;

private:
    struct Entry {
        // A row index, or -1 - the index of the event's text.
        std::int64_t source;
        std::int64_t first_line;
        std::int64_t first_char;
    };
    static_assert(sizeof(Entry) == kBytesPerEntry);
    void _append(std::int64_t source, qsizetype lines, qsizetype chars);

    std::vector<Entry> _entries;
    std::vector<QString> _events;
    std::vector<std::int64_t> _event_entries;
    qsizetype _line_total = 0;
    qsizetype _char_end = 0;  // where the next entry would start, its line feed before it counted
};

// An entry's text in `with_line_feeds` form, shown characters (before
// `to_plain_characters`).
using LogEntryText = std::function<QString(qsizetype entry)>;

// The text of the log between two places (`from` <= `to`), as the plain
// text has it, or with the characters as shown (no-break spaces kept, as a
// text cursor's selected text keeps them).
enum class LogCharacters { kPlain, kShown };
QString log_text_between(const LogEntryIndex& entries, LogPlace from, LogPlace to,
                         const LogEntryText& entry_text, LogCharacters characters = LogCharacters::kPlain);
// The whole plain text.
QString log_plain_text(const LogEntryIndex& entries, const LogEntryText& entry_text);
// The whole plain text again, handed to `piece` in order a piece of at most
// `piece_units` at a time (at least 2), never the whole at once: a long
// run's text takes gigabytes. A piece never ends between the two halves of
// a surrogate pair. Each piece is valid only during its call.
void log_plain_text_pieces(const LogEntryIndex& entries, const LogEntryText& entry_text,
                           const std::function<void(QStringView piece)>& piece,
                           qsizetype piece_units = 1 << 16);
// The offset in the plain text of a place, and the place of an offset.
qsizetype log_offset_of(const LogEntryIndex& entries, LogPlace place, const LogEntryText& entry_text);
LogPlace log_place_of(const LogEntryIndex& entries, qsizetype offset, const LogEntryText& entry_text);
// The last place of the log: the end of its last line.
LogPlace log_end(const LogEntryIndex& entries, const LogEntryText& entry_text);

}  // namespace kestrune
