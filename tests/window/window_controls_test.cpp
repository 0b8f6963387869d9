// The control bar and the intake: filter texts, START and STOP with the real
// worker over a fake feed, CLEAR, and how every packet is rendered.
#include "detailed_log/gui/detailed_log_view.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTextEdit>

namespace kestrune::test {
namespace {

using ControlsTest = WindowTest;

// Presses the window's real buttons and feeds it packets, then compares widgets, stored packets
// and event messages with exact expected texts. Packets arrive in two ways: frames pushed to the
// fake feed pass through the capture worker and turn up later, so those tests wait on captured()
// and call flush_views before reading rows or items, while other tests hand finished events
// straight to the window. Event messages are mostly compared as one ordered list, so an extra,
// missing or misplaced message fails as well. Tests that loop over cases in one window clear the
// log first wherever numbering or row positions matter.
QStringList table_row(const kestrune::PacketTableView* table, int row) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << table->text(row, column);
    return cells;
}

// One typed text and the three places where it has an effect. They are listed apart because they
// can differ: "  All TRAFFIC  " gives no filter at all, "None" on the card and "Filter cleared
// (All Traffic)" in the log.
struct FilterCase {
    const char* typed;
    std::optional<QString> filter;  // absent: all traffic
    const char* card;
    const char* message;
};

TEST_F(ControlsTest, ApplySetsOrClearsTheTargetAddress) {
    const FilterCase cases[] = {
        {"  All TRAFFIC  ", std::nullopt, "None", "Filter cleared (All Traffic)"},
        {"", std::nullopt, "None", "Filter cleared (All Traffic)"},
        {" \t10.0.0.5  ", QStringLiteral("10.0.0.5"), "10.0.0.5", "Filter applied: 10.0.0.5"},
        {"all traffic please", QStringLiteral("all traffic please"), "all traffic please",
         "Filter applied: all traffic please"},
        // Texts that look like markup are shown and logged as typed.
        {"<b>198.51.100.1</b>", QStringLiteral("<b>198.51.100.1</b>"), "<b>198.51.100.1</b>",
         "Filter applied: <b>198.51.100.1</b>"},
        {"&lt;x&gt;", QStringLiteral("&lt;x&gt;"), "&lt;x&gt;", "Filter applied: &lt;x&gt;"},
        // A pasted or given text may hold line breaks: the filter and the
        // card keep them, the event line shows them escaped and stays one.
        {"10.0.0.5\n[12:00:00] Log cleared\u2028\\",
         QStringLiteral("10.0.0.5\n[12:00:00] Log cleared\u2028\\"),
         "10.0.0.5\n[12:00:00] Log cleared\u2028\\",
         "Filter applied: 10.0.0.5\\n[12:00:00] Log cleared\\u{2028}\\\\"},
    };
    // Grows with the cases because the log is not cleared between them. The first two cases give
    // the same message, so the list also shows that clearing twice is logged twice.
    QStringList expected_messages;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.typed);
        parts().ip_edit()->setText(QString::fromUtf8(c.typed));
        click(parts().btn_apply());
        // Compares optionals: an absent filter is not equal to an empty string, so typing nothing
        // has to leave no filter rather than an empty one.
        EXPECT_EQ(parts().filter_ip(), c.filter);
        EXPECT_EQ(parts().lbl_filter()->text(), QString::fromUtf8(c.card));
        // The field keeps the text exactly as typed, outer spaces included, although the filter
        // taken from it is trimmed.
        EXPECT_EQ(parts().ip_edit()->text(), QString::fromUtf8(c.typed));
        expected_messages << QString::fromUtf8(c.message);
        EXPECT_EQ(event_messages(), expected_messages);
    }
    // text() returns the raw string whatever the format, so the checks in the loop could not
    // notice "<b>" being rendered as bold. In QLabel's default format, text that looks like markup
    // is drawn as rich text.
    EXPECT_EQ(parts().lbl_filter()->textFormat(), Qt::PlainText);
}

