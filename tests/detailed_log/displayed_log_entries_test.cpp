// The log as a display filter leaves it, against the log that holds only
// the shown entries itself: every answer must be the same.
#include "detailed_log/displayed_log_entries.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

// A log in the making: each entry an event (its text) or the block of the
// next row (its lines and characters, varied by row).
struct Step {
    bool event = false;
    QString text;
};

LogTextMeasure block_of(qsizetype row) { return {8 + row % 3, 500 + (row * 37) % 90}; }

void append(LogEntries& log, const Step& step, qsizetype& next_row) {
    if (step.event) {
        log.append_event(step.text);
        return;
    }
    const LogTextMeasure m = block_of(next_row);
    log.append_packet(next_row++, m.lines, m.chars);
}

// The log holding only what `shown` shows, built entry by entry.
LogEntries reference(const std::vector<Step>& steps, const std::function<bool(qsizetype)>& shown) {
    LogEntries log;
    qsizetype row = 0;
    for (const Step& step : steps) {
        if (step.event) {
            log.append_event(step.text);
        } else {
            if (shown(row)) {
                const LogTextMeasure m = block_of(row);
                log.append_packet(row, m.lines, m.chars);
            }
            ++row;
        }
    }
    return log;
}

void expect_same(const LogEntryIndex& got, const LogEntries& want, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.entry_count(), want.entry_count());
    ASSERT_EQ(got.line_count(), want.line_count());
    ASSERT_EQ(got.char_count(), want.char_count());
    for (qsizetype e = 0; e < want.entry_count(); ++e) {
        ASSERT_EQ(got.is_event(e), want.is_event(e)) << e;
        if (want.is_event(e))
            ASSERT_EQ(got.event_text(e), want.event_text(e)) << e;
        else
            ASSERT_EQ(got.row(e), want.row(e)) << e;
        ASSERT_EQ(got.first_line(e), want.first_line(e)) << e;
        ASSERT_EQ(got.lines(e), want.lines(e)) << e;
        ASSERT_EQ(got.first_char(e), want.first_char(e)) << e;
    }
    for (qsizetype line = 0; line < want.line_count(); ++line)
        ASSERT_EQ(got.entry_at_line(line), want.entry_at_line(line)) << "line " << line;
    for (qsizetype offset = 0; offset <= want.char_count(); offset += 7)
        ASSERT_EQ(got.entry_at_char(offset), want.entry_at_char(offset)) << "offset " << offset;
    for (const qsizetype offset : {qsizetype(0), want.char_count()})
        ASSERT_EQ(got.entry_at_char(offset), want.entry_at_char(offset)) << "offset " << offset;
}

// Events before, between and after the blocks, some of several lines, and
// enough entries to pass several marks.
std::vector<Step> log_steps(int blocks) {
    std::vector<Step> steps{{true, QStringLiteral("▶ Monitoring started")}};
    for (int row = 0; row < blocks; ++row) {
        steps.push_back({});
        if (row % 29 == 5) steps.push_back({true, QStringLiteral("⚠ event after %1").arg(row)});
        if (row % 53 == 7) steps.push_back({true, QStringLiteral("two\nlines %1").arg(row)});
    }
    steps.push_back({true, QStringLiteral("⬛ Monitoring stopped")});
    return steps;
}

TEST(DisplayedLogEntries, AnswersAsTheLogOfTheShownEntriesAloneDoes) {
    const std::vector<Step> steps = log_steps(300);
    const struct {
        const char* name;
        std::function<bool(qsizetype)> shown;
    } cases[] = {
        {"none", [](qsizetype) { return false; }},
        {"all", [](qsizetype) { return true; }},
        {"every third", [](qsizetype row) { return row % 3 == 1; }},
        {"the first and the last", [](qsizetype row) { return row == 0 || row == 299; }},
        {"a run", [](qsizetype row) { return row >= 64 && row < 200; }},
    };
    for (const auto& c : cases) {
        LogEntries all;
        qsizetype next_row = 0;
        for (const Step& step : steps) append(all, step, next_row);
        std::vector<DisplayedRows::StoreRow> matches;
        for (qsizetype row = 0; row < next_row; ++row)
            if (c.shown(row)) matches.push_back(DisplayedRows::StoreRow(row));
        DisplayedRows rows;
        rows.show_only(matches);
        DisplayedLogEntries displayed;
        displayed.show(all, rows);
        expect_same(displayed, reference(steps, c.shown), c.name);
    }
}

// A live capture: blocks and events come after the filter was applied, the
// matches among them added as they come, each tick synced once.
TEST(DisplayedLogEntries, EntriesThatComeLaterAreTakenAsTheyCome) {
    const std::vector<Step> steps = log_steps(400);
    const auto shown = [](qsizetype row) { return row % 5 == 0 || row % 7 == 0; };
    LogEntries all;
    DisplayedRows rows;
    rows.show_only({});
    DisplayedLogEntries displayed;
    displayed.show(all, rows);
    std::vector<Step> so_far;
    qsizetype next_row = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // The window adds a tick's matches before their blocks go in.
        if (!step.event && shown(next_row)) rows.add_match(DisplayedRows::StoreRow(next_row));
        append(all, step, next_row);
        so_far.push_back(step);
        if (i % 17 == 0 || i + 1 == steps.size()) {
            displayed.sync();
            expect_same(displayed, reference(so_far, shown), "after step " + std::to_string(i));
        }
    }
    // CLEAR: both are emptied, and the filter stays applied.
    all.clear();
    rows.clear();
    displayed.show(all, rows);
    EXPECT_EQ(displayed.entry_count(), 0);
    EXPECT_EQ(displayed.entry_at_line(0), -1);
    all.append_event(QStringLiteral("Log cleared"));
    displayed.sync();
    EXPECT_EQ(displayed.entry_count(), 1);
    EXPECT_EQ(displayed.event_text(0), QStringLiteral("Log cleared"));
}

}  // namespace
}  // namespace kestrune
