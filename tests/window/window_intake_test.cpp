// The intake on a busy link: the data takes every packet in at once, the
// views follow once per display tick and then show exactly what packet-by-
// packet intake shows, and whatever reads a view sees every packet.
#include "detailed_log/gui/detailed_log_view.h"
#include "detailed_log/log_writer.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"
#include "window/themes.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QRegularExpression>
#include <QTextEdit>

namespace kestrune::test {
namespace {

using IntakeTest = WindowTest;

// Everything the views show, as text.
struct ViewsSeen {
    QString log;
    QStringList cells;
    QStringList items;
    QString card;
    QString tab_title;
    int current_row = -1;
    int front_tab = -1;
    QString layers;

    friend bool operator==(const ViewsSeen&, const ViewsSeen&) = default;
};

ViewsSeen views_of(const MonitorWindow& w) {
    ViewsSeen seen;
    seen.log = test_access(w).console()->toPlainText();
    for (int row = 0; row < test_access(w).table()->rowCount(); ++row)
        for (int column = 0; column < test_access(w).table()->columnCount(); ++column)
            seen.cells << test_access(w).table()->text(row, column);
    for (int row = 0; row < test_access(w).packet_list()->count(); ++row)
        seen.items << test_access(w).packet_list()->text(row);
    seen.card = test_access(w).lbl_packets_big()->text();
    seen.tab_title = test_access(w).tabs()->tabText(test_access(w).packets_tab_index());
    seen.current_row = test_access(w).packet_list()->currentRow();
    seen.front_tab = test_access(w).tabs()->currentIndex();
    seen.layers = test_access(w).layers_view()->toPlainText();
    return seen;
}

// Packets of every shape the log writes: with and without MAC and ICMP
// lines, IPv6 endpoints, absent ports.
PacketEvent varied_event(int seed) {
    PacketEvent event = tcp_event(seed, 40 + seed % 1500);
    switch (seed % 4) {
    case 1:
        event.protocol = PacketProtocol::ICMP;
        event.icmp_type = quint8(seed % 3);
        event.icmp_code = 0;
        event.src_port = event.dst_port = std::nullopt;
        break;
    case 2:
        event.protocol = PacketProtocol::IPv6;
        event.src_ip = address(QStringLiteral("2001:db8::%1").arg(seed % 10000));
        event.mac_src.reset();
        event.mac_dst.reset();
        break;
    case 3:
        event.protocol = PacketProtocol::UDP;
        event.mac_dst.reset();
        break;
    }
    return event;
}

TEST_F(IntakeTest, ViewsAfterATickShowWhatPacketByPacketIntakeShows) {
    constexpr int kPackets = 700;
    MonitorWindow one_by_one;
    one_by_one.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&one_by_one, kEventWaitMs));
    for (int i = 0; i < kPackets; ++i) {
        test_access(one_by_one).on_packet(varied_event(i));
        test_access(one_by_one).flush_views();
    }

    for (int i = 0; i < kPackets; ++i) parts().on_packet(varied_event(i));
    // The data holds every packet at once; the views follow at the tick.
    EXPECT_EQ(parts().captured().size(), kPackets);
    EXPECT_EQ(parts().payloads().size(), kPackets);
    EXPECT_EQ(parts().packet_count(), kPackets);
    EXPECT_EQ(parts().table()->rowCount(), 0);
    ASSERT_TRUE(wait_for([&] { return parts().table()->rowCount() == kPackets; }));

    EXPECT_EQ(views_of(*window), views_of(one_by_one));
    EXPECT_EQ(parts().captured(), test_access(one_by_one).captured());
    EXPECT_EQ(parts().tabs()->currentIndex(), 1);  // the first packet's pick switched tabs
    EXPECT_EQ(parts().parse_detailed_log().packets.size(), kPackets);
}

