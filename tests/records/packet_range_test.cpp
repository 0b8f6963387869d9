// Export Packets' pick: the range text as the Wireshark GUI takes it, and
// which store rows each scope takes among the captured or displayed packets.
#include "records/packet_range.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// parse gives back either a range or the text of an error, and each case checks one of the two.
TEST(PacketRange, TakesWiresharksRangeTextAndSaysWhatIsWrongWithOther) {
    struct Case {
        const char* text;
        std::vector<std::uint64_t> in, out;
        const char* error;  // empty: parses
    };
    // Spaces around a part are ignored, and an open end runs from packet 1 or on without limit:
    // "-2" holds 1 and 2, "20-" holds any number tried from 20 up. Packet numbers start at 1, so
    // "0" is refused.
    const Case cases[] = {
        {"1-10,15", {1, 5, 10, 15}, {0, 11, 14, 16}, ""},
        {" 3 , -2 ", {1, 2, 3}, {4}, ""},
        {"20-", {20, 1000000000000}, {19}, ""},
        {"7", {7}, {6, 8}, ""},
        {"", {}, {}, "no packet number given"},
        {"1,,2", {}, {}, "expected a packet number or a range at \"\""},
        {"0", {}, {}, "expected a packet number or a range at \"0\""},
        {"a-3", {}, {}, "expected a packet number or a range at \"a-3\""},
        {"-", {}, {}, "expected a packet number or a range at \"-\""},
        {"9-3", {}, {}, "the range 9-3 ends before it begins"},
    };
    for (const Case& c : cases) {
        const auto parsed = PacketRange::parse(QString::fromLatin1(c.text));
        if (*c.error) {
            // std::get throws on the wrong alternative, so the test must stop here if parsing
            // unexpectedly succeeded.
            ASSERT_TRUE(std::holds_alternative<QString>(parsed)) << c.text;
            EXPECT_EQ(std::get<QString>(parsed), QString::fromLatin1(c.error));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<PacketRange>(parsed)) << c.text;
        for (const auto number : c.in) EXPECT_TRUE(std::get<PacketRange>(parsed).contains(number)) << c.text << number;
        for (const auto number : c.out) EXPECT_FALSE(std::get<PacketRange>(parsed).contains(number)) << c.text << number;
    }
}

// The range counts packets from 1 while store rows count from 0, so "2-5" means rows 1 to 4. Of
// those the display holds 1, 3 and 4.
TEST(PacketRange, EachScopeTakesItsRowsAmongTheCapturedOrTheDisplayed) {
    DisplayedRows displayed;
    displayed.show_only({1, 3, 4, 6});
    const auto range = std::get<PacketRange>(PacketRange::parse(QStringLiteral("2-5")));
    // The range is set for the Range scope alone, and a selection left out stays empty, which
    // picks no rows.
    const auto pick = [&](PacketScope scope, bool displayed_only, std::optional<std::uint32_t> selected = {}) {
        PacketPick made;
        made.scope = scope;
        made.displayed_only = displayed_only;
        made.selected = selected;
        if (scope == PacketScope::Range) made.range = range;
        return made;
    };
    const std::pair<PacketPick, std::vector<std::uint32_t>> cases[] = {
        {pick(PacketScope::All, true), {1, 3, 4, 6}},
        {pick(PacketScope::All, false), {0, 1, 2, 3, 4, 5, 6}},
        {pick(PacketScope::Range, true), {1, 3, 4}},  // packets 2, 4 and 5
        {pick(PacketScope::Range, false), {1, 2, 3, 4}},
        {pick(PacketScope::Selected, true, 3), {3}},
        {pick(PacketScope::Selected, true, 2), {}},  // not displayed
        {pick(PacketScope::Selected, false, 2), {2}},
        {pick(PacketScope::Selected, false), {}},
        {pick(PacketScope::Selected, false, 9), {}},  // gone (CLEAR)
    };
    // The store is taken to hold 7 rows, 0 to 6, so a selected row 9 no longer exists and picks
    // nothing.
    for (const auto& [p, rows] : cases) EXPECT_EQ(picked_rows(p, displayed, 7), rows);
}

}  // namespace
}  // namespace kestrune