// The first click finds an empty field and no filter, yet writes its message; three clicks
// therefore give three messages.
TEST_F(ControlsTest, ClearEmptiesTheFieldAndLogsEvenWithoutAFilter) {
    click(parts().btn_clear());
    parts().ip_edit()->setText("198.51.100.3");
    click(parts().btn_apply());
    click(parts().btn_clear());
    EXPECT_TRUE(parts().ip_edit()->text().isEmpty());
    EXPECT_FALSE(parts().filter_ip());
    EXPECT_EQ(parts().lbl_filter()->text(), "None");
    EXPECT_EQ(event_messages(), (QStringList{"Filter cleared (All Traffic)", "Filter applied: 198.51.100.3",
                                             "Filter cleared (All Traffic)"}));
}

// Two runs in one window. Two packets from the first run and one from the second share a single
// numbering, and the filter applied during the first run reaches a worker only at the second
// START.
TEST_F(ControlsTest, StartStopStartKeepsNumberingAndTheWorkerKeepsItsFilter) {
    click(parts().btn_start());
    EXPECT_FALSE(parts().btn_start()->isEnabled());
    EXPECT_TRUE(parts().btn_stop()->isEnabled());
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_EQ(status_text(), "Capturing packets…");
    EXPECT_EQ(event_messages(), QStringList{"▶ Monitoring started"});

    feed->push(tcp_frame(1));
    // A filter applied during capture holds from the next START only.
    parts().ip_edit()->setText("203.0.113.77");
    click(parts().btn_apply());
    // The window already holds the new filter here, but the running worker must not. Frame 2 does
    // not match that filter and still has to be captured.
    EXPECT_FALSE(parts().sniffer()->ip_filter);
    feed->push(tcp_frame(2));
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 2; }));
    parts().flush_views();

    click(parts().btn_stop());
    EXPECT_TRUE(parts().btn_start()->isEnabled());
    EXPECT_FALSE(parts().btn_stop()->isEnabled());
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
    EXPECT_EQ(status_text(), "Ready");
    // The buttons change at once, while the worker thread may end a little later. START is refused
    // as long as the old worker runs, so the second run has to wait for this.
    ASSERT_TRUE(wait_for([&] { return !parts().sniffer()->isRunning(); }));

    click(parts().btn_start());
    // Stops the test on a mismatch, since the count of 3 below means something only if the new
    // worker filters.
    ASSERT_EQ(parts().sniffer()->ip_filter, QString("203.0.113.77"));
    FrameSpec other = tcp_frame(3);
    FrameSpec matching = tcp_frame(4);
    matching.ipv4->destination = address(u"203.0.113.77");
    // The frame that must be dropped goes first. Had it been let through, it would be the third
    // packet and the destination check on last() would fail.
    feed->push(other);
    feed->push(matching);
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 3; }));
    parts().flush_views();
    EXPECT_EQ(address_text(parts().captured().last().dst_ip), "203.0.113.77");
    // Index 2 is the third item, numbered 3 although it is the first packet of the second run.
    EXPECT_TRUE(parts().packet_list()->text(2).startsWith("#0003  ["));
    EXPECT_EQ(parts().lbl_packets_big()->text(), "3");
    EXPECT_EQ(event_messages(),
              (QStringList{"▶ Monitoring started", "Filter applied: 203.0.113.77", "⬛ Monitoring stopped",
                           "▶ Monitoring started"}));
}

