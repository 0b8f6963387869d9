// The I/O Graph's bins of real captures, interval by interval and graph by
// graph, equal what `tshark -q -z io,stat,INTERVAL,FILTER…` prints for the
// same files (saved in io_stat/expected by io_stat/update.sh).
#include "statistics/io_graph_bins.h"
#include "tests/statistics/store_from_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <variant>

namespace kestrune {
namespace {

// Reads a list of cases, counts each capture once per filter with IoGraphBins, and compares the
// bins with a saved tshark table. A case's place in the list picks its table, and a filter's place
// in the case picks the column. The test is skipped when the corpus is missing.
struct IoStatCase {
    QString capture;
    std::int64_t interval_us = 0;
    QStringList filters;
};

std::vector<IoStatCase> io_stat_cases() {
    QFile list(test::source_path(QStringLiteral("tests/statistics/io_stat/cases.txt")));
    // EXPECT, not ASSERT, because ASSERT returns void and this function returns a value; an
    // unopened list yields no cases, which stops the test at its first ASSERT.
    EXPECT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    std::vector<IoStatCase> cases;
    for (const QString& line : QString::fromUtf8(list.readAll()).split(u'\n')) {
        if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
        // The untrimmed line is split with empty fields kept, so a trailing tab gives an empty
        // filter, which still takes a column.
        const QStringList fields = line.split(u'\t');
        // The interval is written in seconds and rounded to whole microseconds: 0.5 becomes
        // 500000. Everything after the second field is a filter.
        cases.push_back({fields[0], std::llround(fields[1].toDouble() * 1e6), fields.mid(2)});
    }
    return cases;
}

// tshark's rows: for each interval, each column's frames and bytes.
std::vector<std::vector<IoCount>> tshark_rows(int case_number) {
    QFile file(
        test::source_path(QStringLiteral("tests/statistics/io_stat/expected/%1.txt").arg(case_number)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
    std::vector<std::vector<IoCount>> rows;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.contains(QStringLiteral("<>"))) continue;
        // Dropping the empty parts outside the outer bars leaves the interval as cell 0, then a
        // frames and bytes pair for each filter: "| 0 <> 1 | 5 | 300 |" gives three cells and one
        // pair, 5 and 300.
        const QStringList cells = line.split(u'|', Qt::SkipEmptyParts);
        std::vector<IoCount> row;
        for (qsizetype c = 1; c + 1 < cells.size(); c += 2)
            row.push_back({cells[c].trimmed().toULongLong(), cells[c + 1].trimmed().toULongLong()});
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(IoGraphAgainstTshark, EveryIntervalOfEveryGraphHoldsTsharksFramesAndBytes) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const std::vector<IoStatCase> cases = io_stat_cases();
    ASSERT_FALSE(cases.empty());
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const IoStatCase& c = cases[n];
        SCOPED_TRACE(c.capture.toStdString() + " at " + std::to_string(c.interval_us) + " us");
        const PacketStore store = test::store_from_file(
            test::corpus_path(QStringLiteral("real/") + c.capture));
        // Tables are numbered from 1 in case order, not counting blank and # lines, so a case
        // inserted in the middle shifts the number of each later one.
        const std::vector<std::vector<IoCount>> rows = tshark_rows(int(n) + 1);
        ASSERT_FALSE(rows.empty());
        for (qsizetype g = 0; g < c.filters.size(); ++g) {
            SCOPED_TRACE("filter \"" + c.filters[g].toStdString() + "\"");
            auto compiled = display_filter::DisplayFilter::compile(c.filters[g]);
            ASSERT_TRUE(std::holds_alternative<display_filter::DisplayFilter>(compiled));
            IoGraphBins graph(std::get<display_filter::DisplayFilter>(std::move(compiled)));
            graph.take(store);
            ASSERT_LE(graph.finest_interval_us(), c.interval_us);
            const std::vector<IoCount> bins = graph.bins(c.interval_us);
            // tshark prints the intervals up to its duration: a last frame
            // exactly one interval after a boundary would be in one more.
            ASSERT_EQ(bins.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                // Guards the index g below: each row needs one pair per filter.
                ASSERT_EQ(rows[i].size(), std::size_t(c.filters.size()));
                EXPECT_EQ(bins[i].frames, rows[i][std::size_t(g)].frames) << "interval " << i;
                EXPECT_EQ(bins[i].bytes, rows[i][std::size_t(g)].bytes) << "interval " << i;
            }
        }
    }
}

}  // namespace
}  // namespace kestrune
