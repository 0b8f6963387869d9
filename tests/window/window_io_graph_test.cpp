// The I/O Graph window over the main window's store: it takes the theme
// when Dark Mode is switched while it is open, its CSV holds what tshark's
// io,stat prints for the same file, interval and filters, a bad filter says
// why, and the log scale lifts the small values.
#include "statistics/gui/io_graph_view.h"
#include "statistics/gui/io_graph_window.h"
#include "statistics/gui/statistics_windows.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>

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
