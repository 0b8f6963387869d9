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

QStringList table_row(const kestrune::PacketTableView* table, int row) {
    QStringList cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells << table->text(row, column);
    return cells;
}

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
    QStringList expected_messages;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.typed);
        window->ip_edit->setText(QString::fromUtf8(c.typed));
        click(window->btn_apply);
        EXPECT_EQ(window->filter_ip, c.filter);
        EXPECT_EQ(window->lbl_filter->text(), QString::fromUtf8(c.card));
        EXPECT_EQ(window->ip_edit->text(), QString::fromUtf8(c.typed));
        expected_messages << QString::fromUtf8(c.message);
        EXPECT_EQ(event_messages(), expected_messages);
    }
    EXPECT_EQ(window->lbl_filter->textFormat(), Qt::PlainText);
}

TEST_F(ControlsTest, ClearEmptiesTheFieldAndLogsEvenWithoutAFilter) {
    click(window->btn_clear);
    window->ip_edit->setText("198.51.100.3");
    click(window->btn_apply);
    click(window->btn_clear);
    EXPECT_TRUE(window->ip_edit->text().isEmpty());
    EXPECT_FALSE(window->filter_ip);
    EXPECT_EQ(window->lbl_filter->text(), "None");
    EXPECT_EQ(event_messages(), (QStringList{"Filter cleared (All Traffic)", "Filter applied: 198.51.100.3",
                                             "Filter cleared (All Traffic)"}));
}

TEST_F(ControlsTest, StartStopStartKeepsNumberingAndTheWorkerKeepsItsFilter) {
    click(window->btn_start);
    EXPECT_FALSE(window->btn_start->isEnabled());
    EXPECT_TRUE(window->btn_stop->isEnabled());
    EXPECT_EQ(window->lbl_status->text(), "ACTIVE");
    EXPECT_EQ(status_text(), "Capturing packets…");
    EXPECT_EQ(event_messages(), QStringList{"▶ Monitoring started"});

    feed->push(tcp_frame(1));
    // A filter applied during capture holds from the next START only.
    window->ip_edit->setText("203.0.113.77");
    click(window->btn_apply);
    EXPECT_FALSE(window->sniffer->ip_filter);
    feed->push(tcp_frame(2));
    ASSERT_TRUE(wait_for([&] { return window->captured.size() == 2; }));
    window->_flush_views();

    click(window->btn_stop);
    EXPECT_TRUE(window->btn_start->isEnabled());
    EXPECT_FALSE(window->btn_stop->isEnabled());
    EXPECT_EQ(window->lbl_status->text(), "STOPPED");
    EXPECT_EQ(status_text(), "Ready");
    ASSERT_TRUE(wait_for([&] { return !window->sniffer->isRunning(); }));

    click(window->btn_start);
    ASSERT_EQ(window->sniffer->ip_filter, QString("203.0.113.77"));
    FrameSpec other = tcp_frame(3);
    FrameSpec matching = tcp_frame(4);
    matching.ipv4->destination = address(u"203.0.113.77");
    feed->push(other);
    feed->push(matching);
    ASSERT_TRUE(wait_for([&] { return window->captured.size() == 3; }));
    window->_flush_views();
    EXPECT_EQ(address_text(window->captured.last().dst_ip), "203.0.113.77");
    EXPECT_TRUE(window->packet_list->text(2).startsWith("#0003  ["));
    EXPECT_EQ(window->lbl_packets_big->text(), "3");
    EXPECT_EQ(event_messages(),
              (QStringList{"▶ Monitoring started", "Filter applied: 203.0.113.77", "⬛ Monitoring stopped",
                           "▶ Monitoring started"}));
}

