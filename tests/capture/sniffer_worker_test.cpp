// The capture worker over a scripted capture source: how it starts, stops,
// fails and ends, and that its records reach another thread intact.
#include "capture/packet_sniffer.h"
#include "records/frame_decoder.h"
#include "tests/capture/fake_captured_frame.h"
#include "tests/capture/scripted_capture_source.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

using namespace kestrune;
using namespace kestrune::test;

namespace {

std::shared_ptr<const CapturedFrame> tcp_frame(quint16 source_port = 443) {
    auto frame = std::make_shared<FakeCapturedFrame>();
    frame->layers = {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP};
    frame->tcp = {source_port, 80};
    return frame;
}

// Drops the worker on a thread of its own, so that a destructor that hangs
// fails the test instead of holding it.
void destroy_or_end_the_test(std::unique_ptr<PacketSniffer> sniffer) {
    std::promise<void> destroyed;
    auto done = destroyed.get_future();
    std::thread([&destroyed, s = sniffer.release()]() mutable {
        delete s;
        destroyed.set_value();
    }).detach();
    if (done.wait_for(std::chrono::milliseconds(kEventWaitMs)) != std::future_status::ready) {
        ADD_FAILURE() << "the worker's destructor hangs";
        std::_Exit(1);  // a stuck thread would keep the test binary from ever ending
    }
}

class Worker : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedSourceControl> control = std::make_shared<ScriptedSourceControl>();
    ScopedScriptedSource scoped{control};

    void wait_until_live() {
        ASSERT_TRUE(control->wait_until([&] { return control->running; })) << "capture never began";
    }
    void wait_until_delivered(int n) {
        ASSERT_TRUE(control->wait_until([&] { return control->delivered >= n; }));
    }
};

TEST_F(Worker, RecordsReachAnotherThreadQueuedAndInOrder) {
    PacketSniffer sniffer;
    QObject receiver;  // lives on this (the GUI) thread
    std::vector<PacketEvent> received;
    QObject::connect(&sniffer, &PacketSniffer::packet, &receiver,
                     [&](const PacketEvent& e) { received.push_back(e); });
    sniffer.start();
    wait_until_live();
    for (quint16 port = 1; port <= 3; ++port) control->push(tcp_frame(port));
    wait_until_delivered(3);
    sniffer.stop();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));

    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, kEventWaitMs)) << received.size();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(received[i].protocol, PacketProtocol::TCP);
        EXPECT_EQ(received[i].src_port, quint16(i + 1));
        EXPECT_EQ(received[i].raw_hex(), "02 00 47 45 54 7F");
    }
}

// Without read timeouts (a facility that only asks after frames), a stop
// waits for the next frame, and that frame is neither emitted nor reported.
TEST_F(Worker, FirstFrameAfterStopIsDroppedAndEndsTheCapture) {
    control->ask_on_idle_tick = false;
    PacketSniffer sniffer;
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    sniffer.start();
    wait_until_live();
    control->push(tcp_frame());
    wait_until_delivered(1);
    sniffer.stop();
    EXPECT_FALSE(sniffer.wait(150)) << "ended without a frame although nothing asked the predicate";
    control->push(tcp_frame());
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    EXPECT_EQ(control->delivered, 2);
    EXPECT_EQ(packets.count(), 1);
    EXPECT_EQ(errors.count(), 0);
}

// The mended fault: with the source asking on every idle tick, STOP on an
// idle interface ends the capture without a frame to wait for.
TEST_F(Worker, StopOnAnIdleCaptureEndsWithoutAFrame) {
    PacketSniffer sniffer;
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    sniffer.start();
    wait_until_live();
    sniffer.stop();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    EXPECT_EQ(control->delivered, 0);
    EXPECT_EQ(packets.count(), 0);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(Worker, FrameWhoseDecodingBeganBeforeStopIsStillEmitted) {
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    auto frame = std::make_shared<FakeCapturedFrame>();
    frame->layers = {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::UDP};
    bool first = true;
    frame->on_length = [&, released] {
        if (!std::exchange(first, false)) return;
        entered.set_value();
        released.wait();
    };
    PacketSniffer sniffer;
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    sniffer.start();
    wait_until_live();
    control->push(frame);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::milliseconds(kEventWaitMs)),
              std::future_status::ready);
    sniffer.stop();  // while the frame is being decoded
    release.set_value();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    ASSERT_EQ(packets.count(), 1);
    EXPECT_EQ(packets[0][0].value<PacketEvent>().protocol, PacketProtocol::UDP);
}

