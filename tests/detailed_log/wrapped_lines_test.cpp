// The wrapped-line counts against a plain list of every line's count.
#include "detailed_log/wrapped_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kestrune {
namespace {

// Every visual line of `counts`, as (line, wrapped line) in order.
std::vector<WrappedLineCounts::VisualPlace> visual_lines_of(const std::vector<qsizetype>& counts) {
    std::vector<WrappedLineCounts::VisualPlace> places;
    for (qsizetype line = 0; line < qsizetype(counts.size()); ++line)
        for (qsizetype wrapped = 0; wrapped < counts[size_t(line)]; ++wrapped)
            places.push_back({line, wrapped});
    return places;
}

void expect_maps_as(const WrappedLineCounts& wrapped, const std::vector<qsizetype>& counts) {
    const auto places = visual_lines_of(counts);
    ASSERT_EQ(wrapped.visual_line_count(qsizetype(counts.size())), qsizetype(places.size()));
    qsizetype first = 0;
    for (qsizetype line = 0; line < qsizetype(counts.size()); ++line) {
        ASSERT_EQ(wrapped.count(line), counts[size_t(line)]) << line;
        ASSERT_EQ(wrapped.first_visual_line(line), first) << line;
        first += counts[size_t(line)];
    }
    for (qsizetype visual = 0; visual < qsizetype(places.size()); ++visual) {
        const auto place = wrapped.place_of_visual_line(visual);
        ASSERT_EQ(place.line, places[size_t(visual)].line) << visual;
        ASSERT_EQ(place.wrapped, places[size_t(visual)].wrapped) << visual;
    }
}

TEST(WrappedLineCounts, LinesNeverMeasuredCountOne) {
    WrappedLineCounts wrapped;
    EXPECT_EQ(wrapped.count(5'000'000), 1);
    EXPECT_EQ(wrapped.first_visual_line(5'000'000), 5'000'000);
    EXPECT_EQ(wrapped.place_of_visual_line(5'000'000).line, 5'000'000);
    EXPECT_FALSE(wrapped.set_count(7, 1));
    EXPECT_TRUE(wrapped.set_count(7, 3));
    EXPECT_FALSE(wrapped.set_count(7, 3));
    EXPECT_EQ(wrapped.first_visual_line(5'000'000), 5'000'002);
    EXPECT_EQ(wrapped.place_of_visual_line(5'000'002).line, 5'000'000);
    // Back to one line, as a line measured again at a width that no longer wraps it.
    EXPECT_TRUE(wrapped.set_count(7, 1));
    EXPECT_EQ(wrapped.first_visual_line(5'000'000), 5'000'000);
}

TEST(WrappedLineCounts, MapsAsAListOfEveryLinesCount) {
    // Counts set in a random order over several chunks, some set again,
    // on lines at chunk edges and past every chunk held so far.
    std::mt19937 random(18);
    for (const qsizetype lines :
         {qsizetype(1), qsizetype(7), qsizetype(1023), qsizetype(1025), qsizetype(5000)}) {
        SCOPED_TRACE(lines);
        std::vector<qsizetype> counts(size_t(lines), 1);
        WrappedLineCounts wrapped;
        for (int i = 0; i < 600; ++i) {
            const qsizetype line = i % 3 == 0 ? (i * 1024 / 3) % lines : qsizetype(random() % size_t(lines));
            const qsizetype count = 1 + qsizetype(random() % 4);
            EXPECT_EQ(wrapped.set_count(line, count), counts[size_t(line)] != count);
            counts[size_t(line)] = count;
            if (i % 97 == 0) expect_maps_as(wrapped, counts);
        }
        expect_maps_as(wrapped, counts);
        wrapped.clear();
        expect_maps_as(wrapped, std::vector<qsizetype>(size_t(lines), 1));
    }
}

}  // namespace
}  // namespace kestrune
