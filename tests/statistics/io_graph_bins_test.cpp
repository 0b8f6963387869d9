// The I/O Graph's bins where tshark's files do not reach: times that jump
// back, a span of weeks at the finest interval, a store that grows between
// counts or is cleared under them.
#include "statistics/io_graph_bins.h"
#include "tests/support/shown_fields.h"

#include <gtest/gtest.h>

#include <limits>
#include <variant>

namespace kestrune {
namespace {

// Frames of that many bytes at those seconds after 10:00:00 (no bytes held:
// the filters below read lengths only).
PacketStore frames_at(std::initializer_list<std::pair<double, qint64>> frames) {
    PacketStore store;
    for (const auto& [seconds, length] : frames) {
        PacketEvent e = test::shown_event(
            test::shown_row(QStringLiteral("10:00:00.000"), QStringLiteral("UDP"), QStringLiteral("10.0.0.1"),
                            QStringLiteral("10.0.0.2"), QStringLiteral("1"), QStringLiteral("2"), length));
        e.time += qint64(seconds * 1e6);
        store.append(e);
    }
    return store;
}

IoGraphBins graph_of(const char* filter) {
    return IoGraphBins(
        std::get<display_filter::DisplayFilter>(display_filter::DisplayFilter::compile(filter)));
}

std::vector<IoCount> counted(IoGraphBins graph, const PacketStore& store, std::int64_t interval_us) {
    graph.take(store);
    return graph.bins(interval_us);
}

TEST(IoGraphBins, AFrameEarlierThanTheLatestCountsWithTheLatestAsInTshark) {
    // What tshark -z io,stat,1 prints for these times: 11.2 s after 12.5 s
    // counts in 2 <> 3, 10.5 after 13.1 in 3 <> 4, and -0.5 s in 3 <> 4 too.
    const PacketStore store = frames_at({{0, 42}, {2.5, 44}, {1.2, 54}, {3.1, 60}, {0.5, 64}, {-0.5, 70}});
    const std::vector<IoCount> every = {{1, 42}, {0, 0}, {2, 98}, {3, 194}};
    EXPECT_EQ(counted(graph_of(""), store, 1'000'000), every);
    // A graph that matches fewer frames spans as many intervals.
    const std::vector<IoCount> long_ones = {{0, 0}, {0, 0}, {1, 54}, {3, 194}};
    EXPECT_EQ(counted(graph_of("frame.len > 50"), store, 1'000'000), long_ones);
    EXPECT_EQ(counted(graph_of(""), store, 10'000'000), (std::vector<IoCount>{{6, 334}}));
}

// Frames half a day apart: 40 of them span 20 days, which at 1 ms would be
// 1.7 billion bins. The bins are kept at 10 s, the finest interval that
// fits, and hold every frame; counted as the frames come, they are the same.
TEST(IoGraphBins, AFewWeeksAreKeptCoarserWithinTheBoundAsTheyCome) {
    constexpr double kHalfDay = 12 * 60 * 60;
    PacketStore store;
    IoGraphBins growing = graph_of("");
    for (int i = 0; i < 40; ++i) {
        PacketStore one = frames_at({{i * kHalfDay + 0.003 * i, 60 + i}});
        store.append(test::shown_event(one.rows.at(0)));
        growing.take(store);
    }
    IoGraphBins once = graph_of("");
    once.take(store);
    EXPECT_EQ(once.finest_interval_us(), 10'000'000);
    EXPECT_EQ(growing.finest_interval_us(), 10'000'000);
    const std::vector<IoCount> bins = once.bins(1'000);
    EXPECT_LE(bins.size(), IoGraphBins::kMostBins);
    EXPECT_EQ(bins.size(), std::size_t(39 * kHalfDay / 10) + 1);
    EXPECT_EQ(growing.bins(1'000), bins);
    EXPECT_LT(once.memory_bytes(), IoGraphBins::kMostBins * sizeof(IoCount) + 1024);
    std::uint64_t frames = 0;
    for (const IoCount& bin : bins) frames += bin.frames;
    EXPECT_EQ(frames, 40u);
    EXPECT_EQ(once.bins(600'000'000).back(), (IoCount{1, 99}));
}

// Forged time stamps at the ends of what a time holds: no overflow (the
// sanitizer build would stop), the far future in the last bin of the
// longest interval, the far past with the latest.
TEST(IoGraphBins, TimesAtTheEdgesOfTheirRangeCountInTheOuterBins) {
    PacketStore store = frames_at({{0, 60}});
    for (const qint64 forged : {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
        PacketEvent e = test::shown_event(store.rows.at(0));
        e.time = forged;
        store.append(e);
    }
    IoGraphBins graph = graph_of("frame.time_relative >= 0 || frame.len == 60");
    graph.take(store);
    EXPECT_EQ(graph.finest_interval_us(), kIoIntervalsUs.back());
    const std::vector<IoCount> bins = graph.bins(kIoIntervalsUs.back());
    ASSERT_EQ(bins.size(), IoGraphBins::kMostBins);
    EXPECT_EQ(bins.front(), (IoCount{1, 60}));
    EXPECT_EQ(bins.back(), (IoCount{2, 120}));
}

// Held under a ceiling, the count stops before the frame whose bin would
// pass it, within the ceiling; counted on without one, every frame has gone
// through the filter once (frame.number says so), as in one count.
TEST(IoGraphBins, ACountStoppedAtItsCeilingGoesOnAsOneCount) {
    PacketStore store;
    for (int i = 0; i < 300; ++i) store.append(test::shown_event(frames_at({{i * 0.01, 60 + i}}).rows.at(0)));
    IoGraphBins whole = graph_of("frame.number in {1..50, 120..160, 200..230, 270..280}");
    ASSERT_EQ(whole.take(store), IoGraphBins::Stop::CaughtUp);
    IoGraphBins part = graph_of("frame.number in {1..50, 120..160, 200..230, 270..280}");
    const std::size_t ceiling = whole.memory_bytes() / 4;
    EXPECT_EQ(part.take(store, std::chrono::nanoseconds::max(), ceiling), IoGraphBins::Stop::AtCeiling);
    EXPECT_GT(part.counted(), 0);
    EXPECT_LT(part.counted(), store.size());
    EXPECT_LE(part.memory_bytes(), ceiling);
    EXPECT_EQ(part.take(store, std::chrono::nanoseconds::max(), ceiling), IoGraphBins::Stop::AtCeiling);
    EXPECT_EQ(part.take(store), IoGraphBins::Stop::CaughtUp);
    EXPECT_EQ(part.bins(1'000), whole.bins(1'000));
    // Below one bin nothing is counted, and nothing is held past it.
    IoGraphBins none = graph_of("");
    EXPECT_EQ(none.take(store, std::chrono::nanoseconds::max(), 0), IoGraphBins::Stop::AtCeiling);
    EXPECT_EQ(none.counted(), 0);
    EXPECT_TRUE(none.bins(1'000).empty());
}

TEST(IoGraphBins, AStoreClearedUnderThemStartsAgain) {
    PacketStore store = frames_at({{0, 60}, {5, 60}});
    IoGraphBins graph = graph_of("");
    graph.take(store);
    store = frames_at({{0, 90}});
    graph.take(store);
    EXPECT_EQ(graph.bins(1'000'000), (std::vector<IoCount>{{1, 90}}));
    EXPECT_EQ(graph.first_time_us(), store.rows.at(0).time);
}

}  // namespace
}  // namespace kestrune