TEST_F(Worker, StopBeforeRunStillEndsTheCapture) {
    control->ask_on_idle_tick = false;  // only the request flag can end it
    PacketSniffer sniffer;
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    sniffer.stop();
    sniffer.start();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    EXPECT_EQ(packets.count(), 0);
}

TEST_F(Worker, StopRightAfterStartEndsEveryTime) {
    for (int round = 0; round < 20; ++round) {
        PacketSniffer sniffer;
        sniffer.start();
        sniffer.stop();
        ASSERT_TRUE(sniffer.wait(kEventWaitMs)) << "round " << round;
    }
}

// The program may end while a worker waits for a frame on a quiet
// interface: dropping the worker interrupts the capture and joins the thread.
TEST_F(Worker, DestroyingACapturingWorkerInterruptsAndJoins) {
    control->ask_on_idle_tick = false;  // nothing but the interrupt ends it
    auto sniffer = std::make_unique<PacketSniffer>();
    sniffer->start();
    wait_until_live();

    destroy_or_end_the_test(std::move(sniffer));
    EXPECT_TRUE(control->interrupted);
    EXPECT_FALSE(control->running);
}

TEST_F(Worker, DestroyingANeverStartedWorkerIsHarmless) {
    { PacketSniffer sniffer; }
    EXPECT_EQ(control->runs, 0);
}

TEST_F(Worker, FailureOfTheSourceIsOneSniffError) {
    struct Row { bool throws; };
    for (const Row row : {Row{false}, Row{true}}) {
        control->fail_with = QStringLiteral("eth9: No such device exists");
        control->throw_instead = row.throws;
        PacketSniffer sniffer;
        QSignalSpy packets(&sniffer, &PacketSniffer::packet);
        QSignalSpy errors(&sniffer, &PacketSniffer::error);
        sniffer.start();
        ASSERT_TRUE(sniffer.wait(kEventWaitMs));
        ASSERT_EQ(errors.count(), 1) << "throws=" << row.throws;
        EXPECT_EQ(errors[0][0].toString(), "sniff error: eth9: No such device exists");
        EXPECT_EQ(packets.count(), 0);
    }
}

TEST_F(Worker, FactoryThatGivesNoSourceIsOneSniffError) {
    set_capture_source_factory([]() -> std::unique_ptr<CaptureSource> { return nullptr; });
    PacketSniffer sniffer;
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    sniffer.start();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), "sniff error: no capture source");
}

TEST_F(Worker, NormalEndEmitsNothing) {
    control->script = [] {};
    PacketSniffer sniffer;
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    sniffer.start();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(Worker, ParseErrorsDoNotEndTheCapture) {
    auto broken = std::make_shared<FakeCapturedFrame>();
    broken->failing = {FrameOp::Length};
    PacketSniffer sniffer;
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    sniffer.start();
    wait_until_live();
    control->push(broken);
    control->push(tcp_frame());
    wait_until_delivered(2);
    sniffer.stop();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors[0][0].toString().startsWith("packet parse error: "));
    EXPECT_EQ(packets.count(), 1);
}

}  // namespace

namespace {

QStringList texts(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy) out << args[0].toString();
    return out;
}

TEST_F(Worker, EveryRunThatLostFramesEndsWithOneDropLine) {
    struct Row {
        std::optional<quint64> dropped;
        std::optional<QString> failure;
        QStringList expected;
    };
    const QString line7 = "capture dropped 7 frames (the system's capture buffer was full)";
    const Row rows[] = {
        {std::nullopt, std::nullopt, {}},  // statistics unreadable: nothing to tell
        {0, std::nullopt, {}},
        {7, std::nullopt, {line7}},
        {4294967301ull, std::nullopt,  // past 32 bits
         {"capture dropped 4294967301 frames (the system's capture buffer was full)"}},
        {std::nullopt, "veth0: The interface disappeared", {"sniff error: veth0: The interface disappeared"}},
        {7, "veth0: The interface disappeared", {"sniff error: veth0: The interface disappeared", line7}},
    };
    for (const Row& row : rows) {
        control->dropped = row.dropped;
        control->fail_with = row.failure;
        if (!row.failure) control->script = [] {};
        PacketSniffer sniffer;
        QSignalSpy errors(&sniffer, &PacketSniffer::error);
        sniffer.start();
        ASSERT_TRUE(sniffer.wait(kEventWaitMs));
        EXPECT_EQ(texts(errors), row.expected) << row.dropped.value_or(0);
    }
}

