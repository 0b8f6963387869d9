// Find Packet, Go to packet, the table's sort and Export Packets in the
// window itself, offscreen: what each picks in every view, what the status
// bar says when it cannot, and the file Export Packets writes against
// tshark's for the same packets.
#include "capture_files/pcap_file_reader.h"
#include "window/export_packets_dialog.h"
#include "window/find_bar.h"
#include "window/go_to_packet.h"
#include "window/packet_views.h"
#include "window/table_sort.h"
#include "tests/window/window_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace kestrune::test {
namespace {

using FindTest = WindowTest;

// The packet each view picks: the list's row, the table's packet (its
// source port, unique per packet here) and the viewer's layer dump.
struct Picked {
    // Row in the list as shown, so it is the packet's number less one only while no display filter
    // hides an earlier packet.
    int list_row;
    QString table_port;
    QString layers;
    friend bool operator==(const Picked&, const Picked&) = default;
};
// Reads the three views separately, so a comparison fails if one of them lags behind the others.
// The port is empty when the table has no current row.
Picked picked(const MonitorWindow& window) {
    const int table_row = test_access(window).table()->currentRow();
    return {test_access(window).packet_list()->currentRow(), table_row < 0 ? QString() : test_access(window).table()->text(table_row, 4),
            test_access(window).layers_view()->toPlainText()};
}
// GoogleTest finds this by argument-dependent lookup and prints both sides of a failed EXPECT_EQ
// with it, so it must stay in the namespace of Picked.
void PrintTo(const Picked& p, std::ostream* out) {
    *out << "list row " << p.list_row << ", table port " << p.table_port.toStdString() << ", layers \""
         << p.layers.toStdString() << "\"";
}
// What the views pick for a seed when the seeds were taken in as 0, 1, 2 and so on with no display
// filter. Seed 2 is packet number 3: row 2, port 40002, "TCP packet 2".
Picked packet(int seed) {
    return {seed, QString::number(40000 + seed), QStringLiteral("TCP packet %1").arg(seed)};
}

// Seeds 0 to 5 become frames 1 to 6. The steps share one window, and a search goes on from the
// packet that the step before left picked, so their order is part of what is tested.
TEST_F(FindTest, FindPicksTheNextMatchInEveryViewWrapsAndSaysWhenNothingMatches) {
    for (int seed = 0; seed < 6; ++seed) take_in(tcp_event(seed));
    FindBar* bar = parts().find_bar();
    QSignalSpy ended(bar, &FindBar::search_ended);
    // The count is taken before the search starts, since the answer arrives through the event
    // loop. A search that matches nothing or cannot be parsed has to report its end too, or the
    // last two steps would time out.
    const auto find = [&](bool backward) {
        const int before = int(ended.size());
        backward ? bar->find_previous() : bar->find_next();
        return wait_for([&] { return ended.size() > before; });
    };
    EXPECT_TRUE(bar->isHidden());
    bar->open();
    EXPECT_FALSE(bar->isHidden());

    struct Step {
        FindMode mode;
        const char* text;
        bool backward;
        int found;             // the seed of the packet picked then
        const char* message;  // the status bar's
    };
    // The first packet is picked at intake. The fixture's frames are no
    // real TCP: the filters here read frame numbers. Their bytes are
    // (i + seed) & 0xff, so every one holds 05 06 07 08.
    const Step steps[] = {
        {FindMode::DisplayFilter, "frame.number in {3, 5}", false, 2, "Ready"},
        {FindMode::DisplayFilter, "frame.number in {3, 5}", false, 4, "Ready"},
        {FindMode::DisplayFilter, "frame.number in {3, 5}", false, 2,
         "Search reached the end of the capture; going on from the beginning."},
        {FindMode::DisplayFilter, "frame.number in {3, 5}", true, 4,
         "Search reached the beginning of the capture; going on from the end."},
        {FindMode::FrameHex, "05 06 07 08", true, 3, "Ready"},
        {FindMode::LayerText, "tcp PACKET 1", false, 1, "Search reached the end of the capture; going on from the beginning."},
        {FindMode::DisplayFilter, "udp", false, 1, "No packet matched display filter."},
        {FindMode::FrameHex, "zz", false, 1, "expected hex bytes such as 00 1a ff, not \"zz\""},
    };
    // From seed 0 the filter finds frame 3 (seed 2), then frame 5 (seed 4), then wraps to seed 2;
    // backward it wraps to seed 4. The hex search steps back from 4 to 3, and the layer text,
    // whose case does not matter, wraps forward to seed 1. The two failing steps leave seed 1
    // picked.
    for (const Step& step : steps) {
        // The enum's value serves as the combo box index, so the entries must stand in the order
        // of FindMode.
        bar->mode->setCurrentIndex(int(step.mode));
        bar->text->setText(QString::fromUtf8(step.text));
        ASSERT_TRUE(find(step.backward)) << step.text;
        EXPECT_EQ(picked(*window), packet(step.found)) << step.text;
        EXPECT_EQ(window->statusBar()->currentMessage(), QString::fromUtf8(step.message))
            << step.text << ": " << window->statusBar()->currentMessage().toStdString();
    }
}

TEST_F(FindTest, ASearchRunsOnAWorkerAndCancelledItPicksNothingLater) {
    // Takes the packets in without showing them one by one as take_in does; a single flush
    // afterwards brings the views up to date.
    for (int seed = 0; seed < 2000; ++seed) parts().on_packet(tcp_event(seed));
    parts().flush_views();
    FindBar* bar = parts().find_bar();
    bar->open();
    bar->mode->setCurrentIndex(int(FindMode::LayerText));
    // Matches the last packet alone, so a forward search from row 0 has the whole capture to go
    // through.
    bar->text->setText(QStringLiteral("TCP packet 1999"));
    QSignalSpy ended(bar, &FindBar::search_ended);
    // The search has begun and the window's thread is free: its answer
    // comes through the event loop, which has not run yet.
    bar->find_next();
    ASSERT_TRUE(bar->searching());
    QTest::keyClick(bar->text, Qt::Key_Escape);
    EXPECT_FALSE(bar->searching());
    // Escape has to report the end of the search at once, within the key event, as no events are
    // processed between the key and this check.
    EXPECT_EQ(ended.size(), 1);
    // Whatever the worker found before it was stopped is dropped.
    QCoreApplication::processEvents();
    // Row 0 was picked at intake. A late answer from the worker would move it to 1999, and
    // reporting it would raise the count below to 2.
    EXPECT_EQ(parts().packet_list()->currentRow(), 0);
    EXPECT_EQ(ended.size(), 1);

    // Asked again, it finds the packet.
    bar->find_next();
    // One end came from the cancelled search, the second comes from this one.
    ASSERT_TRUE(wait_for([&] { return ended.size() == 2; }));
    EXPECT_EQ(parts().packet_list()->currentRow(), 1999);
}

TEST_F(FindTest, GoToPicksAPacketByItsNumberAndSaysWhenThereIsNone) {
    for (int seed = 0; seed < 5; ++seed) take_in(tcp_event(seed));
    GoToPacket* go = parts().go_to_packet();
    go->open();
    // Typed in the form in which the list shows it, with the hash sign and leading zeros; number 3
    // is seed 2.
    go->number->setText(QStringLiteral("#0003"));
    QTest::keyClick(go->number, Qt::Key_Return);
    EXPECT_EQ(picked(*window), packet(2));
    EXPECT_TRUE(go->isHidden());

    // A number to go to, what go_to answers for it, the seed picked afterwards and the status
    // bar's text.
    struct Case {
        std::uint64_t number;
        bool shown;
        int picked;
        const char* message;
    };
    // Numbers start at 1 and five packets are held, so 0 and 6 lie just outside at either end.
    // Both leave seed 4 picked, where the first case went.
    const Case cases[] = {
        {5, true, 4, "Ready"},
        {0, false, 4, "There is no packet number 0."},
        {6, false, 4, "There is no packet number 6."},
        {1, true, 0, "Ready"},
    };
    for (const Case& c : cases) {
        // Without this, a message left by the case before could pass for this one's.
        window->statusBar()->clearMessage();
        EXPECT_EQ(go->go_to(c.number), c.shown);
        EXPECT_EQ(picked(*window), packet(c.picked)) << c.number;
        EXPECT_EQ(window->statusBar()->currentMessage(), QString::fromUtf8(c.message));
    }
    go->last_packet();
    EXPECT_EQ(picked(*window), packet(4));
    go->first_packet();
    EXPECT_EQ(picked(*window), packet(0));

    // A packet the display filter hides is not gone to; the numbers stay
    // the packets' own.
    ASSERT_TRUE(window->apply_display_filter(QStringLiteral("frame.number != 3")));
    // The filter runs while events are processed, and what go_to answers depends on the rows it
    // leaves, so the test waits for it to finish.
    ASSERT_TRUE(wait_for([&] { return !window->display_filter_running(); }));
    EXPECT_FALSE(go->go_to(3));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Packet number 3 isn't displayed."));
    EXPECT_TRUE(go->go_to(4));
    // Written out because packet() no longer fits: packet 4 is still seed 3 with port 40003, but
    // with packet 3 hidden it stands in row 2 instead of 3.
    EXPECT_EQ(picked(*window), (Picked{2, QStringLiteral("40003"), QStringLiteral("TCP packet 3")}));
    go->last_packet();
    EXPECT_EQ(picked(*window), (Picked{3, QStringLiteral("40004"), QStringLiteral("TCP packet 4")}));
}

// The table's column as shown, top to bottom.
QStringList column(const MonitorWindow& window, int column) {
    QStringList cells;
    for (int row = 0; row < test_access(window).table()->rowCount(); ++row) cells << test_access(window).table()->text(row, column);
    return cells;
}

TEST_F(FindTest, TheTableSortsByAClickOnItsHeaderAndTakesLivePacketsInWithoutMoving) {
    // Ports 40000 + seed: the text order of 9, 10 and 100 is not their order.
    const int seeds[] = {100, 9, 10, 9, 2};
    for (const int seed : seeds) {
        PacketEvent event = tcp_event(seed);
        // Gives lengths of 160, 1060, 70, 1060 and 62. Sorted as text, 1060 would come first, so
        // the order expected below holds only for a sort by number. The two equal lengths put a
        // tie into the sort.
        event.length = 60 + (seed == 9 ? 1000 : seed);
        take_in(event);
    }
    // Brings the table's tab to the front, since its header and rows are clicked by their position
    // on screen below.
    parts().tabs()->setCurrentIndex(1);
    TableSort* sort = parts().table_sort();
    QSignalSpy sorted(sort, &TableSort::sorted);
    QHeaderView* header = parts().table()->horizontalHeader();
    // Clicks five pixels in from the section's left edge, at a position that takes scrolling into
    // account, then waits for one more sorted signal than there were before the click.
    const auto click_header = [&](int section) {
        const int before = int(sorted.size());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
        return wait_for([&] { return sorted.size() > before; });
    };
    ASSERT_TRUE(click_header(6));  // Length, as numbers
    EXPECT_EQ(column(*window, 6), (QStringList{"62", "70", "160", "1060", "1060"}));
    // A second click on the same column turns the order round; a first click on another column, as
    // on 4 below, starts ascending again.
    ASSERT_TRUE(click_header(6));
    EXPECT_EQ(column(*window, 6), (QStringList{"1060", "1060", "160", "70", "62"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ASSERT_TRUE(click_header(4));
    EXPECT_EQ(column(*window, 4), (QStringList{"40002", "40009", "40009", "40010", "40100"}));
    // The list keeps capture order.
    EXPECT_TRUE(parts().packet_list()->text(0).startsWith(QStringLiteral("#0001")));

    // A click on a sorted row picks that packet in the list and the viewer.
    QTest::mouseClick(parts().table()->viewport(), Qt::LeftButton, {},
                      parts().table()->visualRect(parts().table()->model()->index(3, 0)).center());
    EXPECT_EQ(parts().packet_list()->currentRow(), 2);  // port 40010, the third packet
    EXPECT_EQ(parts().layers_view()->toPlainText(), QStringLiteral("TCP packet 10"));

    // Live packets go into their places; the picked packet stays picked.
    for (const int seed : {1, 50, 9, 200}) take_in(tcp_event(seed));
    EXPECT_EQ(column(*window, 4),
              (QStringList{"40001", "40002", "40009", "40009", "40009", "40010", "40050", "40100", "40200"}));
    EXPECT_EQ(parts().table()->text(parts().table()->currentRow(), 4), QStringLiteral("40010"));
    // Rows inserted above the picked one must neither widen the selection nor leave a second row
    // selected.
    EXPECT_EQ(parts().table()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(parts().packet_list()->currentRow(), 2);

    // The header's menu goes back to capture order.
    QStringList menu_entries;
    // The entries are checked straight after the signal is emitted, so the emit must not return
    // before the menu is closed. The timer is therefore started beforehand and acts from within
    // the menu's own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // Stopped first, so that a further tick cannot collect the entries a second time.
        poll.stop();
        for (QAction* action : menu->actions()) menu_entries << action->text();
        // The last entry is No Sort. Triggering an action from code does not close the menu, hence
        // the close() after it.
        menu->actions().last()->trigger();
        menu->close();
    });
    poll.start(10);
    emit header->customContextMenuRequested(QPoint(header->sectionViewportPosition(4) + 5, 5));
    EXPECT_EQ(menu_entries, (QStringList{"Sort Ascending", "Sort Descending", "No Sort"}));
    EXPECT_FALSE(sort->choice().has_value());
    // Capture order again: the first five packets as taken in, then the four live ones at the end.
    EXPECT_EQ(column(*window, 4),
              (QStringList{"40100", "40009", "40010", "40009", "40002", "40001", "40050", "40009", "40200"}));
    EXPECT_EQ(parts().table()->text(parts().table()->currentRow(), 4), QStringLiteral("40010"));

    // A display filter applied to a sorted table: the rows it leaves, sorted.
    int before = int(sorted.size());
    // Column 4, descending; the flag is true for descending, as the order expected below shows.
    sort->sort_by(RowOrderChoice{4, true});
    ASSERT_TRUE(wait_for([&] { return sorted.size() > before; }));
    before = int(sorted.size());
    ASSERT_TRUE(window->apply_display_filter(QStringLiteral("frame.number <= 4")));
    // Waits for both, because the rows the filter leaves are sorted anew and the table has its
    // final order only after that signal.
    ASSERT_TRUE(wait_for([&] { return !window->display_filter_running() && sorted.size() > before; }));
    // Frames 1 to 4 are ports 40100, 40009, 40010 and 40009; port 40002 was the fifth packet and
    // drops out with the live ones.
    EXPECT_EQ(column(*window, 4), (QStringList{"40100", "40010", "40009", "40009"}));
    EXPECT_EQ(parts().packet_list()->text(1).left(5), QStringLiteral("#0002"));
}

TEST_F(FindTest, ASortedTableKeepsThePacketAtItsTopWhileLivePacketsComeAboveIt) {
    // Even seeds give 200 rows with gaps between their ports, into which the odd ones fall later.
    for (int seed = 0; seed < 400; seed += 2) take_in(tcp_event(seed));
    parts().tabs()->setCurrentIndex(1);
    QSignalSpy sorted(parts().table_sort(), &TableSort::sorted);
    parts().table_sort()->sort_by(RowOrderChoice{4, false});
    ASSERT_TRUE(wait_for([&] { return !sorted.isEmpty(); }));
    PacketTableView* table = parts().table();
    table->scrollTo(table->model()->index(100, 0), QAbstractItemView::PositionAtTop);
    const int top = table->rowAt(0);
    // There must be rows above the top one, or no live packet could come in above it out of sight.
    ASSERT_GT(top, 0);
    const QString top_port = table->text(top, 4);
    // Odd ports: half of them sort above the top row, half below.
    for (int seed = 1; seed < 400; seed += 8) take_in(tcp_event(seed));
    EXPECT_EQ(table->text(table->rowAt(0), 4), top_port);
    // The same packet at the top under a higher row number proves that rows did go in above it and
    // that the view scrolled along with them.
    EXPECT_GT(table->rowAt(0), top);
}

// What two capture files must agree on, frame by frame. The layout of the file is left out, so two
// writers may arrange it differently and still compare equal.
struct FrameSeen {
    QByteArray bytes;
    qint64 wire_length, seconds, microseconds;
    int link_type;
    friend bool operator==(const FrameSeen&, const FrameSeen&) = default;
};
std::vector<FrameSeen> frames_of(const QString& path) {
    std::vector<FrameSeen> frames;
    PcapFileReader reader(path);
    EXPECT_TRUE(reader.is_open()) << reader.error().toStdString();
    (void)reader.read_raw([&](const RawFrame& raw) {
        // The byte array copies the frame, so the result does not depend on the reader, which is
        // gone when the function returns.
        frames.push_back({QByteArray(reinterpret_cast<const char*>(raw.data), qsizetype(raw.captured_length)),
                          raw.wire_length, raw.time.seconds, raw.time.microseconds, raw.link_type});
    });
    return frames;
}

TEST_F(FindTest, ExportPacketsWritesThePickedFramesAsTsharkDoesWhileTheWindowGoesOn) {
    const QString capture = source_path(QStringLiteral("tests/golden/captures/crafted-dns.pcap"));
    window->open_capture_file(capture);
    // The log's message alone is not enough: the table must also have caught up with the packets
    // held, as rows are picked below.
    ASSERT_TRUE(wait_for([&] {
        return event_messages().filter(QStringLiteral("Opened ")).size() == 1 &&
               parts().table()->rowCount() == parts().captured().size();
    }));
    ASSERT_EQ(parts().captured().size(), 4);
    // Frames 1, 3 and 4 are queries to port 53; the list shows them alone.
    const QString filter = QStringLiteral("udp.dstport == 53");
    ASSERT_TRUE(window->apply_display_filter(filter));
    ASSERT_TRUE(wait_for([&] { return !window->display_filter_running(); }));
    parts().packet_list()->setCurrentRow(1);  // frame 3

    parts().open_export_packets();
    ExportPacketsDialog* dialog = parts().export_packets_dialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    // With a display filter set, the dialog starts on the displayed packets, so the count is 3 of
    // the 4 held.
    EXPECT_TRUE(dialog->displayed->isChecked());
    EXPECT_EQ(dialog->picked_count->text(), QStringLiteral("3 packets"));
    QSignalSpy ended(dialog, &ExportPacketsDialog::export_ended);
    QTemporaryDir dir;

    struct Case {
        QRadioButton* among;  // captured or displayed
        QRadioButton* scope;
        const char* range;
        const char* format;
        QString tshark_filter;
        const char* count;
    };
    // The brackets keep the filter together as one operand when a range is joined to it.
    const QString displayed = QStringLiteral("(%1) && ").arg(filter);
    const Case cases[] = {
        {dialog->displayed, dialog->all_packets, "", "pcapng", filter, "3 packets"},
        {dialog->displayed, dialog->packet_range, "2,4", "pcap", displayed + "(frame.number == 2 || frame.number == 4)",
         "1 packet"},
        {dialog->captured, dialog->packet_range, "2,4", "pcapng", "frame.number == 2 || frame.number == 4",
         "2 packets"},
        {dialog->displayed, dialog->selected_only, "", "pcapng", "frame.number == 3", "1 packet"},
        {dialog->captured, dialog->all_packets, "", "pcap", "frame", "4 packets"},
    };
    for (const Case& c : cases) {
        // The range goes in before the scope is checked, because typing a range makes it count:
        // after the loop the count follows the typed text although the last case had checked all
        // packets.
        dialog->range_text->setText(QString::fromLatin1(c.range));
        c.among->setChecked(true);
        c.scope->setChecked(true);
        dialog->format->setCurrentText(QString::fromLatin1(c.format));
        EXPECT_EQ(dialog->picked_count->text(), QString::fromLatin1(c.count));
        // The number of exports ended so far, 0 to 4 over the cases, gives each its own pair of
        // files.
        const QString ours = dir.filePath(QStringLiteral("ours-%1.%2").arg(ended.size()).arg(c.format));
        const QString theirs = dir.filePath(QStringLiteral("theirs-%1.%2").arg(ended.size()).arg(c.format));
        dialog->file_name->setText(ours);
        const int before = int(ended.size());
        QTest::mouseClick(dialog->export_button, Qt::LeftButton);
        ASSERT_TRUE(wait_for([&] { return ended.size() > before; }));
        EXPECT_EQ(dialog->outcome->text(),
                  QStringLiteral("Exported %1 to %2").arg(QString::fromLatin1(c.count), ours));
        // Needs tshark on the path. It reads the same capture, keeps the frames its filter matches
        // and writes them in the same format.
        const CommandOutcome tshark = run_command(
            QStringLiteral("tshark"), {QStringLiteral("-r"), capture, QStringLiteral("-Y"), c.tshark_filter,
                                       QStringLiteral("-F"),
                                       QString::fromLatin1(c.format), QStringLiteral("-w"), theirs});
        ASSERT_EQ(tshark.exit_code, 0) << tshark.output.toStdString();
        EXPECT_TRUE(frames_of(ours) == frames_of(theirs)) << c.tshark_filter.toStdString();
        // Two files without frames would compare equal above, so an empty export has to be caught
        // separately.
        EXPECT_FALSE(frames_of(ours).empty());
    }

    // A range that is none says why and exports nothing.
    dialog->range_text->setText(QStringLiteral("9-3"));
    EXPECT_EQ(dialog->picked_count->text(), QStringLiteral("the range 9-3 ends before it begins"));
    EXPECT_FALSE(dialog->export_button->isEnabled());
    // So does a range of no held packet, or of none displayed.
    dialog->range_text->setText(QStringLiteral("5-"));
    EXPECT_EQ(dialog->picked_count->text(), QStringLiteral("0 packets"));
    EXPECT_FALSE(dialog->export_button->isEnabled());
    dialog->displayed->setChecked(true);
    dialog->range_text->setText(QStringLiteral("2"));
    EXPECT_EQ(dialog->picked_count->text(), QStringLiteral("0 packets"));
    EXPECT_FALSE(dialog->export_button->isEnabled());
}

// File, Export with its tick as the operator leaves it, writing a JSON report;
// the report's packet count.
int exported_packet_count(MonitorWindow& window, std::optional<bool> tick) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.json"));
    // Starts as true, so a dialog without the tick box fails both checks below.
    bool offered = false, ticked_at_first = true;
    // Both handlers are set up before export_dialog() is called, as they have to act while its
    // modal boxes are open. Each turns down the other's widget and goes on waiting.
    on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        for (auto* box : dialog->findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("Only displayed packets")) {
                offered = true;
                ticked_at_first = box->isChecked();
                if (tick) box->setChecked(*tick);
            }
        // This is the object name of the name field in Qt's own file dialog; a dialog drawn by the
        // platform would have no such child.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // QFileDialog declares accept() protected, so it is called through QDialog, where it is
        // public; being virtual, it still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
    const auto box = close_next_message_box();
    test_access(window).export_dialog();
    EXPECT_TRUE(offered);
    EXPECT_FALSE(ticked_at_first);
    EXPECT_EQ(box->text, QStringLiteral("Exported to ") + path);
    QFile file(path);
    // No report can hold -1 packets, so a missing file fails the caller's comparison.
    if (!file.open(QIODevice::ReadOnly)) return -1;
    return nlohmann::ordered_json::parse(file.readAll().toStdString())["packet_count"].get<int>();
}

TEST_F(FindTest, TheReportsExportOffersOnlyTheDisplayedPacketsUntickedAtFirst) {
    for (int seed = 0; seed < 4; ++seed) take_in(tcp_event(seed));
    EXPECT_EQ(exported_packet_count(*window, std::nullopt), 4);
    // With no display filter every packet is displayed.
    EXPECT_EQ(exported_packet_count(*window, true), 4);
    ASSERT_TRUE(window->apply_display_filter(QStringLiteral("frame.number != 3")));
    ASSERT_TRUE(wait_for([&] { return !window->display_filter_running(); }));
    // The export before this one was ticked, so this also shows that the tick is not remembered.
    // Unticked, the report counts the hidden packet too.
    EXPECT_EQ(exported_packet_count(*window, std::nullopt), 4);
    EXPECT_EQ(exported_packet_count(*window, true), 3);
}

}  // namespace
}  // namespace kestrune::test