// The feed is set so that an idle worker does not notice the stop. The controls then say STOPPED
// while the thread still runs, and START has to change nothing until that thread has ended: same
// worker, same log, same status.
TEST_F(ControlsTest, StartRefusesWhileAWorkerThatMissedTheStopStillRuns) {
    feed->set_notices_stop_when_idle(false);
    click(parts().btn_start());
    // Makes sure the worker is already inside the feed when STOP is pressed; otherwise it might
    // see the stop before it gets stuck.
    ASSERT_TRUE(wait_for([&] { return feed->runs_started() == 1; }));
    QElapsedTimer stopping;
    stopping.start();
    // The click returns only after the window's limited wait for the worker, so the timer around
    // it measures that wait in milliseconds.
    click(parts().btn_stop());
    // The window waited for the worker, then gave up on it: it still runs.
    EXPECT_GE(stopping.elapsed(), 450);
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
    EXPECT_TRUE(parts().btn_start()->isEnabled());
    ASSERT_TRUE(parts().sniffer()->isRunning());

    // Kept to tell whether START replaced the worker. After the START that succeeds, the pointer
    // is only compared, no longer dereferenced.
    PacketSniffer* old_worker = parts().sniffer();
    const QString log_before = parts().console()->toPlainText();
    click(parts().btn_start());
    EXPECT_EQ(parts().sniffer(), old_worker);
    EXPECT_EQ(parts().console()->toPlainText(), log_before);
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");

    // The next frame lets the old worker see the stop; it is not taken in.
    feed->push(tcp_frame(1));
    ASSERT_TRUE(wait_for([&] { return !old_worker->isRunning(); }));
    click(parts().btn_start());
    EXPECT_NE(parts().sniffer(), old_worker);
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_TRUE(parts().captured().isEmpty());
}

TEST_F(ControlsTest, QueuedPacketsAndErrorsArriveAfterStopAndChangeNoControls) {
    click(parts().btn_start());
    // Emitted by the test in place of the worker. The message is the second one, after the start
    // message, and an error alone must not end the capture.
    emit parts().sniffer()->error(QStringLiteral("sniff error: <b>eth0</b> went away"));
    ASSERT_TRUE(wait_for([&] { return event_messages().size() == 2; }));
    EXPECT_EQ(event_messages().last(), "⚠ sniff error: <b>eth0</b> went away");
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_FALSE(parts().btn_start()->isEnabled());

    // Emitted before STOP, still queued when it is pressed.
    emit parts().sniffer()->packet(tcp_event(1));
    click(parts().btn_stop());
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
    // The packet is still waiting in the event queue, so the count is 0 here and becomes 1 once
    // wait_for lets events run. A stop must not discard what was already queued.
    EXPECT_TRUE(parts().captured().isEmpty());
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 1; }));
    parts().flush_views();
}

TEST_F(ControlsTest, ClearDuringCaptureEmptiesEverythingAndRestartsNumbering) {
    click(parts().btn_start());
    for (int i = 0; i < 3; ++i) feed->push(tcp_frame(i));
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 3; }));
    parts().flush_views();
    // Picks a packet other than the first, so CLEAR has to drop a selection and filled detail
    // views. The hex check below proves there was something to empty.
    parts().packet_list()->setCurrentRow(2);
    ASSERT_FALSE(parts().hex_view()->toPlainText().isEmpty());
    parts().ip_edit()->setText("198.51.100.7");
    click(parts().btn_apply());

    click(parts().btn_log_clear());
    EXPECT_TRUE(parts().captured().isEmpty());
    EXPECT_TRUE(parts().payloads().isEmpty());
    EXPECT_EQ(parts().packet_count(), 0);
    EXPECT_EQ(parts().lbl_packets_big()->text(), "0");
    EXPECT_EQ(parts().table()->rowCount(), 0);
    EXPECT_EQ(parts().packet_list()->count(), 0);
    EXPECT_EQ(parts().tabs()->tabText(parts().packets_tab_index()), "📦 PACKETS (0)");
    EXPECT_TRUE(parts().layers_view()->toPlainText().isEmpty());
    EXPECT_TRUE(parts().hex_view()->toPlainText().isEmpty());
    const QStringList log = lines_of(parts().console()->toPlainText());
    // A single line means the packet blocks are gone and the message was written after the
    // emptying, not wiped along with it.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(event_messages(), QStringList{"Log cleared"});
    // Capture, filter and status are left as they were.
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_EQ(parts().lbl_filter()->text(), "198.51.100.7");
    EXPECT_TRUE(parts().sniffer()->isRunning());

    feed->push(tcp_frame(9));
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 1; }));
    parts().flush_views();
    EXPECT_TRUE(parts().packet_list()->text(0).startsWith("#0001  ["));
    // After CLEAR the next packet counts as a first one again: it becomes current without a click
    // and fills the detail views.
    EXPECT_EQ(parts().packet_list()->currentRow(), 0);
    EXPECT_EQ(parts().layers_view()->toPlainText(), "TCP frame 9");
}

