// How the controls follow a capture run that ends on its own: a run that
// fails returns them to what STOP leaves, after its warning line and
// without a "stopped" line; anything else the worker says changes nothing.
#include "tests/window/window_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPushButton>
#include <QLabel>

#include <chrono>
#include <thread>

namespace kestrune::test {
namespace {

// Records the detailed log's messages at the moment START is enabled again.
class StartEnabledProbe : public QObject {
public:
    StartEnabledProbe(QPushButton* start, std::function<QStringList()> messages)
        : messages_(std::move(messages)) {
        start->installEventFilter(this);
    }
    std::optional<QStringList> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget*>(watched)->isEnabled() && !seen)
            seen = messages_();
        return false;
    }

private:
    std::function<QStringList()> messages_;
};

// Waits, without letting the window handle anything, until the current
// worker's thread has ended: its last messages are then queued, not handled.
void wait_for_thread_end_unhandled(const PacketSniffer& worker) {
    const QDeadlineTimer deadline(kEventWaitMs);
    while (!worker.isFinished() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(worker.isFinished());
}

using CaptureEndTest = WindowTest;

TEST_F(CaptureEndTest, AFailedRunShowsStoppedAfterItsWarning) {
    click(parts().btn_start());
    feed->push(tcp_frame(1));
    StartEnabledProbe probe(parts().btn_start(), [this] { return event_messages(); });
    feed->end_run(QStringLiteral("eth0: The interface went down"));
    ASSERT_TRUE(wait_for([&] { return parts().btn_start()->isEnabled(); }));

    const QStringList expected{"▶ Monitoring started", "⚠ sniff error: eth0: The interface went down"};
    // The warning was logged before the controls changed.
    ASSERT_TRUE(probe.seen);
    EXPECT_EQ(*probe.seen, expected);
    EXPECT_FALSE(parts().btn_stop()->isEnabled());
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
    EXPECT_EQ(status_text(), "Ready");
    EXPECT_EQ(parts().captured().size(), 1) << "the frame before the failure is taken in";
    QCoreApplication::processEvents();
    EXPECT_EQ(event_messages(), expected) << "no \"Monitoring stopped\" line";

    // START works again at once.
    PacketSniffer* failed = parts().sniffer();
    click(parts().btn_start());
    EXPECT_NE(parts().sniffer(), failed);
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_FALSE(parts().btn_start()->isEnabled());
    feed->push(tcp_frame(2));
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 2; }));
}

// Messages that are no failure of the run, and a run that the facility ends
// without one, leave the controls as START set them.
TEST_F(CaptureEndTest, MessagesAndAnEndWithoutFailureChangeNoControls) {
    click(parts().btn_start());
    emit parts().sniffer()->error(QStringLiteral("packet parse error: IPv4 header cut short"));
    emit parts().sniffer()->error(QStringLiteral("capture dropped 3 frames (kernel buffer full)"));
    feed->end_run(std::nullopt);
    PacketSniffer& worker = *parts().sniffer();
    ASSERT_TRUE(wait_for([&] { return worker.isFinished(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(worker.run_failed());
    EXPECT_EQ(event_messages(), (QStringList{"▶ Monitoring started", "⚠ packet parse error: IPv4 header cut short",
                                             "⚠ capture dropped 3 frames (kernel buffer full)"}));
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_FALSE(parts().btn_start()->isEnabled());
    EXPECT_TRUE(parts().btn_stop()->isEnabled());
    EXPECT_EQ(status_text(), "Capturing packets…");
}

// STOP pressed while the failure is on its way: one reset, one "stopped"
// line, and the warning after it.
TEST_F(CaptureEndTest, StopBeforeTheFailureArrivesResetsOnce) {
    click(parts().btn_start());
    feed->end_run(QStringLiteral("eth0: No such device exists"));
    ASSERT_NO_FATAL_FAILURE(wait_for_thread_end_unhandled(*parts().sniffer()));
    window->stop_monitoring();
    ASSERT_TRUE(wait_for([&] { return event_messages().size() == 3; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(event_messages(), (QStringList{"▶ Monitoring started", "⬛ Monitoring stopped",
                                             "⚠ sniff error: eth0: No such device exists"}));
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
    EXPECT_TRUE(parts().btn_start()->isEnabled());
    EXPECT_FALSE(parts().btn_stop()->isEnabled());
    EXPECT_EQ(status_text(), "Ready");
}

// The end of a failed run that is still queued when STOP and a new START
// have come must leave the new run alone.
TEST_F(CaptureEndTest, AnOldRunsFailureLeavesTheNewRunCapturing) {
    click(parts().btn_start());
    feed->end_run(QStringLiteral("eth0: No such device exists"));
    ASSERT_NO_FATAL_FAILURE(wait_for_thread_end_unhandled(*parts().sniffer()));
    window->stop_monitoring();
    window->start_monitoring();
    ASSERT_TRUE(wait_for([&] { return event_messages().size() == 4; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(event_messages(), (QStringList{"▶ Monitoring started", "⬛ Monitoring stopped", "▶ Monitoring started",
                                             "⚠ sniff error: eth0: No such device exists"}));
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_FALSE(parts().btn_start()->isEnabled());
    EXPECT_TRUE(parts().btn_stop()->isEnabled());
    EXPECT_EQ(status_text(), "Capturing packets…");
    EXPECT_TRUE(parts().sniffer()->isRunning());
}

// Both the old run's end and a failed new run's end queued at once: only
// the new run's end resets the controls, after the new run's warning.
TEST_F(CaptureEndTest, OnlyTheCurrentRunsEndResetsTheControls) {
    click(parts().btn_start());
    feed->end_run(QStringLiteral("first failure"));
    ASSERT_NO_FATAL_FAILURE(wait_for_thread_end_unhandled(*parts().sniffer()));
    window->stop_monitoring();
    window->start_monitoring();
    feed->end_run(QStringLiteral("second failure"));
    ASSERT_NO_FATAL_FAILURE(wait_for_thread_end_unhandled(*parts().sniffer()));
    StartEnabledProbe probe(parts().btn_start(), [this] { return event_messages(); });
    ASSERT_TRUE(wait_for([&] { return parts().btn_start()->isEnabled(); }));
    const QStringList expected{"▶ Monitoring started", "⬛ Monitoring stopped", "▶ Monitoring started",
                               "⚠ sniff error: first failure", "⚠ sniff error: second failure"};
    ASSERT_TRUE(probe.seen);
    EXPECT_EQ(*probe.seen, expected);
    QCoreApplication::processEvents();
    EXPECT_EQ(event_messages(), expected);
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
}

}  // namespace
}  // namespace kestrune::test
