#pragma once
// The detailed log as a display filter leaves it: every event line, and the
// blocks of the rows the filter matched, in the log's order. It holds no
// entry of its own: the shown rows are the window's DisplayedRows, and the
// lines and characters of each entry are read from the whole log. Only one
// mark every kMarkEvery shown entries (where it starts, in lines and
// characters) is kept, so that a line or an offset is found by a binary
// search and a short walk; ten million shown blocks cost 2.5 MB here.
#include "detailed_log/log_entries.h"
#include "records/displayed_rows.h"

#include <cstdint>
#include <vector>

namespace kestrune {

class DisplayedLogEntries final : public LogEntryIndex {
public:
    // Shows `all` as `rows` leaves it; both must outlive this, and every
    // change of either is followed by sync() (or show() again).
    void show(const LogEntries& all, const DisplayedRows& rows);
    // Takes in the entries the whole log gained since, and the rows shown
    // with them. A row shown later than its block went in is not taken.
    void sync();

    qsizetype entry_count() const override { return _count; }
    qsizetype line_count() const override { return _line_total; }
    qsizetype char_count() const override { return _count == 0 ? 0 : _char_end - 1; }
    bool is_event(qsizetype entry) const override { return _event_at(entry) >= 0; }
    const QString& event_text(qsizetype entry) const override;
    qsizetype row(qsizetype entry) const override;
    qsizetype first_line(qsizetype entry) const override { return _start_of(entry).line; }
    qsizetype lines(qsizetype entry) const override { return _all->lines(_entry_in_all(entry)); }
    qsizetype first_char(qsizetype entry) const override { return _start_of(entry).character; }
    qsizetype entry_at_line(qsizetype line) const override;
    qsizetype entry_at_char(qsizetype offset) const override;

    static constexpr qsizetype kMarkEvery = 64;

private:
    struct Start {
        std::int64_t line = 0;
        std::int64_t character = 0;
    };
    // The event an entry is (an index among the whole log's events), or -1
    // for a block.
    qsizetype _event_at(qsizetype entry) const;
    qsizetype _entry_in_all(qsizetype entry) const;
    Start _start_of(qsizetype entry) const;
    // The last entry at or before the mark whose start is not past `value`
    // by `field`, and then the walk to the entry holding it.
    template <typename Field>
    qsizetype _entry_at(std::int64_t value, Field field) const;

    const LogEntries* _all = nullptr;
    const DisplayedRows* _rows = nullptr;
    // Where each event of the whole log is shown; events shown so far.
    std::vector<std::int64_t> _event_shown;
    std::vector<Start> _marks;  // of entries 0, kMarkEvery, 2 * kMarkEvery, ...
    qsizetype _count = 0;
    qsizetype _blocks = 0;      // shown blocks so far: the next is the rows' position _blocks
    qsizetype _line_total = 0;
    qsizetype _char_end = 0;
};

}  // namespace kestrune
