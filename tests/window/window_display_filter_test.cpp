// The display filter in the window: the bar, the views it filters, the
// counts, the history, and the packets that come while it is applied. The
// capture is tests/window/captures/display-filter-mix.pcapng, ten golden
// captures one after another (mergecap -a: DNS, HTTP, ARP, ICMP errors, DNS
// over TCP, TFTP, tunnels, IGMP, VLAN, TLS), 74 frames; the frame numbers
// each filter is expected to show are what `tshark -Y` prints for that file.
#include "app/core/command_line.h"
#include "app/gui/startup_options.h"
#include "detailed_log/gui/detailed_log_view.h"
#include "records/displayed_rows.h"
#include "tests/support/shown_fields.h"
#include "tests/window/window_fixture.h"
#include "window/display_filter_bar.h"
#include "window/display_filter_controller.h"
#include "window/display_filter_run.h"
#include "window/monitor_window_test_access.h"
#include "window/packet_views.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <variant>
#include <vector>

namespace kestrune::test {
namespace {

constexpr int kFixtureFrames = 74;

QString fixture_path() {
    return source_path(QStringLiteral("tests/window/captures/display-filter-mix.pcapng"));
}

// What the views show, each as the operator reads it.
struct Shown {
    std::vector<QStringList> table;  // each row's eleven cells
    QStringList list;
    QString log;
};

class DisplayFilterTest : public WindowTest {
protected:
    MonitorWindowTestAccess access() const { return test_access(*window); }
    void open_fixture() {
        const auto opened_before = opened_lines();
        window->open_capture_file(fixture_path());
        ASSERT_TRUE(wait_for([&] { return opened_lines() > opened_before; }));
        access().flush_views();
    }
    qsizetype opened_lines() const {
        qsizetype count = 0;
        for (const QString& message : event_messages()) count += message.startsWith("Opened ");
        return count;
    }
    void apply(const QString& expression) {
        ASSERT_TRUE(window->apply_display_filter(expression)) << expression.toStdString();
        ASSERT_TRUE(wait_for([&] { return !window->display_filter_running(); }));
    }
    Shown shown() const {
        access().flush_views();
        Shown views;
        for (int row = 0; row < access().table()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < access().table()->columnCount(); ++column)
                cells << access().table()->text(row, column);
            views.table.push_back(cells);
        }
        for (int row = 0; row < access().packet_list()->count(); ++row)
            views.list << access().packet_list()->text(row);
        views.log = access().console()->toPlainText();
        return views;
    }
    // The numbers the list shows ("#0072  [...").
    std::vector<int> list_numbers() const {
        std::vector<int> numbers;
        for (const QString& item : shown().list)
            numbers.push_back(item.mid(1, item.indexOf(' ') - 1).toInt());
        return numbers;
    }
    // The status bar's "Displayed: N of M"; empty when it shows none.
    QString displayed_text() const {
        for (const QLabel* label : window->statusBar()->findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith("Displayed: ")) return label->text();
        return {};
    }
    DisplayFilterBar& bar() const { return *access().display_filter_bar(); }

