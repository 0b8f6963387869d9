// The I/O Graph window over the main window's store: it takes the theme
// when Dark Mode is switched while it is open, its CSV holds what tshark's
// io,stat prints for the same file, interval and filters, a bad filter says
// why, and the log scale lifts the small values. Its counts come from a
// worker: a count that is dropped (a new filter, CLEAR) is never shown, and
// what the store gains goes on from where the count was.
#include "statistics/gui/io_graph_view.h"
#include "statistics/gui/io_graph_window.h"
#include "statistics/gui/statistics_windows.h"
#include "statistics/io_graph_text.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>

#include <variant>

namespace kestrune::test {
namespace {

class IoGraphWindowTest : public WindowTest {
protected:
    StatisticsWindows& stats() { return *parts().statistics_windows(); }
    IoGraphWindow& graph() { return *stats().io_graph_window; }
    QColor background() { return graph().view->grab().toImage().pixelColor(2, 2); }
    void set_filter(int row, const QString& filter) {
        graph().graphs->item(row, IoGraphWindow::kFilterColumn)->setText(filter);
    }
    void switch_on(int row) {
        graph().graphs->item(row, IoGraphWindow::kNameColumn)->setCheckState(Qt::Checked);
    }
};

TEST_F(IoGraphWindowTest, DarkModeSwitchedWhileOpenRepaintsTheGraphInTheNewTheme) {
    take_in(tcp_event(1));
    stats().show_io_graph();
    ASSERT_TRUE(wait_for([&] { return stats().statistics.counted() == parts().store().size(); }));
    ASSERT_TRUE(parts().dark_mode());
    EXPECT_EQ(background(), IoGraphView::background_colour(true));
    // Nothing new to count: the theme alone must reach the graph.
    window->toggle_dark_mode();
    EXPECT_EQ(background(), IoGraphView::background_colour(false));
    window->toggle_dark_mode();
    EXPECT_EQ(background(), IoGraphView::background_colour(true));
}

// geneve.pcap at 10 ms with the filters of io_stat's second case: the
// CSV's lines are tshark's rows, graph by graph.
TEST_F(IoGraphWindowTest, CsvOfAFileHoldsTsharksIoStatAndABadFilterSaysWhy) {
    if (const std::string why = corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    stats().show_io_graph();
    window->open_capture_file(corpus_path(QStringLiteral("real/geneve.pcap")));
    ASSERT_TRUE(wait_for([&] { return event_messages().join(' ').contains("Opened"); }));
    graph().interval->setCurrentIndex(1);  // 10 ms
    graph().graphs->item(0, IoGraphWindow::kNameColumn)->setText(QStringLiteral("Geneve"));
    set_filter(0, QStringLiteral("geneve"));
    graph().graphs->item(1, IoGraphWindow::kNameColumn)->setText(QStringLiteral("From 30.0.0.1"));
    set_filter(1, QStringLiteral("ip.src == 30.0.0.1"));
    switch_on(1);
    ASSERT_TRUE(wait_for([&] { return graph().csv().count(u'\n') == 202; }));  // header and 201 intervals

    QFile tshark(source_path(QStringLiteral("tests/statistics/io_stat/expected/2.txt")));
    ASSERT_TRUE(tshark.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList expected = {QStringLiteral(
        "Interval start (s),Geneve frames,Geneve bytes,From 30.0.0.1 frames,From 30.0.0.1 bytes")};
    for (const QString& line : QString::fromUtf8(tshark.readAll()).split(u'\n')) {
        if (!line.contains(QStringLiteral("<>"))) continue;
        QStringList cells = line.split(u'|', Qt::SkipEmptyParts);
        for (QString& cell : cells) cell = cell.trimmed();
        cells[0] = cells[0].section(QStringLiteral(" <>"), 0, 0);
        expected << cells.join(u',');
    }
    EXPECT_EQ(graph().csv().toStdString(),
              (expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString());
    EXPECT_TRUE(graph().message->isHidden());

    set_filter(1, QStringLiteral("ip.src == 30.0.0.300"));
    EXPECT_EQ(graph().message->text(), "From 30.0.0.1: 30.0.0.300 is not an IPv4 address at column 11");
    EXPECT_FALSE(graph().message->isHidden());
    EXPECT_TRUE(graph().csv().startsWith("Interval start (s),Geneve frames,Geneve bytes\r\n0.00,"));
}

// `count` frames 1 ms apart from `first_ms` on, of `length(i)` bytes each.
void append_frames(PacketStore& store, int count, std::int64_t first_ms,
                   const std::function<qint64(int)>& length) {
    for (int i = 0; i < count; ++i) {
        PacketEvent e = tcp_event(i, length(i));
        e.time = (std::int64_t(1'700'000'000'000) + first_ms + i) * 1000;
        store.append(e);
    }
}

// Each bin's frames and bytes in the CSV of one graph.
std::vector<IoCount> csv_bins(const QString& csv) {
    std::vector<IoCount> bins;
    for (const QString& line : csv.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1)) {
        const QStringList cells = line.split(u',');
        bins.push_back({cells.value(1).toULongLong(), cells.value(2).toULongLong()});
    }
    return bins;
}

// What one count of the whole store gives, as the window's CSV holds it.
QString counted_at_once(const PacketStore& store, const QString& filter, std::int64_t interval_us) {
    IoGraphBins bins(std::get<display_filter::DisplayFilter>(display_filter::DisplayFilter::compile(filter)));
    bins.take(store);
    return io_graph_csv({{QStringLiteral("All packets"), bins.bins(interval_us)}}, interval_us);
}

// Frames of 60 and 200 bytes in turn: a count of the first graph's filter
// as it was ("", then "frame.len > 100") would show 200-byte frames. The
// count of the old store or filter has ended on the worker, its counts not
// yet handed over, when the change comes: they must never be shown, and the
// new count follows (and goes on as the store grows) to what one count of
// the store gives.
TEST_F(IoGraphWindowTest, ACountDroppedUnderWayIsNeverShownAndTheNewOneFollows) {
    struct Case {
        const char* name;
        bool clear;
    };
    for (const Case& c : {Case{"a new filter", false}, Case{"CLEAR", true}}) {
        SCOPED_TRACE(c.name);
        const auto old_length = [](int i) { return qint64(i % 2 ? 200 : 60); };
        // The frames the graph may show: 60 bytes of the old ones, or the new store's of 77.
        const qint64 shown_length = c.clear ? 77 : 60;
        const auto new_length = [&](int i) { return c.clear ? shown_length : old_length(i); };
        PacketStore store;
        append_frames(store, 20000, 0, old_length);
        IoGraphWindow graph(store, nullptr);
        graph.interval->setCurrentIndex(0);  // 1 ms
        int handed_over = 0;
        QObject::connect(&graph.counting(), &IoGraphCounting::counted, &graph, [&] {
            ++handed_over;
            for (const IoCount& bin : csv_bins(graph.csv()))
                ASSERT_EQ(bin.bytes, bin.frames * std::uint64_t(shown_length))
                    << "at hand-over " << handed_over;
        });
        ASSERT_TRUE(graph.counting().busy()) << "the first graph is counted from the start";
        graph.counting().wait_for_worker();
        QString filter;
        if (c.clear) {
            graph.store_cleared();
            store.clear();
            append_frames(store, 300, 5000, new_length);
            graph.refresh();
        } else {
            graph.graphs->item(0, IoGraphWindow::kFilterColumn)->setText(QStringLiteral("frame.len > 100"));
            filter = QStringLiteral("frame.len < 100");
            graph.graphs->item(0, IoGraphWindow::kFilterColumn)->setText(filter);
        }
        const auto counted_whole = [&] {
            return !graph.counting().busy() && graph.csv() == counted_at_once(store, filter, 1'000);
        };
        ASSERT_TRUE(wait_for(counted_whole)) << graph.csv().left(400).toStdString();
        // The store grows (a live capture): counted on from where the count was.
        append_frames(store, 500, 30000, new_length);
        graph.refresh();
        ASSERT_TRUE(wait_for(counted_whole)) << graph.csv().left(400).toStdString();
        EXPECT_GE(handed_over, 2);
    }
}

TEST_F(IoGraphWindowTest, LogScaleLiftsTheSmallValues) {
    // 30 packets in the first second, 1000 in the next: in a linear scale
    // the first is near the bottom, in a log scale a quarter of the way up.
    IoGraphView view;
    view.set_series({{QStringLiteral("g"), QColor(0xff0000), {{30, 0}, {1000, 0}}}}, 0, 1'000'000);
    const auto height_of_first = [&](bool log_scale) {
        view.set_log_scale(log_scale);
        QImage image(400, 300, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            view.draw(painter, image.rect());
        }
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(100, y) == QColor(0xff0000)) return image.height() - y;
        return -1;
    };
    const int linear = height_of_first(false), log = height_of_first(true);
    ASSERT_GT(linear, 0);
    EXPECT_GT(log - linear, 40) << "linear " << linear << ", log " << log;
}

}  // namespace
}  // namespace kestrune::test
