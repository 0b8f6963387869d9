// The statistics' edge cases: no IP at all, a conversation of one packet, a
// capture across midnight, a store cleared under them, a bounded update.
#include "statistics/table_text.h"
#include "statistics/traffic_statistics.h"
#include "tests/statistics/store_from_file.h"
#include "tests/support/shown_fields.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

PacketEvent event(const char* time, const char* protocol, const char* src, const char* dst, const char* sport,
                  const char* dport, qint64 length) {
    const auto text = [](const char* t) { return QString::fromLatin1(t); };
    return test::shown_event(test::shown_row(text(time), text(protocol), text(src), text(dst), text(sport),
                                             text(dport), length));
}

TEST(Statistics, CaptureWithoutIpHasNoConversationsButItsLayers) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const PacketStore store = test::store_from_file(
        test::corpus_path(QStringLiteral("real/LLDP_and_CDP.pcap")));
    ASSERT_GT(store.size(), 0);
    TrafficStatistics statistics;
    statistics.take(store);
    EXPECT_TRUE(statistics.conversations().address_pairs().empty());
    EXPECT_TRUE(statistics.conversations().port_pairs().empty());
    EXPECT_TRUE(statistics.conversations().endpoints().empty());
    const std::vector<ProtocolNode>& nodes = statistics.hierarchy().nodes();
    EXPECT_EQ(nodes[0].packets, store.size());
    ASSERT_GT(nodes.size(), 1u);
    EXPECT_EQ(nodes[1].proto, dissect::Proto::Ethernet);
    EXPECT_EQ(nodes[1].packets, store.size());
}

TEST(Statistics, OnePacketConversationHasNoDurationAndItsBytesAsRate) {
    PacketStore store;
    store.append(event("10:00:00.000", "UDP", "10.0.0.1", "10.0.0.2", "5000", "53", 80));
    TrafficStatistics statistics;
    statistics.take(store);
    ASSERT_EQ(statistics.conversations().port_pairs().size(), 1u);
    const Conversation& c = statistics.conversations().port_pairs()[0];
    EXPECT_EQ(c.address_a, u"10.0.0.1");
    EXPECT_EQ(c.port_b, u"53");
    EXPECT_EQ(c.a_to_b.packets, 1);
    EXPECT_EQ(c.b_to_a.packets, 0);
    EXPECT_EQ(c.duration_ms(), 0);
    EXPECT_EQ(bytes_per_second(c.total().bytes, c.duration_ms()), 80.0);
}

TEST(Statistics, RepliesCountTheOtherWayAndArpIsNoConversation) {
    PacketStore store;
    store.append(event("10:00:00.000", "TCP", "10.0.0.1", "10.0.0.2", "40000", "80", 60));
    store.append(event("10:00:00.500", "TCP", "10.0.0.2", "10.0.0.1", "80", "40000", 1500));
    store.append(event("10:00:01.000", "TCP", "10.0.0.1", "10.0.0.2", "40001", "80", 60));
    store.append(event("10:00:01.000", "ARP", "10.0.0.1", "10.0.0.2", "N/A", "N/A", 42));
    TrafficStatistics statistics;
    statistics.take(store);
    const auto& pairs = statistics.conversations().address_pairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].a_to_b.packets, 2);
    EXPECT_EQ(pairs[0].b_to_a.bytes, 1500);
    EXPECT_EQ(pairs[0].duration_ms(), 1000);
    const auto& ports = statistics.conversations().port_pairs();
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].total().packets, 2);
    EXPECT_EQ(ports[1].first_packet, 2);
    ASSERT_EQ(statistics.conversations().endpoints().size(), 2u);
    EXPECT_EQ(statistics.conversations().endpoints()[1].received.packets, 2);
}

// The store keeps the whole time: a capture across midnight goes on, and a
// packet out of order is as early as it was.
TEST(Statistics, ACaptureAcrossMidnightGoesOn) {
    PacketStore store;
    PacketEvent e = event("23:59:59.900", "UDP", "10.0.0.1", "10.0.0.2", "1", "2", 60);
    store.append(e);
    e.time = test::stamp_at(u"00:00:00.100", test::kShownDay.addDays(1));
    store.append(e);
    e.time -= 50'000;
    store.append(e);
    TrafficStatistics statistics;
    statistics.take(store);
    const auto& pairs = statistics.conversations().address_pairs();
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].duration_ms(), 200);
    EXPECT_EQ(time_of_day_text(pairs[0].first_ms), "23:59:59.900");
    EXPECT_EQ(time_of_day_text(pairs[0].last_ms), "00:00:00.100");
}