TEST_F(ControlsTest, StartRefusesWhileAWorkerThatMissedTheStopStillRuns) {
    feed->set_notices_stop_when_idle(false);
    click(window->btn_start);
    ASSERT_TRUE(wait_for([&] { return feed->runs_started() == 1; }));
    QElapsedTimer stopping;
    stopping.start();
    click(window->btn_stop);
    // The window waited for the worker, then gave up on it: it still runs.
    EXPECT_GE(stopping.elapsed(), 450);
    EXPECT_EQ(window->lbl_status->text(), "STOPPED");
    EXPECT_TRUE(window->btn_start->isEnabled());
    ASSERT_TRUE(window->sniffer->isRunning());

    PacketSniffer* old_worker = window->sniffer.get();
    const QString log_before = window->console->toPlainText();
    click(window->btn_start);
    EXPECT_EQ(window->sniffer.get(), old_worker);
    EXPECT_EQ(window->console->toPlainText(), log_before);
    EXPECT_EQ(window->lbl_status->text(), "STOPPED");

    // The next frame lets the old worker see the stop; it is not taken in.
    feed->push(tcp_frame(1));
    ASSERT_TRUE(wait_for([&] { return !old_worker->isRunning(); }));
    click(window->btn_start);
    EXPECT_NE(window->sniffer.get(), old_worker);
    EXPECT_EQ(window->lbl_status->text(), "ACTIVE");
    EXPECT_TRUE(window->captured.isEmpty());
}

TEST_F(ControlsTest, QueuedPacketsAndErrorsArriveAfterStopAndChangeNoControls) {
    click(window->btn_start);
    emit window->sniffer->error(QStringLiteral("sniff error: <b>eth0</b> went away"));
    ASSERT_TRUE(wait_for([&] { return event_messages().size() == 2; }));
    EXPECT_EQ(event_messages().last(), "⚠ sniff error: <b>eth0</b> went away");
    EXPECT_EQ(window->lbl_status->text(), "ACTIVE");
    EXPECT_FALSE(window->btn_start->isEnabled());

    // Emitted before STOP, still queued when it is pressed.
    emit window->sniffer->packet(tcp_event(1));
    click(window->btn_stop);
    EXPECT_EQ(window->lbl_status->text(), "STOPPED");
    EXPECT_TRUE(window->captured.isEmpty());
    ASSERT_TRUE(wait_for([&] { return window->captured.size() == 1; }));
    window->_flush_views();
}

TEST_F(ControlsTest, ClearDuringCaptureEmptiesEverythingAndRestartsNumbering) {
    click(window->btn_start);
    for (int i = 0; i < 3; ++i) feed->push(tcp_frame(i));
    ASSERT_TRUE(wait_for([&] { return window->captured.size() == 3; }));
    window->_flush_views();
    window->packet_list->setCurrentRow(2);
    ASSERT_FALSE(window->hex_view->toPlainText().isEmpty());
    window->ip_edit->setText("198.51.100.7");
    click(window->btn_apply);

    click(window->btn_log_clear);
    EXPECT_TRUE(window->captured.isEmpty());
    EXPECT_TRUE(window->payloads.isEmpty());
    EXPECT_EQ(window->packet_count, 0);
    EXPECT_EQ(window->lbl_packets_big->text(), "0");
    EXPECT_EQ(window->table->rowCount(), 0);
    EXPECT_EQ(window->packet_list->count(), 0);
    EXPECT_EQ(window->tabs->tabText(window->packets_tab_index), "📦 PACKETS (0)");
    EXPECT_TRUE(window->layers_view->toPlainText().isEmpty());
    EXPECT_TRUE(window->hex_view->toPlainText().isEmpty());
    const QStringList log = lines_of(window->console->toPlainText());
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(event_messages(), QStringList{"Log cleared"});
    // Capture, filter and status are left as they were.
    EXPECT_EQ(window->lbl_status->text(), "ACTIVE");
    EXPECT_EQ(window->lbl_filter->text(), "198.51.100.7");
    EXPECT_TRUE(window->sniffer->isRunning());

    feed->push(tcp_frame(9));
    ASSERT_TRUE(wait_for([&] { return window->captured.size() == 1; }));
    window->_flush_views();
    EXPECT_TRUE(window->packet_list->text(0).startsWith("#0001  ["));
    EXPECT_EQ(window->packet_list->currentRow(), 0);
    EXPECT_EQ(window->layers_view->toPlainText(), "TCP frame 9");
}

