/*
 * Two ordered sequences, the events and the blocks of the shown rows, are merged into one
 * numbering of shown entries. sync() appends to that numbering and never reorders it, recording in
 * _event_shown the index each event received. Because that list is sorted, one binary search tells
 * whether an entry is an event and how many events precede it, and the remainder is its position
 * among the shown blocks. Lines and characters are located from the sparse _marks, followed by a
 * walk that reads sizes from the whole log.
 */
#include "detailed_log/displayed_log_entries.h"

#include <algorithm>

namespace kestrune {

// Assigning a fresh object clears the counts, marks and event positions together, so that sync()
// rebuilds from entry 0 instead of appending to the former view.
void DisplayedLogEntries::show(const LogEntries& all, const DisplayedRows& rows) {
    *this = DisplayedLogEntries();
    _all = &all;
    _rows = &rows;
    sync();
}

void DisplayedLogEntries::sync() {
    if (!_all) return;
    const qsizetype events = _all->event_count();
    const qsizetype all_blocks = _all->entry_count() - events;
    // The rows whose blocks the whole log holds are 0 to all_blocks - 1.
    const qsizetype shown_blocks = qsizetype(_rows->shown_before(DisplayedRows::StoreRow(all_blocks)));
    // The mark is taken before the totals advance, so it holds the entry's start. The extra
    // character is the line break after each entry; char_count() takes the last one off again.
    auto place = [this](qsizetype lines, qsizetype chars) {
        if (_count % kMarkEvery == 0) _marks.push_back({_line_total, _char_end});
        _line_total += lines;
        _char_end += chars + 1;
        ++_count;
    };
    for (;;) {
        const auto placed_events = qsizetype(_event_shown.size());
        const bool event_waits = placed_events < events;
        const bool block_waits = _blocks < shown_blocks;
        if (!event_waits && !block_waits) break;
        // An event goes before the block of every row taken in after it.
        const qsizetype event_entry = event_waits ? _all->event_entry(placed_events) : 0;
        // Entries before the event, less the events among them, are the rows whose blocks precede
        // it. An event at entry 5 with 2 events before it follows rows 0 to 2: a next shown row of
        // 2 goes first, while a row of 3 or more waits for the event.
        const qsizetype rows_before_event = event_entry - placed_events;
        if (event_waits &&
            (!block_waits || rows_before_event <= qsizetype(_rows->store_row(std::size_t(_blocks))))) {
            _event_shown.push_back(_count);
            place(_all->lines(event_entry), _all->chars(event_entry));
            continue;
        }
        // A block's index in the whole log is its row plus the events before it, which at this
        // point are exactly those already placed.
        const qsizetype in_all = qsizetype(_rows->store_row(std::size_t(_blocks))) + placed_events;
        ++_blocks;
        place(_all->lines(in_all), _all->chars(in_all));
    }
}

qsizetype DisplayedLogEntries::_event_at(qsizetype entry) const {
    const auto found = std::lower_bound(_event_shown.begin(), _event_shown.end(), std::int64_t(entry));
    return found != _event_shown.end() && *found == entry ? qsizetype(found - _event_shown.begin()) : -1;
}

const QString& DisplayedLogEntries::event_text(qsizetype entry) const {
    // Valid only for an event entry; for a block _event_at gives -1, which is no event index.
    return _all->event_text(_all->event_entry(_event_at(entry)));
}

qsizetype DisplayedLogEntries::row(qsizetype entry) const {
    const auto events_before = std::lower_bound(_event_shown.begin(), _event_shown.end(),
                                                std::int64_t(entry)) -
                               _event_shown.begin();
    // Valid only for a block. With events at shown entries 0 and 3, entry 4 has two events before
    // it and is the shown block at position 2.
    return qsizetype(_rows->store_row(std::size_t(entry - events_before)));
}

qsizetype DisplayedLogEntries::_entry_in_all(qsizetype entry) const {
    const auto found = std::lower_bound(_event_shown.begin(), _event_shown.end(), std::int64_t(entry));
    const auto events_before = qsizetype(found - _event_shown.begin());
    if (found != _event_shown.end() && *found == entry) return _all->event_entry(events_before);
    return qsizetype(_rows->store_row(std::size_t(entry - events_before))) + events_before;
}

DisplayedLogEntries::Start DisplayedLogEntries::_start_of(qsizetype entry) const {
    const qsizetype mark = entry / kMarkEvery;
    Start start = _marks[std::size_t(mark)];
    // At most kMarkEvery - 1 entries are walked: entry 130 starts from mark 2, which is entry 128,
    // and adds the sizes of 128 and 129.
    for (qsizetype walked = mark * kMarkEvery; walked < entry; ++walked) {
        const qsizetype in_all = _entry_in_all(walked);
        start.line += _all->lines(in_all);
        start.character += _all->chars(in_all) + 1;
    }
    return start;
}

template <typename Field>
qsizetype DisplayedLogEntries::_entry_at(std::int64_t value, Field field) const {
    if (_count == 0) return -1;
    // This finds the first mark that starts past the value, so the one before it is the last that
    // starts at or before it. A negative value lies before every mark and gives -1.
    const auto after = std::upper_bound(_marks.begin(), _marks.end(), value,
                                        [&](std::int64_t v, const Start& s) { return v < field(s); });
    if (after == _marks.begin()) return -1;
    const auto mark = qsizetype(after - _marks.begin()) - 1;
    Start start = _marks[std::size_t(mark)];
    qsizetype entry = mark * kMarkEvery;
    // The walk ends at the last entry, so a value past the end of the log gives that entry, not
    // -1.
    for (; entry + 1 < _count; ++entry) {
        const qsizetype in_all = _entry_in_all(entry);
        Start next{start.line + _all->lines(in_all), start.character + _all->chars(in_all) + 1};
        if (field(next) > value) break;
        start = next;
    }
    return entry;
}

qsizetype DisplayedLogEntries::entry_at_line(qsizetype line) const {
    return _entry_at(line, [](const Start& s) { return s.line; });
}

qsizetype DisplayedLogEntries::entry_at_char(qsizetype offset) const {
    // Unlike entry_at_line, this turns -1 into 0, so an empty log also answers 0 and the caller
    // must check the count itself.
    return std::max<qsizetype>(0, _entry_at(offset, [](const Start& s) { return s.character; }));
}

}  // namespace kestrune
