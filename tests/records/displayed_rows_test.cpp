/*
 * Checks the mapping between a shown position and a store row, both unfiltered and under a filter.
 * The caller passes in the store's row count.
 */
#include "records/displayed_rows.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(DisplayedRows, WithNoFilterEveryHeldRowShowsAtItsOwnPlace) {
    DisplayedRows shown;
    EXPECT_EQ(shown.count(5), 5u);
    EXPECT_EQ(shown.store_row(3), 3u);
    EXPECT_EQ(shown.position_of(4, 5), 4u);
    EXPECT_EQ(shown.position_of(5, 5), std::nullopt);
    shown.add_match(7);  // every row shows anyway
    EXPECT_EQ(shown.count(8), 8u);
}

TEST(DisplayedRows, AFilterShowsItsMatchesInOrderAndLiveMatchesGoAtTheEnd) {
    DisplayedRows shown;
    shown.show_only({1, 4, 9});
    EXPECT_EQ(shown.count(10), 3u);
    EXPECT_EQ(shown.store_row(1), 4u);
    // Matches 1, 4 and 9 take positions 0, 1 and 2.
    EXPECT_EQ(shown.position_of(9, 10), 2u);
    EXPECT_EQ(shown.position_of(5, 10), std::nullopt);
    shown.add_match(12);
    shown.add_match(11);  // older than the last match: a caller's mistake, never out of order
    // Row 12 was appended and 11 dropped, leaving 1, 4, 9 and 12.
    EXPECT_EQ(shown.count(13), 4u);
    EXPECT_EQ(shown.position_of(12, 13), 3u);

    // Clearing empties the matches but keeps the filter on.
    shown.clear();
    EXPECT_TRUE(shown.filtered());
    EXPECT_EQ(shown.count(0), 0u);
    shown.show_all();
    EXPECT_FALSE(shown.filtered());
    EXPECT_EQ(shown.count(2), 2u);
}

}  // namespace
}  // namespace kestrune