TEST_F(Worker, DropLineAlsoAfterAStop) {
    control->dropped = 3;
    PacketSniffer sniffer;
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    sniffer.start();
    wait_until_live();
    sniffer.stop();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    EXPECT_EQ(texts(errors),
              QStringList{"capture dropped 3 frames (the system's capture buffer was full)"});
}

// A stopped run whose source counted more frames captured than the worker
// decoded (emitted, rejected by the target address, or failed) tells the
// difference, after the drop line. The frame ignored for the stop counts
// when it was captured before the stop.
TEST_F(Worker, StoppedRunTellsTheFramesLeftUnread) {
    const QString drop2 = "capture dropped 2 frames (the system's capture buffer was full)";
    auto unread = [](const char* n) {
        return QStringLiteral("capture stopped with %1 frames still unread in the system's capture buffer")
            .arg(QLatin1String(n));
    };
    const CaptureTime long_ago{1, 0}, far_ahead{4102444800, 0};  // 1970, 2100
    struct Row {
        const char* what;
        std::optional<CaptureAtStop> at_stop;
        bool frame_after_stop;  // one more frame comes, to be ignored
        std::optional<quint64> dropped;
        std::optional<QString> failure;
        QStringList expected;
    };
    const Row rows[] = {
        {"all decoded", CaptureAtStop{3, long_ago}, false, {}, {}, {}},
        {"seven never read", CaptureAtStop{10, long_ago}, false, {}, {}, {unread("7")}},
        {"statistics unreadable", std::nullopt, false, {}, {}, {}},
        {"after the drop line", CaptureAtStop{10, long_ago}, false, 2, {}, {drop2, unread("7")}},
        {"past 32 bits", CaptureAtStop{(1ull << 32) + 3, long_ago}, false, {}, {}, {unread("4294967296")}},
        {"ignored, captured before the stop", CaptureAtStop{4, long_ago}, true, {}, {}, {unread("1")}},
        {"ignored, captured after the stop", CaptureAtStop{4, far_ahead}, true, {}, {}, {}},
        {"ignored, time unknown", CaptureAtStop{4, std::nullopt}, true, {}, {}, {unread("1")}},
        {"a failed run", CaptureAtStop{10, long_ago}, false, 2, "veth0: gone", {"sniff error: veth0: gone", drop2}},
    };
    for (const Row& row : rows) {
        ScopedScriptedSource fresh{control = std::make_shared<ScriptedSourceControl>()};
        control->at_stop = row.at_stop;
        control->dropped = row.dropped;
        control->fail_with = row.failure;
        control->ask_on_idle_tick = !row.frame_after_stop;
        PacketSniffer sniffer(QStringLiteral("10.0.0.1"));
        QSignalSpy packets(&sniffer, &PacketSniffer::packet);
        QSignalSpy errors(&sniffer, &PacketSniffer::error);
        sniffer.start();
        if (!row.failure) {
            wait_until_live();
            auto broken = std::make_shared<FakeCapturedFrame>();
            broken->failing = {FrameOp::Length};
            auto elsewhere = std::make_shared<FakeCapturedFrame>();
            elsewhere->layers = {LayerKind::Ethernet, LayerKind::IPv4, LayerKind::TCP};
            elsewhere->ipv4 = {address(u"10.0.0.7"), address(u"10.0.0.8")};
            auto matching = std::make_shared<FakeCapturedFrame>();
            matching->layers = elsewhere->layers;
            for (std::shared_ptr<const CapturedFrame> frame : {matching, broken, elsewhere})
                control->push(frame);
            wait_until_delivered(3);
            sniffer.stop();
            if (row.frame_after_stop) control->push(tcp_frame());
        }
        ASSERT_TRUE(sniffer.wait(kEventWaitMs)) << row.what;
        EXPECT_EQ(packets.count(), row.failure ? 0 : 1) << row.what;
        QStringList lines = texts(errors);
        lines.removeIf([](const QString& l) { return l.startsWith("packet parse error: "); });
        EXPECT_EQ(lines, row.expected) << row.what;
    }
}

