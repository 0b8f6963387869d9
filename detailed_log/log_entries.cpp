/*
 * Keeps the line and character positions of a growing list of log entries and uses them to turn
 * places into plain-text offsets and back. Appending adds to two running totals, and each entry
 * records the totals as they stood before it, so both start columns ascend and can be searched by
 * bisection. The free functions at the end work on the index alone plus a callback that makes an
 * entry's text, and ask for that text just where a position inside an entry matters. Their results
 * hold only if that text has the line and character counts given at append time.
 */
#include "detailed_log/log_entries.h"

#include <algorithm>

namespace kestrune {
namespace {

// The characters at which a plain-text document starts a new paragraph (a
// CR LF pair is one break).
constexpr bool breaks_line(char16_t c) {
    // Ordinary text leaves here after the two compares. U+2028 falls in this branch too and gives
    // false, so it stays inside its line.
    if (c < 0x2029) return c == u'\n' || c == u'\r';
    return c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

// Where line `line` (counted from 0) of an entry's text starts.
qsizetype line_start_in(QStringView text, qsizetype line) {
    qsizetype at = 0;
    for (; line > 0; --line) {
        const qsizetype feed = text.indexOf(u'\n', at);
        // With fewer line feeds than asked for, the end of the text is the answer.
        if (feed < 0) return text.size();
        at = feed + 1;
    }
    return at;
}

qsizetype line_end_in(QStringView text, qsizetype start) {
    const qsizetype feed = text.indexOf(u'\n', start);
    return feed < 0 ? text.size() : feed;
}

}  // namespace

QString with_line_feeds(const QString& text) {
    // Every block passes here at intake: the usual text, with line feeds
    // only, is found so in one plain scan and returned without a copy.
    const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* const end = begin + text.size();
    // Line feeds are skipped in this search because they already have the final form.
    const char16_t* first = std::find_if(begin, end, [](char16_t c) { return c != u'\n' && breaks_line(c); });
    if (first == end) return text;
    QString out;
    out.reserve(text.size());
    out.append(QStringView(begin, first));
    for (const char16_t* at = first; at < end; ++at) {
        const char16_t c = *at;
        if (!breaks_line(c)) {
            out += QChar(c);
            continue;
        }
        // Steps over the second half of a pair: "a\r\nb" becomes "a\nb", while "\n\r" still gives
        // two breaks.
        if (c == u'\r' && at + 1 < end && at[1] == u'\n') ++at;
        out += u'\n';
    }
    return out;
}

qsizetype line_count_of(QStringView text) { return text.count(u'\n') + 1; }

// `_after_cr` outlives the call, so a pair split between pieces counts once: "a\r" then "\nb"
// gives 2 lines and 3 characters, as "a\nb" does.
void LineFeedMeasure::add(QStringView piece) {
    const char16_t* at = reinterpret_cast<const char16_t*>(piece.data());
    const char16_t* const end = at + piece.size();
    for (; at < end; ++at) {
        const char16_t c = *at;
        if (!breaks_line(c)) {
            ++_chars;
            _after_cr = false;
            continue;
        }
        // The line feed of a CR LF pair: the carriage return was the break.
        if (c == u'\n' && _after_cr) {
            _after_cr = false;
            continue;
        }
        ++_chars;
        ++_feeds;
        _after_cr = c == u'\r';
    }
}

void LineFeedMeasure::add_repeated(QChar c, qsizetype count) {
    if (count <= 0) return;
    if (breaks_line(c.unicode())) {
        // Breaks go through one by one, since the first line feed may complete a pair begun by the
        // previous piece.
        for (qsizetype i = 0; i < count; ++i) add(c);
        return;
    }
    _chars += count;
    _after_cr = false;
}

// Both replacements swap one unit for one, so offsets computed before the call still hold after
// it.
void to_plain_characters(QString& text) {
    if (text.contains(QChar::Nbsp)) text.replace(QChar::Nbsp, u' ');
    if (text.contains(QChar::LineSeparator)) text.replace(QChar::LineSeparator, u'\n');
}

void LogEntries::append_event(const QString& text) {
    QString lines = with_line_feeds(text);
    const qsizetype count = line_count_of(lines);
    const qsizetype chars = lines.size();
    _events.push_back(std::move(lines));
    // Must come before `_append`: the present size is the index the new entry is about to get.
    _event_entries.push_back(std::int64_t(_entries.size()));
    // The event is already stored, so the negated size equals -1 minus its index: -1 for the
    // first, -2 for the second.
    _append(-std::int64_t(_events.size()), count, chars);
}

void LogEntries::append_packet(qsizetype row, qsizetype lines, qsizetype chars) {
    _append(row, lines, chars);
}

void LogEntries::_append(std::int64_t source, qsizetype lines, qsizetype chars) {
    _entries.push_back(Entry{source, _line_total, _char_end});
    // The extra character is the line feed after the entry: entries of 5 and 3 characters start at
    // 0 and 6 and leave `_char_end` at 10.
    _line_total += lines;
    _char_end += chars + 1;
}

void LogEntries::clear() {
    // Swapped out, not cleared: the memory of a long run goes back too.
    std::vector<Entry>().swap(_entries);
    std::vector<QString>().swap(_events);
    std::vector<std::int64_t>().swap(_event_entries);
    _line_total = 0;
    _char_end = 0;
}

// The last entry has no line feed after it, so the one counted by `_append` is taken off.
qsizetype LogEntries::char_count() const { return _entries.empty() ? 0 : _char_end - 1; }

const QString& LogEntries::event_text(qsizetype entry) const {
    // Undoes the encoding: -2 gives index 1. The entry must be an event, as a row number would
    // give a negative index.
    return _events[size_t(-(_entries[size_t(entry)].source + 1))];
}

qsizetype LogEntries::lines(qsizetype entry) const {
    const qsizetype next = entry + 1 < entry_count() ? first_line(entry + 1) : _line_total;
    return next - first_line(entry);
}

qsizetype LogEntries::chars(qsizetype entry) const {
    const qsizetype next = entry + 1 < entry_count() ? first_char(entry + 1) : _char_end;
    return next - 1 - first_char(entry);
}

qsizetype LogEntries::entry_at_line(qsizetype line) const {
    const auto after = std::upper_bound(
        _entries.begin(), _entries.end(), std::int64_t(line),
        [](std::int64_t value, const Entry& e) { return value < e.first_line; });
    return qsizetype(after - _entries.begin()) - 1;
}

qsizetype LogEntries::entry_at_char(qsizetype offset) const {
    // The line feed before an entry is one character before its start.
    const auto after = std::upper_bound(
        _entries.begin(), _entries.end(), std::int64_t(offset),
        [](std::int64_t value, const Entry& e) { return value < e.first_char; });
    // A negative offset or an empty list gives 0 here, not -1.
    return std::max<qsizetype>(0, qsizetype(after - _entries.begin()) - 1);
}

qsizetype log_offset_of(const LogEntryIndex& entries, LogPlace place, const LogEntryText& entry_text) {
    if (entries.entry_count() == 0) return 0;
    const qsizetype entry = entries.entry_at_line(place.line);
    const QString text = entry_text(entry);
    const qsizetype start = line_start_in(text, place.line - entries.first_line(entry));
    const qsizetype length = line_end_in(text, start) - start;
    // A column past the line's end stops at that end and does not run into the next line.
    return entries.first_char(entry) + start + std::clamp<qsizetype>(place.column, 0, length);
}

LogPlace log_place_of(const LogEntryIndex& entries, qsizetype offset, const LogEntryText& entry_text) {
    if (entries.entry_count() == 0) return {};
    offset = std::clamp<qsizetype>(offset, 0, entries.char_count());
    const qsizetype entry = entries.entry_at_char(offset);
    const QString text = entry_text(entry);
    const qsizetype local = std::min(offset - entries.first_char(entry), text.size());
    const QStringView before = QStringView(text).left(local);
    // Without a line feed before the offset, `lastIndexOf` gives -1 and the line starts at 0. For
    // "ab\ncd" and local offset 4, the place is one line down, column 1.
    const qsizetype line_start = before.lastIndexOf(u'\n') + 1;
    return {entries.first_line(entry) + before.count(u'\n'), local - line_start};
}

LogPlace log_end(const LogEntryIndex& entries, const LogEntryText& entry_text) {
    return log_place_of(entries, entries.char_count(), entry_text);
}

QString log_text_between(const LogEntryIndex& entries, LogPlace from, LogPlace to,
                         const LogEntryText& entry_text, LogCharacters characters) {
    if (entries.entry_count() == 0 || !(from < to)) return {};
    const qsizetype begin = log_offset_of(entries, from, entry_text);
    const qsizetype end = log_offset_of(entries, to, entry_text);
    QString out;
    out.reserve(end - begin);
    for (qsizetype entry = entries.entry_at_char(begin); entry < entries.entry_count(); ++entry) {
        const qsizetype start = entries.first_char(entry);
        if (start > end) break;
        if (start > begin) out += u'\n';  // the line feed before this entry lies inside
        // The range ends right at this entry's start: its line feed belongs to the result, its
        // text need not be made.
        if (start == end) break;
        const QString text = entry_text(entry);
        // Only the first entry visited can start before `begin`. For entries "abc" and "de",
        // offsets 1 to 5 give "bc", a line feed and "d".
        const qsizetype slice_from = std::max<qsizetype>(0, begin - start);
        const qsizetype slice_to = std::min<qsizetype>(text.size(), end - start);
        if (slice_to > slice_from) out += QStringView(text).mid(slice_from, slice_to - slice_from);
    }
    if (characters == LogCharacters::kPlain) to_plain_characters(out);
    return out;
}

QString log_plain_text(const LogEntryIndex& entries, const LogEntryText& entry_text) {
    return log_text_between(entries, {}, log_end(entries, entry_text), entry_text);
}

void log_plain_text_pieces(const LogEntryIndex& entries, const LogEntryText& entry_text,
                           const std::function<void(QStringView piece)>& piece, qsizetype piece_units) {
    // A surrogate pair needs two units of room; with one, the loop below would hand over empty
    // pieces without end.
    piece_units = std::max<qsizetype>(piece_units, 2);
    QString buffer;
    buffer.reserve(piece_units);
    const auto hand_over = [&] {
        to_plain_characters(buffer);
        piece(buffer);
        buffer.resize(0);  // the room stays for the next piece
    };
    const auto add = [&](QStringView text) {
        while (!text.isEmpty()) {
            qsizetype cut = std::min(text.size(), piece_units - buffer.size());
            // Leaves a high surrogate for the next piece. With room for 4 units and "abc" waiting,
            // a pair makes `cut` 0: "abc" goes out alone, then the pair fits whole.
            if (cut < text.size() && cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
            if (cut == 0) {
                hand_over();
                continue;
            }
            buffer.append(text.first(cut));
            text = text.sliced(cut);
            if (buffer.size() >= piece_units) hand_over();
        }
    };
    for (qsizetype entry = 0; entry < entries.entry_count(); ++entry) {
        if (entry > 0) add(u"\n");
        add(entry_text(entry));
    }
    // The remainder goes out last; an empty log makes no call at all.
    if (!buffer.isEmpty()) hand_over();
}

}  // namespace kestrune
