// View, Show Names from Captured DNS and nDPI's applications in the window:
// off, every view is as it was; on, the table, the list and the statistics'
// tables name the addresses the capture's own DNS answers named; the
// TCP/UDP conversations carry their application, and so does the viewer's
// Frame section (only the viewer's: the copied dump stays the dump).
#include "statistics/gui/statistics_models.h"
#include "statistics/gui/statistics_windows.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/insight/dns_frames.h"
#include "tests/window/window_fixture.h"
#include "window/insight_feed.h"
#include "window/monitor_window_test_access.h"
#include "window/packet_views.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>

namespace kestrune::test {
namespace {

constexpr quint32 kLinkRaw = 101;

class InsightWindowTest : public WindowTest {
protected:
    // A DNS answer naming 198.51.100.80 "www.example.com" (asked for by an
    // alias) and 198.51.100.81 with a terminal escape in its name, then a
    // TCP SYN from the asker to each.
    QString named_capture() {
        const QByteArray www = name({"www", "example", "com"}), cdn = name({"cdn", "example", "net"});
        const QByteArray answer = udp_frame(
            response(www, {record(www, 5, cdn), record(cdn, 1, a("198.51.100.80")),
                           record(name({"x\x1b]0;owned\x07"}), 1, a("198.51.100.81"))}));
        const QByteArray capture = classic_pcap({{answer},
                                                 {tcp_syn("192.0.2.1", "198.51.100.80", 443)},
                                                 {tcp_syn("192.0.2.1", "198.51.100.81", 80)}},
                                                kLinkRaw);
        const QString path = _dir.filePath(QStringLiteral("named.pcap"));
        EXPECT_TRUE(write_file(path, capture));
        return path;
    }
    void open_and_wait(const QString& path) {
        window->open_capture_file(path);
        ASSERT_TRUE(wait_for([&] { return event_messages().join(' ').contains("Opened"); }));
        // Nothing shows names or applications yet: nothing is taken.
        EXPECT_EQ(parts().insight()->shown.taken, 0);
    }
    // The feed takes the file in on its worker once a view of it opens.
    void wait_for_insight() {
        ASSERT_TRUE(wait_for([&] { return parts().insight()->shown.taken == parts().store().size(); }));
    }
    static QStringList headers(const QAbstractItemModel* model) {
        QStringList out;
        for (int c = 0; c < model->columnCount(); ++c) out << model->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    QTemporaryDir _dir;
};

TEST_F(InsightWindowTest, NamesShowOnlyWhileTheToggleIsOnAndOutsideTextStaysEscaped) {
    QAction* toggle = parts().insight()->show_names_action;
    ASSERT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(toggle->text(), "Show Names from Captured DNS");
    open_and_wait(named_capture());
    parts().statistics_windows()->show_conversations();
    parts().statistics_windows()->show_endpoints();
    StatisticsWindows& stats = *parts().statistics_windows();
    wait_for_insight();
    ASSERT_TRUE(wait_for([&] { return stats.address_pairs_model->rowCount() == 3; }));
    const QStringList address_headers = headers(stats.address_pairs_model);
    const QStringList endpoint_headers = headers(stats.endpoints_model);
    EXPECT_FALSE(address_headers.contains("Name A"));
    EXPECT_EQ(parts().table()->text(1, 3), "198.51.100.80");
    const QString list_off = parts().packet_list()->text(1);
    EXPECT_TRUE(list_off.endsWith("192.0.2.1 → 198.51.100.80  (40 bytes)")) << list_off.toStdString();

    toggle->trigger();
    EXPECT_EQ(parts().table()->text(1, 3), "www.example.com");
    EXPECT_EQ(parts().table()->text(1, 2), "192.0.2.1");  // never named: stays an address
    EXPECT_EQ(parts().table()->text(2, 3), "x\\x1b]0;owned\\x07");
    EXPECT_EQ(parts().packet_list()->text(1), QString(list_off).replace("198.51.100.80", "www.example.com"));
    EXPECT_EQ(headers(stats.address_pairs_model), (address_headers + QStringList{"Name A", "Name B"}));
    EXPECT_EQ(headers(stats.endpoints_model), (endpoint_headers + QStringList{"Name"}));
    EXPECT_FALSE(headers(stats.ethernet_pairs_model).contains("Name A"));  // hardware addresses get none
    const QString csv = stats.address_pairs_model->csv();
    EXPECT_TRUE(csv.contains(",,www.example.com\r\n")) << csv.toStdString();

    toggle->trigger();
    EXPECT_EQ(parts().table()->text(1, 3), "198.51.100.80");
    EXPECT_EQ(parts().packet_list()->text(1), list_off);
    EXPECT_EQ(headers(stats.address_pairs_model), address_headers);
    EXPECT_EQ(headers(stats.endpoints_model), endpoint_headers);
}

TEST_F(InsightWindowTest, AFullTableOfNamesIsToldOnceAndKeepsItsFirstAddresses) {
    // 400 answers of 255 addresses each (198.18.0.0/15, named only, never
    // sent to): 102,000 addresses, past the table's 100,000.
    std::vector<FileFrame> frames;
    const QByteArray host = name({"h", "test"});
    for (int frame = 0; frame < 400; ++frame) {
        std::vector<QByteArray> answers;
        for (int i = 0; i < 255; ++i) {
            const int n = frame * 255 + i;
            answers.push_back(
                record(host, 1, QByteArray("\xc6", 1) + char(0x12 + (n >> 16)) + char(n >> 8) + char(n)));
        }
        frames.push_back({udp_frame(response(host, answers))});
    }
    const QString path = _dir.filePath(QStringLiteral("many.pcap"));
    ASSERT_TRUE(write_file(path, classic_pcap(frames, kLinkRaw)));
    open_and_wait(path);
    parts().insight()->show_names_action->trigger();
    wait_for_insight();
    const InsightResults& shown = parts().insight()->shown;
    EXPECT_EQ(shown.names.size(), 100000);
    EXPECT_EQ(shown.names.left_out(), 2000);
    EXPECT_EQ(shown.names.name_of("198.18.0.0"), "h.test");
    EXPECT_EQ(shown.names.name_of("198.19.134.160"), "");  // address 100,000: the first left out
    EXPECT_EQ(event_messages().filter("Names from captured DNS").size(), 1)
        << event_messages().join('\n').toStdString();
    EXPECT_TRUE(event_messages().contains(
        "⚠ Names from captured DNS: the table is full at 100000 addresses; addresses named after that show "
        "without a name"));
}

TEST_F(InsightWindowTest, ConversationsAndTheViewerTellTheApplicationTheCopiedDumpDoesNot) {
    open_and_wait(source_path(QStringLiteral("tests/golden/captures/dns_udp_2.pcap")));
    StatisticsWindows& stats = *parts().statistics_windows();
    stats.show_conversations();
    ASSERT_TRUE(wait_for([&] { return stats.port_pairs_model->rowCount() == 1; }));
    // nDPI decides the conversation at the file's end at the latest.
    ASSERT_TRUE(wait_for([&] { return headers(stats.port_pairs_model).contains("Application"); }));
    const QStringList columns = headers(stats.port_pairs_model);
    EXPECT_EQ(stats.port_pairs_model->data(
                  stats.port_pairs_model->index(0, int(columns.indexOf("Application"))), Qt::DisplayRole),
              "DNS");
    EXPECT_FALSE(headers(stats.address_pairs_model).contains("Application"));

    // The first packet, shown since it came, gets its line when the answer comes.
    parts().packet_list()->setCurrentRow(0);
    ASSERT_TRUE(wait_for([&] { return parts().layers_view()->toPlainText().contains("Application"); }));
    const QStringList shown = lines_of(parts().layers_view()->toPlainText());
    const QStringList dump = lines_of(parts().payloads().at(0).layers_text());
    // The line closes the Frame section; nothing else of the dump changes.
    const qsizetype at = shown.indexOf("    Application: DNS (nDPI)");
    ASSERT_GT(at, 0) << parts().layers_view()->toPlainText().toStdString();
    EXPECT_EQ(shown[0], "Frame");
    EXPECT_FALSE(shown[at + 1].startsWith(' '));
    QStringList without = shown;
    without.removeAt(at);
    EXPECT_EQ(without, dump);
    click(parts().btn_copy_layers());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), parts().payloads().at(0).layers_text());
}

TEST_F(InsightWindowTest, ProtocolHierarchyHasATabOfApplications) {
    open_and_wait(source_path(QStringLiteral("tests/golden/captures/dns_udp_2.pcap")));
    StatisticsWindows& stats = *parts().statistics_windows();
    stats.show_protocol_hierarchy();
    ASSERT_TRUE(wait_for([&] { return stats.application_tree->topLevelItemCount() == 1; }));
    QStringList row;
    for (int c = 0; c < stats.application_tree->columnCount(); ++c)
        row << stats.application_tree->topLevelItem(0)->text(c);
    // Both frames of the one conversation: the query and its answer.
    const qint64 bytes = stats.statistics.hierarchy().nodes()[0].bytes;
    EXPECT_EQ(row, (QStringList{"DNS", "1", "100.00", "2", "100.00", QString::number(bytes)}));
    EXPECT_EQ(stats.protocol_tree->topLevelItemCount(), 1);  // the layers' tab as it was
}

}  // namespace
}  // namespace kestrune::test