// The receiver takes nothing in: the worker emits up to the bound, then
// stops reading (the next frame waits in the handler); when the receiver has
// worked the backlog down to half, the worker resumes up to the bound again.
TEST_F(Worker, FullBacklogStopsTheReadingUntilTheReceiverCatchesUp) {
    const qint64 cost = backlog_cost(std::get<PacketEvent>(decode_frame(*tcp_frame(), {})));
    struct Row {
        BacklogBound bound;
        int first_wave;  // events emitted before the worker waits
    };
    const Row rows[] = {
        {{4, 1ll << 40}, 4},                 // the count governs
        {{1000, 3 * cost}, 3},               // the bytes govern
    };
    for (const Row& row : rows) {
        ScopedScriptedSource fresh{control = std::make_shared<ScriptedSourceControl>()};
        PacketSniffer sniffer;
        const auto backlog = sniffer.limit_backlog(row.bound);
        std::vector<PacketEvent> emitted;
        std::mutex emitted_mutex;
        QObject::connect(&sniffer, &PacketSniffer::packet, &sniffer, [&](const PacketEvent& e) {
            std::lock_guard lock(emitted_mutex);
            emitted.push_back(e);
        }, Qt::DirectConnection);
        auto emitted_count = [&] {
            std::lock_guard lock(emitted_mutex);
            return int(emitted.size());
        };
        sniffer.start();
        wait_until_live();
        for (int i = 0; i < 20; ++i) control->push(tcp_frame(quint16(i + 1)));
        wait_until_delivered(row.first_wave);
        // The next frame is in the handler, waiting; nothing more is read.
        QThread::msleep(150);
        EXPECT_EQ(emitted_count(), row.first_wave);
        EXPECT_EQ(control->delivered, row.first_wave);
        EXPECT_EQ(backlog->events(), row.first_wave);

        // Down to just above half: still waiting. To half: it reads on.
        const int to_take = row.first_wave - row.first_wave / 2;
        for (int i = 0; i + 1 < to_take; ++i) backlog->taken(emitted[i]);
        QThread::msleep(150);
        EXPECT_EQ(emitted_count(), row.first_wave);
        backlog->taken(emitted[to_take - 1]);
        wait_until_delivered(row.first_wave + to_take);
        QThread::msleep(150);
        EXPECT_EQ(emitted_count(), row.first_wave + to_take) << "past the bound again";

        // A stop while it waits ends the capture (nothing else would: the
        // receiver takes no more); the waiting frame is the first after the
        // stop, neither emitted nor reported.
        sniffer.stop();
        ASSERT_TRUE(sniffer.wait(kEventWaitMs));
        EXPECT_EQ(emitted_count(), row.first_wave + to_take);
        for (int i = 0; i < emitted_count(); ++i)
            EXPECT_EQ(emitted[i].src_port, quint16(i + 1)) << "in order";
    }
}

TEST_F(Worker, DestroyingAWorkerThatWaitsForTheReceiverEndsIt) {
    control->ask_on_idle_tick = false;
    auto sniffer = std::make_unique<PacketSniffer>();
    sniffer->limit_backlog({1, 1ll << 40});
    sniffer->start();
    wait_until_live();
    control->push(tcp_frame());
    control->push(tcp_frame());  // waits: nobody takes the first
    ASSERT_TRUE(control->wait_until([&] { return control->delivered == 1 && control->frames.empty(); }))
        << "the second frame never reached the handler";
    // Nothing but the destructor can end the wait: the receiver takes nothing.
    destroy_or_end_the_test(std::move(sniffer));
    EXPECT_EQ(control->delivered, 2);  // the waiting one came back, ignored
}

// A receiver that counts down what it takes keeps the worker going for
// many times the bound, across threads, and never sees more waiting than it.
TEST_F(Worker, ReceiverThatKeepsUpSeesEveryFrameAndNeverMoreThanTheBound) {
    PacketSniffer sniffer;
    const auto backlog = sniffer.limit_backlog({8, 1ll << 40});
    QObject receiver;
    int received = 0;
    qint64 most_waiting = 0;
    QObject::connect(&sniffer, &PacketSniffer::packet, &receiver,
                     [&, backlog](const PacketEvent& e) {
                         most_waiting = std::max(most_waiting, backlog->events());
                         ++received;
                         backlog->taken(e);
                     });
    sniffer.start();
    wait_until_live();
    constexpr int kFrames = 500;
    for (int i = 0; i < kFrames; ++i) control->push(tcp_frame());
    EXPECT_TRUE(QTest::qWaitFor([&] { return received == kFrames; }, kEventWaitMs)) << received;
    sniffer.stop();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    EXPECT_EQ(received, kFrames);
    EXPECT_LE(most_waiting, 8);
    EXPECT_EQ(backlog->events(), 0);
    EXPECT_EQ(backlog->bytes(), 0);
}

}  // namespace