TEST(Statistics, StoreClearedUnderThemStartsAgain) {
    PacketStore store;
    for (int i = 0; i < 3; ++i)
        store.append(event("10:00:00.000", "UDP", "10.0.0.1", "10.0.0.2", "1", "2", 10));
    TrafficStatistics statistics;
    statistics.take(store);
    store.clear();
    store.append(event("11:00:00.000", "ICMP", "10.0.0.3", "10.0.0.4", "N/A", "N/A", 98));
    statistics.take(store);
    ASSERT_EQ(statistics.conversations().address_pairs().size(), 1u);
    EXPECT_EQ(statistics.conversations().address_pairs()[0].address_a, u"10.0.0.3");
    EXPECT_EQ(statistics.hierarchy().nodes()[0].packets, 1);
}

TEST(Statistics, BoundedUpdateCountsSomeAndTheRestLater) {
    PacketStore store;
    for (int i = 0; i < 5000; ++i)
        store.append(event("10:00:00.000", "UDP", "10.0.0.1", "10.0.0.2", "1", "2", 10));
    TrafficStatistics statistics;
    EXPECT_TRUE(statistics.take(store, std::chrono::nanoseconds(0)));
    EXPECT_LT(statistics.counted(), store.size());
    EXPECT_GT(statistics.counted(), 0);
    while (statistics.take(store, std::chrono::nanoseconds(0))) {
    }
    EXPECT_EQ(statistics.conversations().address_pairs()[0].a_to_b.packets, 5000);
}

// A scan's tally grows with every packet; counting stops once the counts
// hold more than asked, and goes on from there to the same totals.
TEST(Statistics, CountingStopsWhereItsMemoryCeilingIs) {
    constexpr int kSources = 5000;
    PacketStore store;
    for (int i = 0; i < kSources; ++i) {
        const QByteArray source = QStringLiteral("10.0.%1.%2").arg(i >> 8).arg(i & 0xFF).toLatin1();
        store.append(event("10:00:00.000", "UDP", source.constData(), "198.51.100.1", "40000", "53", 60));
    }
    TrafficStatistics whole;
    whole.take(store);
    const std::size_t ceiling = whole.memory_bytes() / 2;
    TrafficStatistics part;
    part.take(store, std::chrono::nanoseconds::max(), ceiling);
    EXPECT_GE(part.counted(), 256);
    EXPECT_LT(part.counted(), kSources);
    // Past the ceiling by no more than the packets between two checks and
    // a new block of each list.
    EXPECT_LE(part.memory_bytes(), ceiling + 3 * 1024 * sizeof(Conversation) + 256 * 1024);
    part.take(store);
    EXPECT_EQ(part.counted(), kSources);
    EXPECT_EQ(part.conversations().endpoints().size(), whole.conversations().endpoints().size());
    EXPECT_EQ(part.conversations().address_pairs().size(), std::size_t(kSources));
}

// The windows' counts come from a worker in hand-overs: counted in two
// parts through them, a store gives what one count gives, and the lists
// the views hold stay the same objects.
TEST(Statistics, HandedOverCountsEqualOneCount) {
    std::vector<PacketEvent> events;
    for (int i = 0; i < 10; ++i)
        events.push_back(event(i < 5 ? "10:00:00.000" : "10:00:02.000", i % 2 ? "TCP" : "UDP", "10.0.0.1",
                               i % 3 ? "10.0.0.2" : "10.0.0.3", "1000", "53", 100 + i));
    PacketStore store;
    TrafficStatistics worker, shown;
    const EndpointList* held = &shown.conversations().endpoints();
    for (std::size_t i = 0; i < events.size(); ++i) {
        store.append(events[i]);
        if (i == 4 || i == 9) {
            worker.take(PacketStore(store));  // a copy, as the worker is given
            TrafficStatistics handed = worker.hand_over();
            shown.take_over(handed);
        }
    }
    TrafficStatistics whole;
    whole.take(store);
    EXPECT_EQ(&shown.conversations().endpoints(), held);
    EXPECT_EQ(shown.counted(), whole.counted());
    const auto& ours = shown.conversations().endpoints();
    const auto& theirs = whole.conversations().endpoints();
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].total().bytes, theirs[i].total().bytes);
        EXPECT_EQ(ours[i].last_ms, theirs[i].last_ms);
    }
    EXPECT_EQ(shown.hierarchy().nodes()[0].packets, 10);
}

// Addresses and names come from the wire: a field never breaks its line or
// its column, and never runs as a spreadsheet formula.
TEST(Statistics, CsvFieldsAreQuotedAndNeverFormulas) {
    struct Case {
        QString field;
        QString written;
    };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"+1", "\"'+1\""},
        {"-5", "-5"},  // a negative number stays a number
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_line({c.field}), c.written + "\r\n") << c.field.toStdString();
    EXPECT_EQ(csv_line({"a", "", "b"}), "a,,b\r\n");
}

TEST(Statistics, TimeOfDayTextWrapsAtTheDay) {
    EXPECT_EQ(time_of_day_text(0), "00:00:00.000");
    EXPECT_EQ(time_of_day_text(kDayMs + 3'723'004), "01:02:03.004");
    EXPECT_EQ(seconds_text(1500), "1.500");
}

}  // namespace
}  // namespace kestrune
