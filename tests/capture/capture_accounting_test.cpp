// The two counts the worker keeps besides the frames: what the system
// dropped (from libpcap's 32-bit counters) and what waits for the receiver.
#include "capture/packet_backlog.h"
#include "capture/unread_at_stop.h"
#include "capture_helper/shared/pcap_drop_tally.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace kestrune;
using kestrune::test::kEventWaitMs;

namespace {

TEST(PcapDropTally, AddsTheGrowthOfBothCountersAcrossWraps) {
    struct Reading {
        quint32 kernel, interface;
        quint64 total;
    };
    struct Row {
        const char* what;
        std::vector<Reading> readings;
    };
    const Row rows[] = {
        {"nothing dropped", {{0, 0, 0}, {0, 0, 0}}},
        {"kernel and interface add up", {{5, 0, 5}, {9, 2, 11}, {9, 2, 11}}},
        {"the kernel's counter wraps", {{0x7FFFFFF0u, 0, 0x7FFFFFF0ull}, {0xEFFFFFF0u, 0, 0xEFFFFFF0ull}, {0x10u, 0, 0x100000010ull}}},
        // libpcap reads a vanished interface's counters as 0: its count
        // then "falls" by what it had, which is not a drop of 2^32 - 3.
        {"an interface counter that goes back", {{1, 3, 4}, {1, 0, 4}, {2, 1, 6}}},
    };
    for (const Row& row : rows) {
        PcapDropTally tally;
        for (const Reading& r : row.readings) {
            tally.update(r.kernel, r.interface, 0);
            EXPECT_EQ(tally.dropped(), r.total) << row.what;
        }
    }
}

// ps_recv counts the frames ps_drop counts too: what reached the ring is the
// difference, also when the counters wrap at different times.
TEST(PcapDropTally, CapturedIsReceivedLessKernelDropsAcrossWraps) {
    struct Reading {
        quint32 received, kernel, interface;
        quint64 captured;
    };
    struct Row {
        const char* what;
        std::vector<Reading> readings;
    };
    const Row rows[] = {
        {"nothing yet", {{0, 0, 0, 0}}},
        {"interface drops are not in ps_recv", {{10, 4, 9, 6}}},
        {"received wraps first",
         {{0x70000000u, 0x10u, 0, 0x6FFFFFF0ull}, {0xE0000000u, 0x10u, 0, 0xDFFFFFF0ull}, {0x20u, 0x10u, 0, 0x100000010ull}}},
        {"both wrap",
         {{0x70000000u, 0x60000000u, 0, 0x10000000ull}, {0xE0000000u, 0xD0000000u, 0, 0x10000000ull},
          {0x50000000u, 0x40000000u, 0, 0x10000000ull}, {0x50000010u, 0x40000005u, 0, 0x1000000Bull}}},
    };
    for (const Row& row : rows) {
        PcapDropTally tally;
        for (const Reading& r : row.readings) {
            tally.update(r.kernel, r.interface, r.received);
            EXPECT_EQ(tally.captured(), r.captured) << row.what;
        }
    }
}

TEST(UnreadAtStop, CapturedLessDecodedLessAFrameIgnoredThatCameAfterTheStop) {
    struct Row {
        quint64 captured, decoded;
        bool ignored_after_stop;
        quint64 unread;
    };
    const Row rows[] = {
        {0, 0, false, 0},
        {100, 100, false, 0},
        {100, 60, false, 40},  // an ignored frame from before the stop is among the 40
        {100, 60, true, 39},
        {100, 99, true, 0},
        {5, 9, false, 0},      // counts from different starts: nothing
        {(1ull << 33) + 7, 7, false, 1ull << 33},
    };
    for (const Row& r : rows)
        EXPECT_EQ(frames_unread_at_stop(r.captured, r.decoded, r.ignored_after_stop), r.unread)
            << r.captured << " " << r.decoded << " " << r.ignored_after_stop;

    EXPECT_TRUE(captured_after({10, 1}, {10, 0}));
    EXPECT_FALSE(captured_after({10, 0}, {10, 0})) << "the same microsecond: before";
    EXPECT_FALSE(captured_after({9, 999999}, {10, 0}));
    EXPECT_TRUE(captured_after({11, 0}, {10, 999999}));
}

PacketEvent event_of(qsizetype raw_bytes) {
    PacketEvent e;
    e.raw = QByteArray(raw_bytes, 'x');
    e.layers_text = QStringLiteral("Ethernet, %1 bytes").arg(raw_bytes);  // its own block
    return e;
}

TEST(PacketBacklog, CountsEventsAndTheirBytesAndNeverGoesBelowZero) {
    PacketBacklog backlog({10, 1 << 20});
    const PacketEvent small = event_of(60), big = event_of(9000);
    backlog.add(small);
    backlog.add(big);
    EXPECT_EQ(backlog.events(), 2);
    EXPECT_EQ(backlog.bytes(), backlog_cost(small) + backlog_cost(big));
    EXPECT_GT(backlog_cost(big), backlog_cost(small) + 8000);
    backlog.taken(big);
    backlog.taken(small);
    backlog.taken(big);  // one the worker never counted
    EXPECT_EQ(backlog.events(), 0);
    EXPECT_EQ(backlog.bytes(), 0);
    EXPECT_TRUE(backlog.wait_for_room([] { return true; })) << "room: no waiting at all";
}

TEST(PacketBacklog, AFullBacklogWaitsUntilWokenToGiveUp) {
    PacketBacklog backlog({1, 1 << 20});
    backlog.add(event_of(60));
    std::atomic<bool> give_up{false};
    std::atomic<int> asked{0};
    auto waiting = std::async(std::launch::async, [&] {
        return backlog.wait_for_room([&] {
            ++asked;
            return give_up.load();
        });
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_GE(asked.load(), 2) << "asked again at least every 50 ms";
    give_up = true;
    backlog.wake();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kEventWaitMs)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
}

// The worker keeps each event's blocks until the receiver is past it, so
// that the free falls to the worker's thread: the receiver counts an event
// taken before its copy is gone, so the last taken one is still kept.
TEST(PacketBacklog, KeepsTheEventsBlocksUntilTheReceiverIsPastTheEvent) {
    PacketBacklog backlog;
    std::vector<PacketEvent> events;
    for (int i = 0; i < 3; ++i) events.push_back(event_of(100 + i));
    const auto kept = [&](int i) {
        const PacketEvent& e = events[i];
        return !e.raw.isDetached() && !e.layers_text.isDetached();
    };
    backlog.add(events[0]);
    backlog.add(events[1]);
    EXPECT_TRUE(kept(0) && kept(1));
    backlog.taken(events[0]);
    backlog.taken(events[1]);
    backlog.add(events[2]);
    EXPECT_FALSE(kept(0));
    EXPECT_TRUE(kept(1)) << "the receiver may still hold its copy of the last one taken";
    EXPECT_TRUE(kept(2));
    backlog.let_go();
    EXPECT_FALSE(kept(1) || kept(2));
}

}  // namespace