TEST_F(IntakeTest, ReadsRightAfterABurstSeeEveryPacket) {
    constexpr int kPackets = 3000;
    auto burst = [&] {
        window->clear_log();
        for (int i = 0; i < kPackets; ++i) parts().on_packet(tcp_event(i));
    };

    burst();
    EXPECT_EQ(parts().json_report()["packet_count"], kPackets);
    burst();
    EXPECT_EQ(parts().parse_detailed_log().packets.size(), kPackets);
    burst();
    EXPECT_EQ(lines_of(parts().txt_report()).filter(QStringLiteral("📏 Length:")).size(), kPackets);

    // The viewer's buttons act on the list's current row: the first packet.
    burst();
    click(parts().btn_copy_hex());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), parts().payloads().first().raw_hex());
    EXPECT_EQ(parts().packet_list()->count(), kPackets);

    // Select All and Copy on the log copy every block, with plain line feeds.
    burst();
    parts().console()->setFocus();
    ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == parts().console(); }));
    parts().select_all();
    parts().copy();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, parts().console()->toPlainText());
    EXPECT_EQ(lines_of(copied).filter(QStringLiteral("📏 Length:")).size(), kPackets);
    EXPECT_FALSE(copied.contains(QChar::LineSeparator) || copied.contains(QChar::ParagraphSeparator));
}

TEST_F(IntakeTest, EventLinesComeAfterTheBlocksOfEarlierPackets) {
    parts().on_packet(tcp_event(1));
    parts().on_packet(tcp_event(2));
    parts().ip_edit()->setText("198.51.100.9");
    click(parts().btn_apply());
    parts().on_packet(tcp_event(3));
    window->toggle_dark_mode();
    const QStringList log = lines_of(parts().console()->toPlainText());
    QStringList order;
    for (const QString& line : log) {
        if (line.contains(QStringLiteral("Filter applied")) || line.contains(QStringLiteral("Switched to")))
            order << line.mid(11);
        else if (line.startsWith(QStringLiteral("│ [")))
            order << line.mid(3, 12);
    }
    EXPECT_EQ(order, (QStringList{"12:34:56.001", "12:34:56.002", "Filter applied: 198.51.100.9", "12:34:56.003",
                                  "Switched to light mode"}));
}

// A packet after a quiet spell is shown on the next pass of the event loop,
// not a tick later; the packets right after it come with the tick.
TEST_F(IntakeTest, ALonePacketIsShownAtOnce) {
    QTest::qWait(2 * ViewFeeder::kViewTickMs);
    parts().on_packet(tcp_event(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(parts().table()->rowCount(), 1);
    parts().on_packet(tcp_event(2));
    ASSERT_TRUE(wait_for([&] { return parts().table()->rowCount() == 2; }));
}

// A block appended by hand from a packet's fields reads, in the log's text
// and in the parser, as the intake's block of that packet, in its place.
TEST_F(IntakeTest, AHandMadeBlockReadsAsTheIntakesBlockOfTheSameFields) {
    parts().on_packet(tcp_event(1));
    parts().flush_views();
    const QString from_intake = parts().console()->toPlainText();
    const PacketRow row = parts().captured().at(0);
    window->clear_log();
    parts().console()->clear();
    parts().append_log_display(packet_time_text(row.time), protocol_text(row.protocol),
                               parts().format_endpoint(address_text(row.src_ip), port_text(row.src_port)),
                               parts().format_endpoint(address_text(row.dst_ip), port_text(row.dst_port)),
                               row.length, mac_text(row.mac_src), mac_text(row.mac_dst), row.icmp_type,
                               row.icmp_code);
    EXPECT_EQ(parts().console()->toPlainText(), from_intake);
    EXPECT_EQ(parts().parse_detailed_log().packets.size(), 1);
}

// The log's text is its entries joined by line feeds, each packet block
// ending in its own line feed: messages that look like markup, that hold an
// escaped line feed, and blocks between them come back exactly as written.
TEST_F(IntakeTest, LogTextIsTheEntriesAsWritten) {
    QStringList entries;
    auto block_of = [&](const PacketEvent& event) { return packet_block(event.row()); };
    auto packets = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            parts().on_packet(varied_event(i));
            entries << block_of(varied_event(i));
        }
    };
    auto message = [&](const QString& text) { entries << event_line(QTime(0, 0), text); };

    packets(0, 3);
    parts().ip_edit()->setText("<b>198.51.100.1</b>");
    click(parts().btn_apply());
    message("Filter applied: <b>198.51.100.1</b>");
    packets(3, 5);
    // A message's line feed is outside text: escaped, it stays on its line.
    window->_on_sniffer_error("sniff error: first line\nsecond line &amp; <i>more</i>");
    message("⚠ sniff error: first line\\nsecond line &amp; <i>more</i>");
    window->_on_sniffer_error("x");
    message("⚠ x");
    packets(8, 2);

    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "),
                                          QRegularExpression::MultilineOption);
    // Read as the reports read it.
    QString text = parts().report_snapshot().log_text;
    text.replace(stamp, QStringLiteral("[00:00:00] "));
    const QString expected = entries.join(u'\n');
    qsizetype at = 0;
    while (at < text.size() && at < expected.size() && text[at] == expected[at]) ++at;
    EXPECT_EQ(text, expected) << "first difference at " << at << ": ..." << text.mid(at - 20, 60).toStdString()
                              << "... where the entries have ..." << expected.mid(at - 20, 60).toStdString() << "...";
}

