// The road from a capture worker's thread to the window: everything put is
// taken in once, in order, packets and messages alike, each packet counted
// down in the worker's backlog, with the receiver's other work let in
// between two rounds.
#include "capture/packet_backlog.h"
#include "tests/support/test_support.h"
#include "window/worker_handover.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// A packet that carries its place in the run as its length.
PacketEvent numbered(qint64 n) {
    PacketEvent event;
    event.length = n;
    event.raw = QByteArray(64, char(n));
    return event;
}

// What the receiver saw: packets as their number, messages as the negative
// of theirs.
struct Seen {
    std::vector<qint64> items;
    std::shared_ptr<WorkerHandover> handover_on(QObject* receiver, std::shared_ptr<PacketBacklog> backlog,
                                                std::chrono::microseconds round = 4ms) {
        return WorkerHandover::create(
            receiver,
            [this, backlog](const PacketEvent& event) {
                items.push_back(event.length);
                backlog->taken(event);
            },
            [this](const QString& message) { items.push_back(-message.toLongLong()); }, round);
    }
};

bool process_until(const std::function<bool()>& condition, int timeout_ms = test::kEventWaitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Puts packets 1..count on the calling thread as the worker does (counted
// up in the backlog first), with a message after every 997th.
std::vector<qint64> put_run(WorkerHandover& handover, PacketBacklog& backlog, qint64 count) {
    std::vector<qint64> sent;
    for (qint64 n = 1; n <= count; ++n) {
        const PacketEvent event = numbered(n);
        backlog.add(event);
        handover.put(event);
        sent.push_back(n);
        if (n % 997 == 0) {
            handover.put_message(QString::number(n));
            sent.push_back(-n);
        }
    }
    return sent;
}

TEST(WorkerHandover, KeepsTheOrderOfPacketsAndMessagesAndLetsOtherWorkInBetweenRounds) {
    QObject receiver;
    auto backlog = std::make_shared<PacketBacklog>();
    Seen seen;
    // Rounds far shorter than the run, so that it takes many of them.
    auto handover = seen.handover_on(&receiver, backlog, 50us);
    // A zero timer fires once per pass of the event loop: it counts the
    // passes that came between two rounds while items waited.
    int passes_while_waiting = 0;
    QTimer pass;
    QObject::connect(&pass, &QTimer::timeout, [&] { passes_while_waiting += handover->waiting() > 0; });
    pass.start(0);

    std::vector<qint64> sent;
    std::thread worker([&] { sent = put_run(*handover, *backlog, 60000); });
    worker.join();
    ASSERT_TRUE(process_until([&] { return seen.items.size() >= sent.size(); }));
    QCoreApplication::processEvents();

    EXPECT_EQ(seen.items, sent);
    EXPECT_EQ(backlog->events(), 0);
    EXPECT_EQ(backlog->bytes(), 0);
    EXPECT_EQ(handover->waiting(), 0u);
    EXPECT_GT(passes_while_waiting, 10) << "one round took in everything: input and paints would wait for it";
}

TEST(WorkerHandover, WhatAnEndedWorkerLeftIsTakenInBeforeItsEndIsHandledAndOnlyOnce) {
    QObject receiver;
    auto backlog = std::make_shared<PacketBacklog>();
    Seen seen;
    auto handover = seen.handover_on(&receiver, backlog, 20us);
    std::vector<qint64> sent;
    std::unique_ptr<QThread> worker(QThread::create([&] { sent = put_run(*handover, *backlog, 5000); }));
    // As the window wires a worker: the handover hears `finished` first.
    QObject::connect(worker.get(), &QThread::finished, &receiver, [handover] { handover->take_all(); },
                     Qt::QueuedConnection);
    std::size_t seen_at_end = 0;
    QObject::connect(worker.get(), &QThread::finished, &receiver, [&] { seen_at_end = seen.items.size(); },
                     Qt::QueuedConnection);
    worker->start();
    ASSERT_TRUE(process_until([&] { return seen_at_end > 0; }));
    worker->wait();
    // Rounds posted before the end find nothing more to take.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    EXPECT_EQ(seen_at_end, sent.size());
    EXPECT_EQ(seen.items, sent);
    EXPECT_EQ(backlog->events(), 0);
}

TEST(WorkerHandover, ARunPutAfterAnEmptyingTakesItsOwnRound) {
    // The worker posts a call only when none is on its way: after a round
    // found the queue empty, the next item must post again.
    QObject receiver;
    auto backlog = std::make_shared<PacketBacklog>();
    Seen seen;
    auto handover = seen.handover_on(&receiver, backlog);
    for (qint64 run = 0; run < 3; ++run) {
        std::thread([&] { handover->put(numbered(run)); }).join();
        ASSERT_TRUE(process_until([&] { return seen.items.size() == std::size_t(run + 1); }))
            << "run " << run << " was never taken in";
    }
}

TEST(WorkerHandover, WhatAReplacedWorkerLeftIsStillTakenInAndCountedDown) {
    QObject receiver;
    auto backlog = std::make_shared<PacketBacklog>();
    Seen seen;
    std::weak_ptr<WorkerHandover> gone;
    std::vector<qint64> sent;
    {
        auto handover = seen.handover_on(&receiver, backlog);
        gone = handover;
        std::thread([&] { sent = put_run(*handover, *backlog, 2000); }).join();
    }  // the worker and its connection are gone; only the posted call holds the handover
    ASSERT_TRUE(process_until([&] { return seen.items.size() == sent.size(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.items, sent);
    EXPECT_EQ(backlog->events(), 0);
    EXPECT_TRUE(gone.expired());
}

TEST(WorkerHandover, ABacklogCountedDownOnceARoundLetsAWaitingWorkerGoOnAndTakeAllPublishesIt) {
    // As the window counts down: each packet noted in its handler, the batch
    // published when the round or take_all is over. A round that published
    // nothing would keep a worker at its full backlog waiting for ever.
    QObject receiver;
    auto backlog = std::make_shared<PacketBacklog>(BacklogBound{64, 1ll << 30});
    std::vector<qint64> seen;
    auto handover = WorkerHandover::create(
        &receiver,
        [&](const PacketEvent& event) {
            seen.push_back(event.length);
            backlog->taken_later(event);
        },
        [](const QString&) {}, 20us);
    handover->on_round_end([backlog] { backlog->publish_taken(); });

    std::atomic<bool> abandon{false};
    std::atomic<qint64> put{0};
    auto put_waiting_for_room = [&](qint64 from, qint64 to) {
        for (qint64 n = from; n <= to; ++n) {
            if (!backlog->wait_for_room([&] { return abandon.load(); })) return;
            const PacketEvent event = numbered(n);
            backlog->add(event);
            handover->put(event);
            ++put;
        }
    };
    std::thread worker([&] { put_waiting_for_room(1, 3000); });
    const bool all_taken = process_until([&] { return seen.size() == 3000; });
    abandon = true;
    backlog->wake();
    worker.join();
    ASSERT_TRUE(all_taken) << "the worker stopped after " << put << " packets";
    QCoreApplication::processEvents();
    EXPECT_EQ(backlog->events(), 0);

    std::thread([&] { put_waiting_for_room(3001, 3010); }).join();
    handover->take_all();
    EXPECT_EQ(seen.size(), 3010u);
    EXPECT_EQ(backlog->events(), 0);
    EXPECT_EQ(backlog->bytes(), 0);
}

}  // namespace
}  // namespace kestrune
