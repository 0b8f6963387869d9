// Follow Stream over a real capture opened in the window: the shortcut
// opens the stream of the picked packet, each view's text, one side or
// both, Find, a click that picks the packet, "Filter on this stream", and
// Save As, whose bytes are tshark's (tests/window/follow/make_expected.sh).
#include "statistics/gui/statistics_models.h"
#include "statistics/gui/statistics_windows.h"
#include "streams/gui/follow_stream_window.h"
#include "streams/gui/follow_streams.h"
#include "streams/gui/follow_text_view.h"
#include "tests/window/window_fixture.h"
#include "window/display_filter_bar.h"
#include "window/display_filter_controller.h"
#include "window/packet_views.h"
#include "window/table_sort.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace kestrune::test {
namespace {

QStringList file_lines(const QString& relative) {
    QFile file(source_path(relative));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// tshark's raw lines of the sides asked for, as bytes.
QByteArray raw_bytes(bool node0, bool node1, const char* name = "dns_tcp_8053") {
    QByteArray out;
    for (const QString& line :
         file_lines(QStringLiteral("tests/window/follow/%1.raw").arg(QLatin1String(name)))) {
        const bool second = line.startsWith(u'\t');
        if (second ? node1 : node0) out += QByteArray::fromHex(line.trimmed().toLatin1());
    }
    return out;
}

QStringList all_rows(const FollowStreamWindow& shown) {
    QStringList rows;
    const streams::FollowLayout& layout = *shown.text_view->layout();
    for (std::uint64_t r = 0; r < layout.row_count(); ++r)
        rows.append(QString::fromStdString(layout.row(r).text));
    return rows;
}

// Opens `view`'s context menu at `pos` and triggers its entry `entry`;
// returns the menu's entries.
QStringList choose_from_context_menu(QAbstractScrollArea* view, QPoint pos, const QString& entry) {
    QStringList seen;
    auto* poll = new QTimer(view);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll->stop();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            seen << action->text();
            if (action->text() == entry) chosen = action;
        }
        menu->close();
        if (chosen) chosen->trigger();
    });
    poll->start(10);
    QContextMenuEvent request(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(view->viewport(), &request);
    delete poll;
    return seen;
}

class FollowStreamTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        const QString path = source_path(QStringLiteral("tests/golden/captures/dns_tcp_8053.pcap"));
        window->open_capture_file(path);
        ASSERT_TRUE(wait_for([&] { return event_messages().contains("Opened " + path + ": 11 frames"); }));
        window->activateWindow();
        parts().table()->setFocus();
        parts().table()->selectRow(5);  // frame 6, the answer
    }
    FollowStreamWindow* press_follow(const char* keys) {
        QTest::keySequence(parts().table(), QKeySequence(QString::fromLatin1(keys)));
        const auto& open = parts().follow_streams()->windows;
        return open.isEmpty() ? nullptr : open.last().data();
    }
};

