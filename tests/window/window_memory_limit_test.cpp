// The bound on what the window holds: the packet that would pass it stops the
// run as STOP does, with one line that says so; nothing held is lost, and
// CLEAR lets capture go on.
#include "records/memory_limit.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"
#include "window/worker_handover.h"

#include <QCoreApplication>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

namespace kestrune::test {
namespace {

class MemoryLimitTest : public WindowTest {
protected:
    // The "memory limit reached" lines of the log, each with its count.
    QList<qsizetype> limit_lines() const {
        static const QRegularExpression line(
            QStringLiteral("^⚠ memory limit reached: capture stopped after (\\d+) packets \\(limit (\\d+) MB\\)$"));
        QList<qsizetype> counts;
        for (const QString& message : event_messages())
            if (const auto match = line.match(message); match.hasMatch()) {
                counts << match.captured(1).toLongLong();
                EXPECT_EQ(match.captured(2).toULongLong(), window->memory_limit / kBytesPerMegabyte);
            }
        return counts;
    }
    // Starts a run and hands it `count` packets at once, as a burst that
    // arrives within one display tick.
    void run_burst(int count, int first_seed = 0) {
        click(window->btn_start);
        for (int i = 0; i < count; ++i) emit window->sniffer->packet(tcp_event(first_seed + i));
        // The window takes a burst in over several rounds of its event loop.
        ASSERT_TRUE(wait_for([&] { return window->handover->waiting() == 0; }));
    }
};

TEST_F(MemoryLimitTest, TheRunStopsAtTheLimitKeepingWhatItHolds) {
    window->memory_limit = 2 * kBytesPerMegabyte;
    run_burst(60000);
    const QList<qsizetype> lines = limit_lines();
    ASSERT_EQ(lines.size(), 1) << event_messages().join('\n').toStdString();
    const qsizetype held = window->captured.size();
    EXPECT_EQ(lines.first(), held);
    EXPECT_GT(held, 1000);
    EXPECT_LT(held, 60000);
    EXPECT_LE(window->store.memory_bytes(), window->memory_limit);
    EXPECT_EQ(window->payloads.size(), held);
    EXPECT_EQ(window->packet_count, held);
    // Stopped as STOP stops, and the later packets of the run were not taken in.
    EXPECT_EQ(window->lbl_status->text(), "STOPPED");
    EXPECT_TRUE(window->btn_start->isEnabled());
    EXPECT_FALSE(window->btn_stop->isEnabled());
    EXPECT_EQ(window->captured.last(), tcp_event(int(held) - 1).row());
    // What is held is shown and exported whole.
    window->_flush_views();
    EXPECT_EQ(window->table->rowCount(), held);
    const auto report = window->_json_report();
    EXPECT_EQ(report["packet_count"], held);

    // START at once after the line: the first packet would pass the bound again.
    run_burst(10, 60000);
    EXPECT_EQ(limit_lines(), (QList<qsizetype>{held, 0}));
    EXPECT_EQ(window->captured.size(), held);
    EXPECT_TRUE(window->btn_start->isEnabled());

    // CLEAR gives the room back: capture goes on.
    click(window->btn_log_clear);
    EXPECT_EQ(window->store.memory_bytes(), 0u);
    run_burst(100, 70000);
    EXPECT_EQ(window->captured.size(), 100);
    EXPECT_EQ(window->lbl_status->text(), "ACTIVE");
    EXPECT_TRUE(limit_lines().isEmpty()) << "CLEAR emptied the log too";
}

// A bound smaller than the first packet: the run stops before it, and the
// window holds nothing and still works.
TEST_F(MemoryLimitTest, ABoundBelowOnePacketStopsBeforeTheFirst) {
    window->memory_limit = 1;
    run_burst(5000);
    EXPECT_EQ(limit_lines(), QList<qsizetype>{0});
    EXPECT_TRUE(window->captured.isEmpty());
    EXPECT_EQ(window->table->rowCount(), 0);
    EXPECT_EQ(window->lbl_packets_big->text(), "0");
    EXPECT_EQ(window->_json_report()["packet_count"], 0);
}

}  // namespace
}  // namespace kestrune::test