TEST_F(IntakeTest, ClearInTheMiddleOfATickLeavesNothingAndNumbersFromOne) {
    for (int i = 0; i < 50; ++i) parts().on_packet(tcp_event(i));
    parts().tabs()->setCurrentIndex(0);
    click(parts().btn_log_clear());
    EXPECT_EQ(parts().table()->rowCount(), 0);
    EXPECT_EQ(parts().packet_list()->count(), 0);
    EXPECT_EQ(parts().lbl_packets_big()->text(), "0");
    EXPECT_EQ(parts().tabs()->tabText(parts().packets_tab_index()), "📦 PACKETS (0)");
    EXPECT_EQ(event_messages(), QStringList{"Log cleared"});
    EXPECT_EQ(lines_of(parts().console()->toPlainText()).size(), 1);
    QTest::qWait(3 * ViewFeeder::kViewTickMs);
    EXPECT_EQ(parts().table()->rowCount(), 0);

    parts().on_packet(tcp_event(77));
    ASSERT_TRUE(wait_for([&] { return parts().packet_list()->count() == 1; }));
    EXPECT_TRUE(parts().packet_list()->text(0).startsWith("#0001  ["));
    EXPECT_EQ(parts().packet_list()->currentRow(), 0);
    EXPECT_EQ(parts().layers_view()->toPlainText(), "TCP packet 77");
    EXPECT_EQ(parts().lbl_packets_big()->text(), "1");
}

// A burst that the worker hands over within one tick, the packets tab in
// front after CLEAR: the first packet's pick scrolls the list to its top,
// and the list must still end at its last item, as packet-by-packet intake
// leaves it. Judged by what the view shows, whatever its item class.
TEST_F(IntakeTest, AListFilledByOneBurstEndsAtItsLastItem) {
    constexpr int kPackets = 120;
    for (const bool auto_switch : {true, false}) {
        SCOPED_TRACE(auto_switch ? "auto-switch on" : "auto-switch off");
        parts().auto_switch() = auto_switch;
        parts().tabs()->setCurrentIndex(parts().packets_tab_index());
        click(parts().btn_log_clear());
        for (int i = 0; i < kPackets; ++i) feed->push(tcp_frame(i));
        click(parts().btn_start());
        const QAbstractItemView* list = parts().packet_list();
        ASSERT_TRUE(wait_for([&] { return list->model()->rowCount() == kPackets; }));
        click(parts().btn_stop());
        // With auto-switch the first packet's pick brought the table to the
        // front; the operator comes back to the list.
        EXPECT_EQ(parts().tabs()->currentIndex(), auto_switch ? 1 : parts().packets_tab_index());
        parts().tabs()->setCurrentIndex(parts().packets_tab_index());
        QTest::qWait(3 * ViewFeeder::kViewTickMs);

        const QModelIndex last = list->model()->index(kPackets - 1, 0);
        const QRect shown = list->viewport()->rect();
        EXPECT_TRUE(shown.contains(list->visualRect(last))) << "the last item is on screen";
        EXPECT_GT(list->indexAt(QPoint(4, 2)).row(), 0) << "the first items are scrolled away";
        EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "more packets than the list can show at once";
        EXPECT_EQ(list->currentIndex().row(), 0) << "the first packet stays the pick";
    }
}