TEST_F(FollowStreamTest, ShortcutOpensTheStreamOfThePickedPacketInEachView) {
    FollowStreamWindow* shown = press_follow("Ctrl+Alt+Shift+T");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowTitle(), "Follow TCP Stream (tcp.stream eq 0)");
    EXPECT_EQ(shown->summary->text(), "1 client pkt, 1 server pkt, 1 turn.");
    EXPECT_EQ(shown->sides_box->itemText(0), "Entire conversation (268 bytes)");
    EXPECT_EQ(shown->sides_box->itemText(1), "192.168.1.11:57469 → 209.87.249.18:8053 (58 bytes)");
    EXPECT_EQ(shown->sides_box->itemText(2), "209.87.249.18:8053 → 192.168.1.11:57469 (210 bytes)");

    // The hex dump is tshark's, line for line, the answer's lines indented.
    shown->format_box->setCurrentText("Hex Dump");
    EXPECT_EQ(all_rows(*shown), file_lines(QStringLiteral("tests/window/follow/dns_tcp_8053.hex")));
    shown->format_box->setCurrentText("C Arrays");
    const QStringList arrays = all_rows(*shown);
    ASSERT_EQ(arrays.size(), 1 + 8 + 1 + 27);
    EXPECT_EQ(arrays[0], "char peer0_0[] = { /* Packet 4 */");
    EXPECT_EQ(arrays[1], "0x00, 0x38, 0xdb, 0x72, 0x01, 0x20, 0x00, 0x01,");
    EXPECT_EQ(arrays[8], "0xfc, 0x43 };");
    EXPECT_EQ(arrays[9], "char peer1_0[] = { /* Packet 6 */");
    shown->format_box->setCurrentText("Raw");
    const QStringList raw = all_rows(*shown);
    ASSERT_EQ(raw.size(), 1 + 4)
        << raw.join("\n").toStdString();  // 116 hex digits; a tab and 420 in rows of 128
    EXPECT_EQ(QByteArray::fromHex(raw[0].toLatin1()), raw_bytes(true, false));
    EXPECT_EQ(QByteArray::fromHex((raw[1] + raw[2] + raw[3] + raw[4]).trimmed().toLatin1()),
              raw_bytes(false, true));
    shown->format_box->setCurrentText("ASCII");
    const QStringList ascii = all_rows(*shown);
    // tshark's ASCII (what is not printable, a tab too, as a dot), a line
    // longer than a row going on in the next.
    EXPECT_EQ(
        ascii,
        (QStringList{".8.r. .........www.tcpdump.org.......).........", "....l>PS.C",
                     "...r...........www.tcpdump.org..............<.....B........Q....nic.sandelman.ca"
                     ".........Q....sns.cooperix.net..=.......,...W...",
                     "=.......,..&..............\r.[....... ..ak...[....... ..&.<......<........)........"}))
        << ascii.join("|").toStdString();
    shown->format_box->setCurrentText("UTF-8");
    EXPECT_EQ(all_rows(*shown).size(), 4);

    // One side: only its rows.
    shown->format_box->setCurrentText("Hex Dump");
    shown->sides_box->setCurrentIndex(2);
    const QStringList answer = all_rows(*shown);
    ASSERT_EQ(answer.size(), 14);
    for (const QString& row : answer) EXPECT_TRUE(row.startsWith('\t')) << row.toStdString();
    EXPECT_EQ(shown->text_view->visible_text().split('\n').first(),
              "    00000000  00 d0 db 72 85 00 00 01  00 01 00 02 00 05 03 77  ...r.... .......w");
}

TEST_F(FollowStreamTest, SaveAsWritesTsharksBytesOfTheSidesShown) {
    FollowStreamWindow* shown = press_follow("Ctrl+Alt+Shift+T");
    ASSERT_TRUE(shown);
    QTemporaryDir dir;
    const struct {
        int sides;
        QByteArray expected;
    } cases[] = {{0, raw_bytes(true, true)}, {1, raw_bytes(true, false)}, {2, raw_bytes(false, true)}};
    for (const auto& c : cases) {
        shown->sides_box->setCurrentIndex(c.sides);
        const QString path = dir.filePath(QStringLiteral("side%1.bin").arg(c.sides));
        ASSERT_FALSE(shown->save_raw(path).has_value());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.expected) << c.sides;
    }
    EXPECT_EQ(raw_bytes(true, true).size(), 268);
    EXPECT_TRUE(shown->save_raw(dir.filePath("no/such/folder/x.bin")).has_value());
}

TEST_F(FollowStreamTest, AClickPicksThePacketAndTheFilterButtonSetsTheStreamsFilter) {
    FollowStreamWindow* shown = press_follow("Ctrl+Alt+Shift+T");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, kEventWaitMs));
    shown->format_box->setCurrentText("Hex Dump");
    const streams::FollowLayout& layout = *shown->text_view->layout();
    // The query's rows are frame 4's, the answer's frame 6's.
    const int line = shown->text_view->fontMetrics().lineSpacing();
    const auto click_row = [&](std::uint64_t row) {
        QTest::mouseClick(shown->text_view->viewport(), Qt::LeftButton, {},
                          QPoint(20, int(row) * line + line / 2));
    };
    click_row(1);
    EXPECT_EQ(parts().table()->currentRow(), 3);
    click_row(layout.first_row(1) + 2);
    EXPECT_EQ(parts().table()->currentRow(), 5);

    click(shown->filter_button);
    EXPECT_EQ(parts().display_filter_bar()->text(), "tcp.stream == 0");
    ASSERT_TRUE(wait_for([&] { return !parts().display_filter()->running(); }));
    EXPECT_EQ(parts().table()->rowCount(), 11);
}

