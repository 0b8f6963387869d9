// The Statistics menu's windows over the window's own store: they follow
// the intake, a pick of a conversation becomes the table's and the list's
// pick, CLEAR empties them, a file read shows at once, and a scan of many
// endpoints is a model's rows.
#include "statistics/gui/io_graph_view.h"
#include "statistics/gui/statistics_models.h"
#include "statistics/gui/statistics_windows.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

namespace kestrune::test {
namespace {

class StatisticsWindowTest : public WindowTest {
protected:
    StatisticsWindows& stats() { return *parts().statistics_windows(); }
    static void click_row(QTableView* view, int row) {
        const QModelIndex cell = view->model()->index(row, 0);
        view->scrollTo(cell);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    }
};

TEST_F(StatisticsWindowTest, ChoosingAConversationPicksItsFirstPacketAndFiltersNothing) {
    for (int i = 0; i < 6; ++i) take_in(tcp_event(i % 3));  // three port pairs, first packets 0, 1, 2
    stats().show_conversations();
    ASSERT_TRUE(wait_for([&] { return stats().port_pairs_model->rowCount() == 3; }));
    ASSERT_EQ(stats().address_pairs_model->rowCount(), 1);
    EXPECT_EQ(stats().address_pairs_model->data(stats().address_pairs_model->index(0, 2), Qt::DisplayRole),
              "6");

    // Sorted by Port A, descending: the last pair (first packet 2) on top.
    stats().port_pairs_view->sortByColumn(2, Qt::DescendingOrder);
    stats().conversation_tabs->setCurrentIndex(1);
    click_row(stats().port_pairs_view, 0);
    EXPECT_EQ(parts().table()->currentRow(), 2);
    EXPECT_EQ(parts().packet_list()->currentRow(), 2);
    EXPECT_EQ(parts().layers_view()->toPlainText(), "TCP packet 2");
    EXPECT_EQ(parts().table()->rowCount(), 6);
    EXPECT_FALSE(parts().filter_ip().has_value());

    // The CSV holds the rows in the order shown.
    const QStringList csv = stats().port_pairs_model->csv().split("\r\n");
    ASSERT_EQ(csv.size(), 5);  // header, three rows, nothing after the last line end
    EXPECT_TRUE(csv[0].startsWith("Protocol,Address A,Port A,Address B,Port B,Packets,Bytes,"));
    EXPECT_TRUE(csv[1].startsWith("TCP,198.51.100.7,40002,203.0.113.9,443,2,120,2,120,0,0,"))
        << csv[1].toStdString();
}

TEST_F(StatisticsWindowTest, WindowsFollowTheIntakeAndClearStartsThemAgain) {
    take_in(tcp_event(1, 100));
    stats().show_endpoints();
    stats().show_protocol_hierarchy();
    stats().show_io_graph();
    ASSERT_TRUE(wait_for([&] { return stats().endpoints_model->rowCount() == 2; }));
    for (int i = 0; i < 4; ++i) take_in(tcp_event(1, 100));
    // The next refresh, within a second, shows them.
    EXPECT_TRUE(wait_for(
        [&] {
        return stats().endpoints_model->data(stats().endpoints_model->index(0, 2), Qt::DisplayRole) == "500";
        },
        3000));
    EXPECT_EQ(stats().protocol_tree->topLevelItemCount(), 0);  // held-text dumps: no layers, only the root

    parts().btn_log_clear()->click();
    EXPECT_EQ(stats().endpoints_model->rowCount(), 0);
    take_in(tcp_event(2, 60));
    EXPECT_TRUE(wait_for([&] { return stats().endpoints_model->rowCount() == 2; }));
    EXPECT_EQ(stats().endpoints_model->data(stats().endpoints_model->index(0, 2), Qt::DisplayRole), "60");
}

TEST_F(StatisticsWindowTest, FileReadShowsAtOnceAndExportsWrite) {
    if (const std::string why = corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    stats().show_protocol_hierarchy();
    stats().show_io_graph();
    // Counted at once, not at the next refresh a second later: with the
    // refresh's timer stopped, only the end of the file can have it counted.
    const QList<QTimer*> refresh = stats().findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(refresh.size(), 1);
    refresh.first()->stop();
    window->open_capture_file(corpus_path(QStringLiteral("real/dhcp-rfc4388.pcap")));
    ASSERT_TRUE(wait_for([&] { return event_messages().join(' ').contains("Opened"); }));
    ASSERT_TRUE(wait_for([&] { return stats().statistics.counted() == parts().store().size(); }));
    ASSERT_FALSE(refresh.first()->isActive()) << "the count came with the timer, not with the file's end";
    ASSERT_EQ(stats().protocol_tree->topLevelItemCount(), 1);
    QTreeWidgetItem* ethernet = stats().protocol_tree->topLevelItem(0);
    EXPECT_EQ(ethernet->text(0), "Ethernet");
    EXPECT_EQ(ethernet->text(1), "100.00");
    EXPECT_EQ(ethernet->text(2), "54");

    const QString csv = protocol_hierarchy_csv(stats().statistics.hierarchy());
    EXPECT_TRUE(csv.startsWith("Protocol,Percent Packets,Packets,Percent Bytes,Bytes,End Packets,End Bytes\r\n"));
    EXPECT_TRUE(csv.contains("Ethernet > IPv4 > UDP,66.67,36,")) << csv.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(stats().save_graph(dir.filePath("graph.png"), false));
    ASSERT_TRUE(stats().save_graph(dir.filePath("graph.svg"), true));
    EXPECT_FALSE(QImage(dir.filePath("graph.png")).isNull());
    QFile svg(dir.filePath("graph.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
}

// A tunnelled capture: each TCP and UDP pair with the addresses of its own
// IP layer (the inner TCP between the inner hosts, the tunnel's UDP between
// its ends), and the Ethernet and TCP/UDP endpoint tabs beside them.
TEST_F(StatisticsWindowTest, TunnelledPairsKeepTheirOwnLayersAddresses) {
    if (const std::string why = corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    stats().show_conversations();
    stats().show_endpoints();
    window->open_capture_file(corpus_path(QStringLiteral("real/geneve.pcap")));
    ASSERT_TRUE(wait_for([&] { return stats().statistics.counted() == parts().store().size(); }));
    ASSERT_TRUE(wait_for([&] { return stats().port_pairs_model->rowCount() == 5; }));
    const QString ports = stats().port_pairs_model->csv();
    EXPECT_TRUE(ports.contains("\r\nTCP,30.0.0.2,51225,30.0.0.1,22,33,8368,17,3809,16,4559,")) << ports.toStdString();
    EXPECT_TRUE(ports.contains("\r\nUDP,20.0.0.2,43443,20.0.0.1,6081,17,3809,17,3809,0,0,")) << ports.toStdString();
    EXPECT_FALSE(ports.contains("TCP,20.0.0.")) << ports.toStdString();
    EXPECT_EQ(stats().ethernet_pairs_model->rowCount(), 2);
    EXPECT_TRUE(stats().ethernet_pairs_model->csv().contains("\r\nb6:9e:d2:49:51:48,fe:71:d8:83:72:4f,39,9280,"));
    EXPECT_EQ(stats().ethernet_endpoints_model->rowCount(), 4);
    const QString port_endpoints = stats().port_endpoints_model->csv();
    EXPECT_TRUE(port_endpoints.startsWith("Protocol,Address,Port,Packets,Bytes,Tx Packets,"));
    EXPECT_TRUE(port_endpoints.contains("\r\nTCP,30.0.0.1,22,33,8368,16,4559,17,3809,"))
        << port_endpoints.toStdString();
}

TEST_F(StatisticsWindowTest, ScanOfManyEndpointsIsAModelAndSorts) {
    // 20,000 addresses, each sent one packet from one scanner. The count
    // runs at idle priority, so on a machine busy with other builds its time
    // grows many times over with the store; how fast a larger scan is shown
    // is the benchmarks' to measure.
    constexpr int kTargets = 20'000;
    PacketEvent probe = tcp_event(0, 60);
    probe.raw.clear();
    probe.layers_text.clear();
    for (int i = 0; i < kTargets; ++i) {
        const std::uint8_t target[4] = {10, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
        probe.dst_ip = NetAddress::ipv4(target);
        probe.length = 60 + i % 7;
        parts().store().append(probe);
    }
    stats().show_endpoints();
    EndpointModel* model = stats().endpoints_model;
    // Counted on the worker, the window's events going on meanwhile.
    ASSERT_TRUE(wait_for([&] { return model->rowCount() == kTargets + 1; }));
    EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole), QString::number(kTargets));
    stats().endpoints_view->sortByColumn(2, Qt::DescendingOrder);  // bytes
    EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole), "198.51.100.7");
    EXPECT_EQ(model->data(model->index(1, 2), Qt::DisplayRole), "66");
    EXPECT_EQ(model->data(model->index(kTargets, 2), Qt::DisplayRole), "60");
}

}  // namespace
}  // namespace kestrune::test