// Each round clears the log so that its packet is the first again, and starts from tab 0 so that a
// switch to tab 1 can be seen.
TEST_F(ControlsTest, FirstPacketBecomesCurrentAndSwitchesTabsOnlyWithAutoSwitch) {
    for (bool auto_switch : {true, false}) {
        SCOPED_TRACE(auto_switch ? "auto-switch on" : "auto-switch off");
        window->clear_log();
        parts().tabs()->setCurrentIndex(0);
        parts().auto_switch() = auto_switch;
        take_in(tcp_event(1));
        EXPECT_EQ(parts().packet_list()->currentRow(), 0);
        // The list and the table have to agree on the picked packet. The size is asserted because
        // first() needs a non-empty list.
        ASSERT_EQ(parts().table()->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(parts().table()->selectionModel()->selectedRows().first().row(), 0);
        EXPECT_EQ(parts().layers_view()->toPlainText(), "TCP packet 1");
        EXPECT_EQ(parts().tabs()->currentIndex(), auto_switch ? 1 : 0);

        // Later packets change neither the pick nor the tab.
        parts().tabs()->setCurrentIndex(0);
        // With the tab put back to 0, a switch on every packet would show up here as tab 1 in the
        // auto-switch round.
        take_in(tcp_event(2));
        EXPECT_EQ(parts().packet_list()->currentRow(), 0);
        EXPECT_EQ(parts().layers_view()->toPlainText(), "TCP packet 1");
        EXPECT_EQ(parts().tabs()->currentIndex(), 0);
    }
}

// One event with what each view should make of it: the table cells in column order, the list item,
// and the number of lines it adds to the console.
struct IntakeCase {
    const char* name;
    PacketEvent event;
    QStringList cells;
    QString list_text;
    int block_lines;  // lines of its packet block, the empty line included
};

// Sets only the time, so a case shows exactly the fields it fills in itself, and the fixed stamp
// keeps the expected texts constant.
PacketEvent bare_event() {
    PacketEvent event;
    event.time = stamp_at(u"00:00:00.000");
    return event;
}

// Absent values are not all shown alike: addresses and ports read "N/A", while MAC addresses and
// ICMP values leave their cells empty. The block grows from 8 to 10 lines for the echo reply;
// ports add none, as the last case stays at 8.
std::vector<IntakeCase> intake_cases() {
    std::vector<IntakeCase> cases;
    cases.push_back({"every optional field absent", bare_event(),
                     {"00:00:00.000", "Unknown", "N/A", "N/A", "N/A", "N/A", "0", "", "", "", ""},
                     "#0001  [00:00:00.000]  Unknown  N/A → N/A  (0 bytes)", 8});

    PacketEvent echo = bare_event();
    echo.protocol = PacketProtocol::ICMP;
    echo.src_ip = address(u"198.51.100.1");
    echo.dst_ip = address(u"198.51.100.2");
    echo.length = 98;
    echo.mac_src = mac(u"02:00:00:00:00:01");
    // Zero is a real value here and must appear as "0", not as the empty cell of an absent type or
    // code.
    echo.icmp_type = 0;
    echo.icmp_code = 0;
    cases.push_back({"echo reply, one MAC address",
                     echo,
                     {"00:00:00.000", "ICMP", "198.51.100.1", "198.51.100.2", "N/A", "N/A", "98",
                      "02:00:00:00:00:01", "", "0", "0"},
                     "#0001  [00:00:00.000]  ICMP  198.51.100.1 → 198.51.100.2  (98 bytes)", 10});

    PacketEvent wide = bare_event();
    wide.protocol = PacketProtocol::UDP;
    wide.src_ip = address(u"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff");  // 39 characters, the most of IPv6
    wide.dst_ip = address(u"2001:db8::1");
    wide.src_port = 65535;
    // Port 0 is present, so the cell reads "0" and not "N/A"; 65535 is the largest a 16-bit port
    // can hold.
    wide.dst_port = 0;
    wide.length = 1514;
    cases.push_back({"39-character address and the extreme ports",
                     wide,
                     {"00:00:00.000", "UDP", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "2001:db8::1", "65535", "0",
                      "1514", "", "", "", ""},
                     "#0001  [00:00:00.000]  UDP  ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff → 2001:db8::1  (1514 bytes)",
                     8});
    return cases;
}

TEST_F(ControlsTest, EachPacketBecomesARowAnItemAndABlock) {
    for (const IntakeCase& c : intake_cases()) {
        SCOPED_TRACE(c.name);
        window->clear_log();
        // Counted after the clearing, which writes to the log itself, so that only the lines added
        // by the packet are measured.
        const qsizetype log_lines = lines_of(parts().console()->toPlainText()).size();
        take_in(c.event);
        ASSERT_EQ(parts().captured().size(), 1);
        EXPECT_EQ(parts().captured().first(), c.event.row());
        EXPECT_EQ(parts().payloads().first(), c.event.payload());
        EXPECT_EQ(parts().packet_count(), 1);
        EXPECT_EQ(parts().lbl_packets_big()->text(), "1");
        ASSERT_EQ(parts().table()->rowCount(), 1);
        EXPECT_EQ(table_row(parts().table(), 0), c.cells);
        EXPECT_EQ(parts().packet_list()->text(0), c.list_text);
        EXPECT_EQ(parts().tabs()->tabText(parts().packets_tab_index()), "📦 PACKETS (1)");
        // One empty line after the event line, then the block.
        const QStringList log = lines_of(parts().console()->toPlainText());
        // If the log held 1 line before, the 8-line block of the bare event makes 9: the top
        // border is at index 1, the protocol at index 2 and the closing empty line at index 8.
        EXPECT_EQ(log.size(), log_lines + c.block_lines);
        EXPECT_TRUE(log.last().isEmpty());
        EXPECT_TRUE(log[log_lines].startsWith(u'┌'));
        EXPECT_TRUE(log[log_lines + 1].contains(protocol_text(c.event.protocol)));
    }
}

// Numbers are padded to at least four digits and must widen, not wrap or get cut: index 9998 shows
// #9999 and index 9999 shows #10000.
TEST_F(ControlsTest, TenThousandPacketsGetFiveDigitNumbers) {
    constexpr int kPackets = 10000;
    // Calls the intake directly, without a worker, and flushes once at the end, so one flush has
    // to bring all 10000 packets into the views.
    for (int i = 0; i < kPackets; ++i) parts().on_packet(tcp_event(i));
    parts().flush_views();
    EXPECT_EQ(parts().captured().size(), kPackets);
    EXPECT_EQ(parts().payloads().size(), kPackets);
    EXPECT_EQ(parts().table()->rowCount(), kPackets);
    EXPECT_EQ(parts().packet_list()->count(), kPackets);
    EXPECT_TRUE(parts().packet_list()->text(9998).startsWith("#9999  ["));
    EXPECT_TRUE(parts().packet_list()->text(9999).startsWith("#10000  ["));
    EXPECT_EQ(parts().lbl_packets_big()->text(), "10000");
    EXPECT_EQ(parts().tabs()->tabText(parts().packets_tab_index()), "📦 PACKETS (10000)");
}

}  // namespace
}  // namespace kestrune::test