// Each side's rows in its colours, which follow the theme as it is switched.
TEST_F(FollowStreamTest, TheSidesColoursFollowTheTheme) {
    FollowStreamWindow* shown = press_follow("Ctrl+Alt+Shift+T");
    ASSERT_TRUE(shown);
    shown->format_box->setCurrentText("Hex Dump");
    const int line = shown->text_view->fontMetrics().lineSpacing();
    const int answer_row = int(shown->text_view->layout()->first_row(1));
    const auto backgrounds = [&] {
        const QImage image = shown->text_view->viewport()->grab().toImage();
        const int x = image.width() - 2;
        return std::pair{image.pixelColor(x, line / 2).name(),
                         image.pixelColor(x, answer_row * line + line / 2).name()};
    };
    ASSERT_TRUE(parts().dark_mode());
    EXPECT_EQ(backgrounds(), (std::pair<QString, QString>{"#4b2a2a", "#2a2f4b"}));
    parts().dark_mode_action()->trigger();
    ASSERT_FALSE(parts().dark_mode());
    EXPECT_EQ(backgrounds(), (std::pair<QString, QString>{"#fbeded", "#ededfb"}));
}

TEST_F(FollowStreamTest, FindMarksEachMatchInTurnThenStartsAgain) {
    FollowStreamWindow* shown = press_follow("Ctrl+Alt+Shift+T");
    ASSERT_TRUE(shown);
    shown->format_box->setCurrentText("ASCII");
    EXPECT_TRUE(shown->find_next("TCPDUMP.org"));   // the query's name, case aside
    EXPECT_TRUE(shown->find_next("tcpdump.org"));   // the answer's
    EXPECT_FALSE(shown->find_next("tcpdump.org"));  // none after it
    EXPECT_TRUE(shown->find_next("tcpdump.org"));   // from the top again
    EXPECT_FALSE(shown->find_next("not in the stream"));
}

// The list's and the Conversations window's context menus follow the
// stream of their packet (of the row's first packet).
TEST_F(FollowStreamTest, ContextMenusOfTheListAndOfAConversationFollowItsStream) {
    parts().tabs()->setCurrentIndex(2);
    parts().packet_list()->setCurrentRow(3);
    const QRect item = parts().packet_list()->visualRect(parts().packet_list()->model()->index(3, 0));
    const QStringList entries = choose_from_context_menu(parts().packet_list(), item.center(),
                                                         "Follow TCP Stream");
    EXPECT_EQ(entries, (QStringList{"Follow TCP Stream", "Follow UDP Stream"}));
    ASSERT_EQ(parts().follow_streams()->windows.size(), 1);
    EXPECT_EQ(parts().follow_streams()->windows.last()->windowTitle(), "Follow TCP Stream (tcp.stream eq 0)");

    StatisticsWindows& stats = *parts().statistics_windows();
    stats.show_conversations();
    ASSERT_TRUE(wait_for([&] { return stats.port_pairs_model->rowCount() == 1; }));
    stats.conversation_tabs->setCurrentIndex(1);
    QTableView* rows = stats.port_pairs_view;
    const QRect cell = rows->visualRect(rows->model()->index(0, 0));
    EXPECT_EQ(choose_from_context_menu(rows, cell.center(), "Follow TCP Stream"),
              (QStringList{"Follow TCP Stream", "Follow UDP Stream"}));
    ASSERT_EQ(parts().follow_streams()->windows.size(), 2);
    EXPECT_EQ(parts().follow_streams()->windows.last()->text_view->layout()->piece_count(), 2u);
}