    // The views as they would show `frames` alone, made from what they show
    // with no filter (`all`): the same rows, the log's event lines all kept.
    Shown expected(const Shown& all, const std::vector<int>& frames) const {
        Shown views;
        for (const int frame : frames) {
            views.table.push_back(all.table[std::size_t(frame - 1)]);
            views.list << all.list[frame - 1];
        }
        const LogEntries& entries = access().console()->entries();
        QStringList log;
        for (qsizetype entry = 0; entry < entries.entry_count(); ++entry) {
            const bool shows = entries.is_event(entry) ||
                               std::find(frames.begin(), frames.end(), int(entries.row(entry)) + 1) !=
                                   frames.end();
            if (shows)
                log << (entries.is_event(entry) ? entries.event_text(entry)
                                                : with_line_feeds(access().log_block(entries.row(entry))));
        }
        views.log = log.join('\n');
        to_plain_characters(views.log);
        return views;
    }
    static void expect_same(const Shown& got, const Shown& want, const std::string& what) {
        EXPECT_EQ(got.table, want.table) << what;
        EXPECT_EQ(got.list, want.list) << what;
        EXPECT_EQ(got.log.toStdString(), want.log.toStdString()) << what;
    }
};

struct FilterCase {
    const char* expression;
    std::vector<int> tshark_frames;
};

// `tshark -r display-filter-mix.pcapng -Y FILTER -T fields -e frame.number`.
const FilterCase kCases[] = {
    {"tcp.port == 443", {72, 73, 74}},
    {"!(tcp or udp)", {8,  9,  10, 11, 12, 15, 35, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
                       51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 70, 71}},
    {"dns.qry.name matches \"^[a-z]+\\\\.example\"", {1, 2}},
    {"udp", {1, 2, 3, 4, 13, 16, 28, 29, 30, 31, 32, 33, 34, 36, 37, 38, 68}},
    {"frame.len > 100", {5, 6, 7, 16, 20, 22, 29, 31, 33, 37, 72, 73}},
    {"ip.addr == 203.0.113.200", {}},
    // Stream numbers count the held packets' conversations in order.
    {"tcp.stream == 1", {7}},
    {"udp.stream in {0, 2} || tcp.stream > 4", {1, 2, 4, 73, 74}},
};

TEST_F(DisplayFilterTest, TheViewsShowTsharksFramesInOrderAndTheLogKeepsItsEvents) {
    open_fixture();
    const Shown all = shown();
    ASSERT_EQ(all.list.size(), kFixtureFrames);
    EXPECT_EQ(displayed_text(), QString()) << "no filter, no count";
    for (const FilterCase& c : kCases) {
        apply(QString::fromUtf8(c.expression));
        EXPECT_EQ(list_numbers(), c.tshark_frames) << c.expression;
        expect_same(shown(), expected(all, c.tshark_frames), c.expression);
        EXPECT_EQ(displayed_text(),
                  QStringLiteral("Displayed: %1 of %2").arg(c.tshark_frames.size()).arg(kFixtureFrames))
            << c.expression;
        EXPECT_EQ(access().lbl_packets_big()->text(), QString::number(kFixtureFrames))
            << "the card counts what is held";
    }
    // The empty bar shows every view exactly as before any filter.
    click(bar().clear_button());
    ASSERT_TRUE(wait_for([&] { return !window->display_filter_running(); }));
    EXPECT_EQ(bar().text(), QString());
    expect_same(shown(), all, "cleared");
    EXPECT_EQ(displayed_text(), QString());
    EXPECT_FALSE(window->displayed_rows().filtered());
}

// Packets that come while a filter is applied show when they match, the
// file's second reading behind the first; so do the packets taken in while
// a new filter is still being asked of the held ones.
TEST_F(DisplayFilterTest, PacketsThatComeShowWhenTheyMatch) {
    open_fixture();
    apply(QStringLiteral("tcp.port == 443 || frame.len == 1234"));
    open_fixture();
    EXPECT_EQ(list_numbers(),
              (std::vector<int>{72, 73, 74, 72 + kFixtureFrames, 73 + kFixtureFrames, 74 + kFixtureFrames}));
    EXPECT_EQ(displayed_text(), QStringLiteral("Displayed: 6 of 148"));

    // The answer for the held packets cannot come before the event loop
    // runs again: the packet below comes while the filter runs.
    ASSERT_TRUE(window->apply_display_filter(QStringLiteral("frame.len == 1234")));
    ASSERT_TRUE(window->display_filter_running());
    take_in(tcp_event(7, 1234));
    take_in(tcp_event(8, 60));
    ASSERT_TRUE(wait_for([&] { return !window->display_filter_running(); }));
    EXPECT_EQ(list_numbers(), std::vector<int>{149});
    EXPECT_EQ(displayed_text(), QStringLiteral("Displayed: 1 of 150"));
    take_in(tcp_event(9, 1234));
    EXPECT_EQ(list_numbers(), (std::vector<int>{149, 151}));
    // The log: its two event lines, and the blocks of those two alone.
    const QStringList log_lines = lines_of(access().console()->toPlainText());
    EXPECT_EQ(log_lines.filter(QRegularExpression("^┌")).size(), 2)
        << access().console()->toPlainText().toStdString();
    EXPECT_EQ(log_lines.filter("Length: 1234 bytes").size(), 2);
    EXPECT_EQ(event_messages().filter("Opened ").size(), 2);
}

// With a target address the frames it leaves out still count: a held
// packet keeps its frame's number and times in its file, and the next file
// numbers from 1 again. The frames are what `tshark -r
// display-filter-mix.pcapng -Y 'ip.addr == 10.0.200.108 && (FILTER)'`
// prints (the address is in no tunnel, so tshark keeps what the target
// address keeps), once for each of two readings.
const FilterCase kTargetCases[] = {
    {"frame.number == 50", {50}},
    {"frame.number in {1..47, 51, 52, 66}", {44, 47, 51, 66}},
    {"frame.time_delta > 0.5", {44, 54, 65, 66}},
    {"frame.time_relative < -366648600", {44, 47}},
};
constexpr int kTargetFrames = 7;

TEST_F(DisplayFilterTest, FramesTheTargetAddressLeftOutStillCountInEachFile) {
    open_fixture();
    const Shown all = shown();
    click(access().btn_log_clear());
    window->set_target_address(QStringLiteral("10.0.200.108"));
    open_fixture();
    open_fixture();
    ASSERT_EQ(access().packet_list()->count(), 2 * kTargetFrames);
    for (const FilterCase& c : kTargetCases) {
        apply(QString::fromUtf8(c.expression));
        QStringList want, got;
        for (int reading = 0; reading < 2; ++reading)
            for (const int frame : c.tshark_frames) want << all.table[std::size_t(frame - 1)].join(" | ");
        for (const QStringList& row : shown().table) got << row.join(" | ");
        EXPECT_EQ(got.join('\n').toStdString(), want.join('\n').toStdString()) << c.expression;
    }
}

// Live: the frames the target address leaves out advance the numbers, for
// the packets that come while the filter is applied and for a filter asked
// of the held ones; the next START numbers from 1 again.
TEST_F(DisplayFilterTest, LiveFramesLeftOutAdvanceTheNumbers) {
    window->set_target_address(QStringLiteral("203.0.113.77"));
    apply(QStringLiteral("frame.number in {2, 4}"));
    const auto frame = [](int seed, bool kept) {
        FrameSpec spec = tcp_frame(seed);
        if (kept) spec.ipv4->destination = address(u"203.0.113.77");
        return spec;
    };
    const auto shown_ports = [&] {
        QStringList ports;
        for (const QStringList& row : shown().table) ports << row[4];
        return ports.join(' ').toStdString();
    };
    click(access().btn_start());
    for (const auto& [seed, kept] : {std::pair{1, false}, {2, true}, {3, false}, {4, true}, {5, true}})
        feed->push(frame(seed, kept));
    ASSERT_TRUE(wait_for([&] { return access().captured().size() == 3; }));
    EXPECT_EQ(shown_ports(), "40002 40004");

    click(access().btn_stop());
    ASSERT_TRUE(wait_for([&] { return !access().sniffer()->isRunning(); }));
    click(access().btn_start());
    feed->push(frame(6, false));
    feed->push(frame(7, true));
    ASSERT_TRUE(wait_for([&] { return access().captured().size() == 4; }));
    EXPECT_EQ(shown_ports(), "40002 40004 40007");

    apply(QStringLiteral("frame.number == 4"));
    EXPECT_EQ(shown_ports(), "40004");
}

TEST_F(DisplayFilterTest, ClearEmptiesTheViewsAndTheFilterStaysApplied) {
    open_fixture();
    apply(QStringLiteral("udp"));
    click(access().btn_log_clear());
    EXPECT_EQ(access().packet_list()->count(), 0);
    EXPECT_EQ(access().table()->rowCount(), 0);
    EXPECT_EQ(displayed_text(), QStringLiteral("Displayed: 0 of 0"));
    EXPECT_EQ(event_messages(), QStringList{"Log cleared"});
    open_fixture();
    EXPECT_EQ(list_numbers(),
              (std::vector<int>{1, 2, 3, 4, 13, 16, 28, 29, 30, 31, 32, 33, 34, 36, 37, 38, 68}));

    // CLEAR while a filter is being asked: it stays applied, over nothing.
    ASSERT_TRUE(window->apply_display_filter(QStringLiteral("tcp.port == 443")));
    click(access().btn_log_clear());
    EXPECT_FALSE(window->display_filter_running());
    open_fixture();
    EXPECT_EQ(list_numbers(), (std::vector<int>{72, 73, 74}));
}

// A filter that does not compile changes nothing the views show; the bar
// says what and where, red, as it is typed and at Enter.
TEST_F(DisplayFilterTest, BadTextKeepsTheLastResultAndSaysWhy) {
    open_fixture();
    apply(QStringLiteral("tcp.port == 443"));
    const Shown before = shown();
    const struct {
        const char* text;
        const char* message;
    } bad[] = {
        {"tcp.prot == 1", "tcp.prot: unknown field"},
        {"tcp.port ==", "expected a value after == at column 12"},
    };
    for (const auto& b : bad) {
        bar().line()->setFocus();
        bar().line()->selectAll();
        QTest::keyClicks(bar().line(), QString::fromUtf8(b.text));
        EXPECT_TRUE(bar().shows_problem()) << b.text;
        EXPECT_EQ(bar().problem_text().toStdString(), b.message);
        QTest::keyClick(bar().line(), Qt::Key_Return);
        EXPECT_FALSE(window->display_filter_running());
        expect_same(shown(), before, b.text);
        EXPECT_FALSE(window->apply_display_filter(QString::fromUtf8(b.text)));
        expect_same(shown(), before, b.text);
        EXPECT_EQ(displayed_text(), QStringLiteral("Displayed: 3 of 74"));
    }
    EXPECT_EQ(bar().history(), QStringList{"tcp.port == 443"}) << "a bad filter is never remembered";
    bar().line()->selectAll();
    QTest::keyClicks(bar().line(), QStringLiteral("udp"));
    EXPECT_FALSE(bar().shows_problem());
    EXPECT_EQ(bar().problem_text(), QString());
    QTest::keyClick(bar().line(), Qt::Key_Return);
    ASSERT_TRUE(wait_for([&] { return !window->display_filter_running(); }));
    EXPECT_EQ(displayed_text(), QStringLiteral("Displayed: 17 of 74"));
}

TEST_F(DisplayFilterTest, TheHistoryHoldsTheLastTwentyAppliedAndOutlivesTheWindow) {
    for (int i = 0; i < 22; ++i)
        ASSERT_TRUE(window->apply_display_filter(QStringLiteral("frame.len == %1").arg(i)));
    ASSERT_TRUE(window->apply_display_filter(QStringLiteral("frame.len == 5")));
    ASSERT_TRUE(window->apply_display_filter(QString()));  // Clear: no entry
    QStringList want{QStringLiteral("frame.len == 5")};
    for (int i = 21; want.size() < DisplayFilterBar::kHistorySize; --i)
        if (i != 5) want << QStringLiteral("frame.len == %1").arg(i);
    EXPECT_EQ(bar().history(), want);
    restart_window();
    EXPECT_EQ(bar().history(), want);

    // A pick from the drop-down applies that filter, and comes first.
    open_fixture();
    apply(QStringLiteral("udp"));
    apply(QStringLiteral("tcp.port == 443"));
    const QList<QAction*> entries = bar().history_button()->menu()->actions();
    ASSERT_GE(entries.size(), 2);
    EXPECT_EQ(entries.at(1)->text(), QStringLiteral("udp"));
    entries.at(1)->trigger();
    ASSERT_TRUE(wait_for([&] { return !window->display_filter_running(); }));
    EXPECT_EQ(bar().text(), QStringLiteral("udp"));
    EXPECT_EQ(displayed_text(), QStringLiteral("Displayed: 17 of 74"));
    EXPECT_EQ(bar().history().first(), QStringLiteral("udp"));
}

// What another program or an old version left in the settings is taken
// only as far as it is a list of filters that compile.
TEST_F(DisplayFilterTest, AStoredHistoryKeepsOnlyFiltersThatCompile) {
    window.reset();
    write_settings_file(
        "[General]\ndisplay_filter_history=udp, tcp.prot == 1, , udp, \"ip.addr == 10.0.0.0/8\"\n");
    restart_window();
    EXPECT_EQ(bar().history(), (QStringList{"udp", "ip.addr == 10.0.0.0/8"}));
}

TEST_F(DisplayFilterTest, CtrlSlashPutsTheCursorInTheBar) {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kEventWaitMs));
    access().ip_edit()->setFocus();
    ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == access().ip_edit(); }));
    QTest::keyClick(access().ip_edit(), Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), bar().line());
}