TEST_F(IntakeTest, ASelectionInTheLogKeepsItsTextWhileTicksBringPacketsAndTheLogFollowsThem) {
    parts().auto_switch() = false;  // the log stays in front
    parts().tabs()->setCurrentIndex(0);
    for (int i = 0; i < 20; ++i) take_in(tcp_event(i));
    // From inside the third packet's block to the end of the log as it stands.
    const LogPlace end = parts().console()->place_of(parts().console()->entries().char_count());
    parts().console()->set_selection({25, 3}, end);
    const QString selected = parts().console()->selected_text();
    ASSERT_TRUE(selected.contains(QStringLiteral("📏 Length:")));
    for (int i = 20; i < 200; ++i) parts().on_packet(tcp_event(i));
    ASSERT_TRUE(wait_for([&] { return parts().table()->rowCount() == 200; }));
    EXPECT_EQ(parts().console()->selected_text(), selected);
    parts().console()->setFocus();
    ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == parts().console(); }));
    parts().copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), selected);
    // The view is at the end of the log: its last line, the empty one after the last block, is on screen.
    const auto last_line_shown = [&] {
        const QRect last = parts().console()->place_rect({parts().console()->entries().line_count() - 1, 0});
        return parts().console()->viewport()->rect().contains(last);
    };
    EXPECT_TRUE(last_line_shown());
    // So it is when it comes back to the front after packets came behind the table.
    parts().tabs()->setCurrentIndex(1);
    for (int i = 200; i < 400; ++i) take_in(tcp_event(i));
    parts().tabs()->setCurrentIndex(0);
    QApplication::processEvents();
    EXPECT_TRUE(last_line_shown());
    EXPECT_GT(parts().console()->top_line(), 3900);
    // And it goes on following each block that comes after.
    for (int i = 400; i < 405; ++i) {
        take_in(tcp_event(i));
        EXPECT_TRUE(last_line_shown()) << "after packet " << i;
    }
}

TEST_F(IntakeTest, ABurstDuringAModalDialogIsTakenInAndShownWhenItCloses) {
    constexpr int kPackets = 400;
    on_next_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        for (int i = 0; i < kPackets; ++i) parts().on_packet(tcp_event(i));
        EXPECT_EQ(parts().captured().size(), kPackets);
        box->close();
        return true;
    });
    parts().about();
    ASSERT_TRUE(wait_for([&] { return parts().table()->rowCount() == kPackets; }));
    EXPECT_EQ(parts().packet_list()->count(), kPackets);
    EXPECT_EQ(parts().tabs()->tabText(parts().packets_tab_index()),
              QStringLiteral("📦 PACKETS (%1)").arg(kPackets));
}

TEST_F(IntakeTest, TheLogLooksLikeTheOtherTextViewsInBothThemes) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(parts().dark_mode() ? "dark" : "light");
        const QString sheet = parts().dark_mode() ? kDarkStyleSheet : kLightStyleSheet;
        EXPECT_EQ(window->styleSheet(), sheet);
        const QString rule = sheet.section(QStringLiteral("QTextEdit {"), 1).section(u'}', 0, 0);
        ASSERT_FALSE(rule.isEmpty());
        EXPECT_EQ(parts().console()->styleSheet(), "kestrune--DetailedLogView {" + rule + "}");

        // Same border, padding and colours as the viewer's text views.
        parts().tabs()->setCurrentIndex(0);
        QApplication::processEvents();
        const QImage log = parts().console()->grab().toImage();
        parts().tabs()->setCurrentIndex(parts().packets_tab_index());
        QApplication::processEvents();
        const QImage layers = parts().layers_view()->grab().toImage();
        for (const QPoint& at : {QPoint(0, 0), QPoint(1, 1), QPoint(5, 20), QPoint(20, 5), QPoint(30, 30)})
            EXPECT_EQ(log.pixelColor(at), layers.pixelColor(at)) << at.x() << "," << at.y();
        window->toggle_dark_mode();
    }
}

TEST(PlainTextViewRule, TakesTheTextEditRuleOnly) {
    EXPECT_EQ(plain_text_view_rule("QLabel { color: #000; }\nQTextEdit { border: 1px; color: #fff; }\nQTableWidget { x: y; }"),
              "kestrune--DetailedLogView { border: 1px; color: #fff; }");
    EXPECT_EQ(plain_text_view_rule("XQTextEdit { a: b; }\nQTextEdit { c: d; }"), "kestrune--DetailedLogView { c: d; }");
    EXPECT_EQ(plain_text_view_rule("QLabel { color: #000; }"), "");
    EXPECT_EQ(plain_text_view_rule("QTextEdit { unterminated"), "");
}

}  // namespace
}  // namespace kestrune::test