// UDP: the datagrams in frame order, each side's as tshark follows them.
TEST_F(FollowStreamTest, UdpStreamIsTheDatagramsInFrameOrder) {
    const QString path = source_path(QStringLiteral("tests/golden/captures/tftp.pcap"));
    window->clear_log();
    window->open_capture_file(path);
    ASSERT_TRUE(wait_for([&] { return event_messages().contains("Opened " + path + ": 7 frames"); }));
    parts().table()->selectRow(2);
    FollowStreamWindow* shown = press_follow("Ctrl+Alt+Shift+U");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), "Follow UDP Stream (udp.stream eq 1)");
    EXPECT_EQ(shown->text_view->layout()->piece_count(), 6u);
    EXPECT_EQ(shown->summary->text(), "3 client pkts, 3 server pkts, 5 turns.");
    QTemporaryDir dir;
    ASSERT_FALSE(shown->save_raw(dir.filePath("tftp.bin")).has_value());
    QFile file(dir.filePath("tftp.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), raw_bytes(true, true, "tftp"));

    // Filtered on the stream, the views show its six packets, and a click
    // picks the packet where it shows among them.
    click(shown->filter_button);
    EXPECT_EQ(parts().display_filter_bar()->text(), "udp.stream == 1");
    ASSERT_TRUE(wait_for([&] { return !parts().display_filter()->running(); }));
    ASSERT_EQ(parts().table()->rowCount(), 6);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, kEventWaitMs));
    const int line = shown->text_view->fontMetrics().lineSpacing();
    const streams::FollowLayout& layout = *shown->text_view->layout();
    QTest::mouseClick(
        shown->text_view->viewport(), Qt::LeftButton, {},
        QPoint(20, int(layout.first_row(2)) * line + line / 2));  // frame 4, the second datagram
    EXPECT_EQ(parts().table()->currentRow(), 2);
    // Follow again from the filtered table's first row, frame 2 (not frame 1,
    // the read request, in stream 0).
    parts().table()->selectRow(0);
    parts().follow_streams()->follow_udp->trigger();
    ASSERT_EQ(parts().follow_streams()->windows.size(), 2);
    EXPECT_EQ(parts().follow_streams()->windows.last()->windowTitle(), "Follow UDP Stream (udp.stream eq 1)");
}

// With the table sorted the other way round, Follow reads the packet picked
// at its sorted place, and a click in the text picks its packet there.
TEST_F(FollowStreamTest, ASortedTableFollowsAndPicksThePacketAtItsSortedPlace) {
    QSignalSpy sorted(parts().table_sort(), &TableSort::sorted);
    parts().table_sort()->sort_by(RowOrderChoice{0, true});  // Time, latest first
    ASSERT_TRUE(wait_for([&] { return !sorted.isEmpty(); }));
    const PacketTableModel& model = *parts().table()->packet_model();
    const int answer = model.position_of(5), query = model.position_of(3);  // frames 6 and 4
    ASSERT_NE(query, 3) << "the sort moved the rows";
    parts().table()->selectRow(answer);
    FollowStreamWindow* shown = press_follow("Ctrl+Alt+Shift+T");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), "Follow TCP Stream (tcp.stream eq 0)");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, kEventWaitMs));
    shown->format_box->setCurrentText("Hex Dump");
    const int line = shown->text_view->fontMetrics().lineSpacing();
    QTest::mouseClick(shown->text_view->viewport(), Qt::LeftButton, {}, QPoint(20, line + line / 2));
    EXPECT_EQ(parts().table()->currentRow(), query);
}

TEST_F(FollowStreamTest, APacketWithoutTheLayerOpensNothingAndSaysSo) {
    EXPECT_FALSE(press_follow("Ctrl+Alt+Shift+U"));
    EXPECT_EQ(status_text(), "Follow UDP Stream: packet 6 has no UDP stream");
    // The table's context menu and CLEAR: the entries are the same actions,
    // and a CLEAR closes what they opened.
    parts().follow_streams()->follow_tcp->trigger();
    ASSERT_EQ(parts().follow_streams()->windows.size(), 1);
    QPointer<FollowStreamWindow> shown = parts().follow_streams()->windows.first();
    window->clear_log();
    EXPECT_TRUE(wait_for([&] { return shown.isNull(); }));
}

}  // namespace
}  // namespace kestrune::test