// The packet picked stays picked, and in the viewer, while it is shown.
TEST_F(DisplayFilterTest, ThePickFollowsThePacketWhileItIsShown) {
    open_fixture();
    access().packet_list()->setCurrentRow(72);  // frame 73, TLS
    const QString dump = access().layers_view()->toPlainText();
    ASSERT_FALSE(dump.isEmpty());
    apply(QStringLiteral("tcp.port == 443"));
    EXPECT_EQ(access().packet_list()->currentRow(), 1);
    EXPECT_EQ(access().table()->currentRow(), 1);
    EXPECT_EQ(access().layers_view()->toPlainText(), dump);
    apply(QStringLiteral("udp"));
    EXPECT_EQ(access().packet_list()->currentRow(), -1);
    EXPECT_EQ(access().layers_view()->toPlainText(), QString());
    access().packet_list()->setCurrentRow(16);  // frame 68
    EXPECT_EQ(access().table()->currentRow(), 16);
    EXPECT_EQ(access().packet_list()->text(16).left(5), "#0068");
    EXPECT_FALSE(access().layers_view()->toPlainText().isEmpty());
}

// --display-filter applies before the files are read: their packets are
// filtered as they come.
TEST_F(DisplayFilterTest, TheCommandLinesFilterAppliesBeforeTheFiles) {
    const CommandLine command_line = parse_command_line({QStringLiteral("kestrune"), QStringLiteral("-Y"),
                                                         QStringLiteral("tcp.port == 443"), fixture_path()});
    ASSERT_EQ(command_line.command, StartupCommand::OpenWindow) << command_line.error.toStdString();
    apply_startup_options(*window, command_line.options);
    ASSERT_TRUE(wait_for([&] { return opened_lines() == 1; }));
    EXPECT_EQ(list_numbers(), (std::vector<int>{72, 73, 74}));
    EXPECT_EQ(bar().text(), QStringLiteral("tcp.port == 443"));
}