TEST_F(ControlsTest, FirstPacketBecomesCurrentAndSwitchesTabsOnlyWithAutoSwitch) {
    for (bool auto_switch : {true, false}) {
        SCOPED_TRACE(auto_switch ? "auto-switch on" : "auto-switch off");
        window->clear_log();
        window->tabs->setCurrentIndex(0);
        window->auto_switch = auto_switch;
        take_in(tcp_event(1));
        EXPECT_EQ(window->packet_list->currentRow(), 0);
        ASSERT_EQ(window->table->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(window->table->selectionModel()->selectedRows().first().row(), 0);
        EXPECT_EQ(window->layers_view->toPlainText(), "TCP packet 1");
        EXPECT_EQ(window->tabs->currentIndex(), auto_switch ? 1 : 0);

        // Later packets change neither the pick nor the tab.
        window->tabs->setCurrentIndex(0);
        take_in(tcp_event(2));
        EXPECT_EQ(window->packet_list->currentRow(), 0);
        EXPECT_EQ(window->layers_view->toPlainText(), "TCP packet 1");
        EXPECT_EQ(window->tabs->currentIndex(), 0);
    }
}

struct IntakeCase {
    const char* name;
    PacketEvent event;
    QStringList cells;
    QString list_text;
    int block_lines;  // lines of its packet block, the empty line included
};

PacketEvent bare_event() {
    PacketEvent event;
    event.time = stamp_at(u"00:00:00.000");
    return event;
}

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
        const qsizetype log_lines = lines_of(window->console->toPlainText()).size();
        take_in(c.event);
        ASSERT_EQ(window->captured.size(), 1);
        EXPECT_EQ(window->captured.first(), c.event.row());
        EXPECT_EQ(window->payloads.first(), c.event.payload());
        EXPECT_EQ(window->packet_count, 1);
        EXPECT_EQ(window->lbl_packets_big->text(), "1");
        ASSERT_EQ(window->table->rowCount(), 1);
        EXPECT_EQ(table_row(window->table, 0), c.cells);
        EXPECT_EQ(window->packet_list->text(0), c.list_text);
        EXPECT_EQ(window->tabs->tabText(window->packets_tab_index), "📦 PACKETS (1)");
        // One empty line after the event line, then the block.
        const QStringList log = lines_of(window->console->toPlainText());
        EXPECT_EQ(log.size(), log_lines + c.block_lines);
        EXPECT_TRUE(log.last().isEmpty());
        EXPECT_TRUE(log[log_lines].startsWith(u'┌'));
        EXPECT_TRUE(log[log_lines + 1].contains(protocol_text(c.event.protocol)));
    }
}

TEST_F(ControlsTest, TenThousandPacketsGetFiveDigitNumbers) {
    constexpr int kPackets = 10000;
    for (int i = 0; i < kPackets; ++i) window->_on_packet(tcp_event(i));
    window->_flush_views();
    EXPECT_EQ(window->captured.size(), kPackets);
    EXPECT_EQ(window->payloads.size(), kPackets);
    EXPECT_EQ(window->table->rowCount(), kPackets);
    EXPECT_EQ(window->packet_list->count(), kPackets);
    EXPECT_TRUE(window->packet_list->text(9998).startsWith("#9999  ["));
    EXPECT_TRUE(window->packet_list->text(9999).startsWith("#10000  ["));
    EXPECT_EQ(window->lbl_packets_big->text(), "10000");
    EXPECT_EQ(window->tabs->tabText(window->packets_tab_index), "📦 PACKETS (10000)");
}

}  // namespace
}  // namespace kestrune::test
