// The window's side of the worker's backlog: every packet it takes in
// counts down what the worker counted up, so that the worker's bound holds
// to what is really still waiting.
#include "tests/window/window_fixture.h"

#include <QDeadlineTimer>
#include <QPushButton>
#include <QThread>

namespace kestrune::test {
namespace {

using WindowBacklogTest = WindowTest;

TEST_F(WindowBacklogTest, EveryPacketTakenInCountsDownTheWorkersBacklog) {
    click(parts().btn_start());
    const std::shared_ptr<PacketBacklog> backlog = parts().sniffer()->backlog();
    ASSERT_TRUE(backlog) << "the window does not limit the worker's backlog";
    EXPECT_EQ(backlog->bound().max_events, BacklogBound{}.max_events);
    for (int i = 0; i < 50; ++i) feed->push(tcp_frame(i, 60 + i));
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 50; }));
    EXPECT_EQ(backlog->events(), 0);
    EXPECT_EQ(backlog->bytes(), 0);

    // The worker is replaced at the next START; the old one's backlog lives
    // on with the connection for events that were still queued.
    click(parts().btn_stop());
    ASSERT_TRUE(wait_for([&] { return !parts().sniffer()->isRunning(); }));
    click(parts().btn_start());
    EXPECT_NE(parts().sniffer()->backlog(), backlog);
    feed->push(tcp_frame(99));
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 51; }));
    EXPECT_EQ(parts().sniffer()->backlog()->events(), 0);
}

TEST_F(WindowBacklogTest, WhatAReplacedWorkerLeftIsTakenInAndCountedDownAfterTheNextStart) {
    click(parts().btn_start());
    const std::shared_ptr<PacketBacklog> backlog = parts().sniffer()->backlog();
    constexpr int kFrames = 3000;
    for (int i = 0; i < kFrames; ++i) feed->push(tcp_frame(i));
    // The worker emits them all while the window's event loop does not run.
    const QDeadlineTimer deadline(kEventWaitMs);
    while (backlog->events() < kFrames && !deadline.hasExpired()) QThread::msleep(5);
    ASSERT_EQ(backlog->events(), kFrames);
    click(parts().btn_stop());
    click(parts().btn_start());
    feed->push(tcp_frame(kFrames));
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == kFrames + 1; }));
    EXPECT_EQ(backlog->events(), 0);
    EXPECT_EQ(backlog->bytes(), 0);
    EXPECT_EQ(parts().sniffer()->backlog()->events(), 0);
}

}  // namespace
}  // namespace kestrune::test