// A run over more rows than one worker takes: the pieces come back whole,
// in order, after the matches it was given of the rows before it; a run
// ended early lets go of its workers.
TEST(DisplayFilterRun, WorkersShareTheRowsAndTheMatchesComeInOrder) {
    constexpr int kRows = 300000;
    if (DisplayFilterRun::worker_count(kRows) < 2) GTEST_SKIP() << "one core: a run has one worker";
    PacketStore store;
    for (int row = 0; row < kRows; ++row) store.append(tcp_event(row, 60 + row % 7));
    const auto filter = std::get<display_filter::DisplayFilter>(
        display_filter::DisplayFilter::compile("frame.len == 62"));
    { const DisplayFilterRun ended_at_once(store, filter, 0, kRows, {}); }

    DisplayFilterRun run(store, filter, 10, kRows, {3, 5});
    QSignalSpy finished(&run, &DisplayFilterRun::finished);
    ASSERT_TRUE(finished.wait(kEventWaitMs));
    display_filter::StoreRows want{3, 5};
    for (int row = 10; row < kRows; ++row)
        if (row % 7 == 2) want.push_back(std::uint32_t(row));
    EXPECT_EQ(run.rows_read(), std::size_t(kRows - 10));
    EXPECT_EQ(run.take_matches(), want);
}

}  // namespace
}  // namespace kestrune::test
