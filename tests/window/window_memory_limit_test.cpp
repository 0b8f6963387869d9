// The bound on what the window holds: the packet that would pass it stops the
// run as STOP does, with one line that says so; nothing held is lost, and
// CLEAR lets capture go on.
#include "records/memory_limit.h"
#include "statistics/gui/io_graph_window.h"
#include "statistics/gui/statistics_models.h"
#include "statistics/gui/statistics_windows.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/support/cut_spill_file.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"
#include "window/worker_handover.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QtEndian>

#include <ostream>

namespace kestrune::test {
namespace {

QString layers_of(int, const QByteArray& bytes, qint64) { return QStringLiteral("layers of ") + bytes.toHex(); }

PacketEvent dumped_event(int seed) {
    PacketEvent event = tcp_event(seed);
    event.layers_text = layers_of(1, event.raw, event.length);
    event.layers_source = LayerDumpSource{layers_of, 1, event.length};
    return event;
}

PacketEvent plain_event(int seed) { return tcp_event(seed); }

class MemoryLimitTest : public WindowTest {
protected:
    // The "memory limit reached" lines of the log, each with its count.
    QList<qsizetype> limit_lines() const {
        static const QRegularExpression line(
            QStringLiteral("^⚠ memory limit reached: capture stopped after (\\d+) packets \\(limit (\\d+) MB\\)$"));
        QList<qsizetype> counts;
        for (const QString& message : event_messages())
            if (const auto match = line.match(message); match.hasMatch()) {
                counts << match.captured(1).toLongLong();
                EXPECT_EQ(match.captured(2).toULongLong(), parts().memory_limit() / kBytesPerMegabyte);
            }
        return counts;
    }
    // Starts a run and hands it `count` packets at once, as a burst that
    // arrives within one display tick. The first is taken in and shown
    // alone: the viewer reads it while its block is in memory, however
    // quickly the window takes the rest in, so that no spilled block is read
    // back (and held) but those a test reads.
    void run_burst(int count, int first_seed = 0, PacketEvent (*make)(int) = plain_event) {
        click(parts().btn_start());
        if (count <= 0) return;
        emit parts().sniffer()->packet(make(first_seed));
        ASSERT_TRUE(wait_for([&] { return parts().handover()->waiting() == 0; }));
        parts().flush_views();
        for (int i = 1; i < count; ++i) emit parts().sniffer()->packet(make(first_seed + i));
        // The window takes a burst in over several rounds of its event loop.
        ASSERT_TRUE(wait_for([&] { return parts().handover()->waiting() == 0; }));
    }
};

TEST_F(MemoryLimitTest, TheRunStopsAtTheLimitKeepingWhatItHolds) {
    parts().memory_limit() = 2 * kBytesPerMegabyte;
    run_burst(60000);
    const QList<qsizetype> lines = limit_lines();
    ASSERT_EQ(lines.size(), 1) << event_messages().join('\n').toStdString();
    const qsizetype held = parts().captured().size();
    EXPECT_EQ(lines.first(), held);
    EXPECT_GT(held, 1000);
    EXPECT_LT(held, 60000);
    EXPECT_LE(parts().store().memory_bytes(), parts().memory_limit());
    EXPECT_EQ(parts().payloads().size(), held);
    EXPECT_EQ(parts().packet_count(), held);
    // Stopped as STOP stops, and the later packets of the run were not taken in.
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
    EXPECT_TRUE(parts().btn_start()->isEnabled());
    EXPECT_FALSE(parts().btn_stop()->isEnabled());
    EXPECT_EQ(parts().captured().last(), tcp_event(int(held) - 1).row());
    // What is held is shown and exported whole.
    parts().flush_views();
    EXPECT_EQ(parts().table()->rowCount(), held);
    const auto report = parts().json_report();
    EXPECT_EQ(report["packet_count"], held);

    // START at once after the line: the first packet would pass the bound again.
    run_burst(10, 60000);
    EXPECT_EQ(limit_lines(), (QList<qsizetype>{held, 0}));
    EXPECT_EQ(parts().captured().size(), held);
    EXPECT_TRUE(parts().btn_start()->isEnabled());

    // CLEAR gives the room back: capture goes on.
    click(parts().btn_log_clear());
    EXPECT_EQ(parts().store().memory_bytes(), 0u);
    run_burst(100, 70000);
    EXPECT_EQ(parts().captured().size(), 100);
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_TRUE(limit_lines().isEmpty()) << "CLEAR emptied the log too";
}

// A bound smaller than the first packet: the run stops before it, and the
// window holds nothing and still works.
TEST_F(MemoryLimitTest, ABoundBelowOnePacketStopsBeforeTheFirst) {
    parts().memory_limit() = 1;
    run_burst(5000);
    EXPECT_EQ(limit_lines(), QList<qsizetype>{0});
    EXPECT_TRUE(parts().captured().isEmpty());
    EXPECT_EQ(parts().table()->rowCount(), 0);
    EXPECT_EQ(parts().lbl_packets_big()->text(), "0");
    EXPECT_EQ(parts().json_report()["packet_count"], 0);
}

// A scan: a UDP datagram to 198.51.100.1 from each of `count` sources of
// 10.0.0.0/8, each a conversation and an endpoint of its own.
std::vector<FileFrame> scan_frames(int count) {
    std::vector<FileFrame> frames;
    for (int i = 0; i < count; ++i) {
        QByteArray frame = QByteArray::fromHex("0200000000010200000000020800"              // Ethernet
                                               "4500001c0000000040110000" "0a000000c6336401"  // IPv4
                                               "9c4000350008" "0000");                      // UDP
        qToBigEndian<quint32>(quint32(0x0A000000 | i), frame.data() + 26);
        frames.push_back({frame, 1700000000u + quint32(i / 1000), quint32(i % 1000) * 1000});
    }
    return frames;
}

struct ScanCase {
    const char* name;
    bool statistics_open;
};
void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

class StatisticsMemoryBound : public MemoryLimitTest, public ::testing::WithParamInterface<ScanCase> {};

// The scan fits the bound as packets alone; with the Statistics windows open
// their tallies (a conversation and an endpoint a packet) would grow the
// process to several times the bound: they are held to it beside the store.
TEST_P(StatisticsMemoryBound, AScanOpenedWithTheStatisticsOpenStaysWithinTheBound) {
    constexpr int kSources = 20000;
    parts().memory_limit() = 8 * kBytesPerMegabyte;
    QTemporaryDir dir;
    const QString path = dir.filePath("scan.pcap");
    ASSERT_TRUE(write_file(path, classic_pcap(scan_frames(kSources))));
    StatisticsWindows& stats = *parts().statistics_windows();
    if (GetParam().statistics_open) {
        stats.show_conversations();
        stats.show_endpoints();
    }
    window->open_capture_file(path);
    ASSERT_TRUE(wait_for([&] { return event_messages().join('\n').contains("Opened " + path); }, 180000));
    if (!GetParam().statistics_open) {
        EXPECT_TRUE(limit_lines().isEmpty());
        EXPECT_EQ(parts().captured().size(), kSources);
        return;
    }
    // The counting meets the bound on its worker, after the file or during it.
    ASSERT_TRUE(wait_for([&] { return !limit_lines().isEmpty(); }))
        << event_messages().join('\n').toStdString();
    QTest::qWait(300);
    EXPECT_EQ(limit_lines().size(), 1);
    const std::size_t store_bytes = parts().store().memory_bytes();
    EXPECT_LE(store_bytes + stats.memory_bytes_beside(store_bytes), parts().memory_limit());
    // What was counted is shown; the rest is not counted on later.
    const qsizetype counted = stats.statistics.counted();
    EXPECT_GT(counted, 0);
    EXPECT_LT(counted, parts().captured().size());
    QTest::qWait(1500);
    EXPECT_EQ(stats.statistics.counted(), counted);
    EXPECT_EQ(stats.endpoints_model->rowCount(), qsizetype(stats.statistics.conversations().endpoints().size()));

    // CLEAR gives all of it back, the worker's counts too.
    parts().btn_log_clear()->click();
    EXPECT_TRUE(wait_for([&] { return stats.memory_bytes_beside(0) < 64 * 1024; }));
}

INSTANTIATE_TEST_SUITE_P(Window, StatisticsMemoryBound,
                         ::testing::Values(ScanCase{"statistics_closed", false}, ScanCase{"statistics_open", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct GraphBoundCase {
    const char* name;
    std::size_t limit_mb;
    bool passes;
};
void PrintTo(const GraphBoundCase& c, std::ostream* out) { *out << c.name; }

class GraphMemoryBound : public MemoryLimitTest, public ::testing::WithParamInterface<GraphBoundCase> {};

// Frames a second apart for 260 s, a few kilobytes in the store: at 1 ms,
// the finest interval that span allows, the I/O graph keeps 260,000 bins
// (4 MiB), and as many again in each copy of them on its way to the window,
// shown and drawn. Within a bound that holds them, the graph is whole; past
// it, the count stops short, told as the tables' counts tell it.
TEST_P(GraphMemoryBound, TheGraphsBinsCountInTheBound) {
    constexpr int kFrames = 261;
    parts().memory_limit() = GetParam().limit_mb * kBytesPerMegabyte;
    std::vector<FileFrame> frames = scan_frames(kFrames);
    for (int i = 0; i < kFrames; ++i) frames[std::size_t(i)].seconds = 1700000000u + quint32(i);
    QTemporaryDir dir;
    const QString path = dir.filePath("slow.pcap");
    ASSERT_TRUE(write_file(path, classic_pcap(frames)));
    StatisticsWindows& stats = *parts().statistics_windows();
    stats.show_io_graph();
    IoGraphWindow& graph = *stats.io_graph_window;
    window->open_capture_file(path);
    ASSERT_TRUE(wait_for([&] { return event_messages().join('\n').contains("Opened " + path); }));
    ASSERT_EQ(parts().captured().size(), kFrames);
    // All packets, counted so far.
    const auto graphed = [&] {
        qsizetype frames_counted = 0;
        for (const QString& line : graph.csv().split("\r\n", Qt::SkipEmptyParts).mid(1))
            frames_counted += line.section(u',', 1, 1).toLongLong();
        return frames_counted;
    };
    // No count under way, and the graph whole or stopped at the bound.
    const auto settled = [&](qsizetype whole) {
        graph.refresh();
        return !graph.counting().busy() && (graph.counting().at_memory_limit() || graphed() == whole);
    };
    ASSERT_TRUE(wait_for([&] { return settled(kFrames); }));
    const std::size_t store_bytes = parts().store().memory_bytes();
    const std::size_t beside = stats.memory_bytes_beside(store_bytes);
    EXPECT_LE(store_bytes + beside, parts().memory_limit());
    if (!GetParam().passes) {
        EXPECT_EQ(graphed(), kFrames);
        EXPECT_TRUE(limit_lines().isEmpty());
        // The worker's bins, the copy shown and the one drawn.
        // The worker's bins and the copy shown (drawn at 1 s: a few hundred).
        EXPECT_GE(beside, 2 * 260'000 * sizeof(IoCount));
        return;
    }
    EXPECT_EQ(limit_lines(), QList<qsizetype>{kFrames});
    EXPECT_GT(graphed(), 0);
    EXPECT_LT(graphed(), kFrames);
    EXPECT_TRUE(graph.message->text().contains("Counting stopped at the memory limit"))
        << graph.message->text().toStdString();
    // Another graph switched on is not counted either: the bound stays.
    graph.graphs->item(2, IoGraphWindow::kNameColumn)->setCheckState(Qt::Checked);
    ASSERT_TRUE(wait_for([&] { return settled(kFrames); }));
    EXPECT_EQ(limit_lines().size(), 1);
    EXPECT_LE(parts().store().memory_bytes() + stats.memory_bytes_beside(parts().store().memory_bytes()),
              parts().memory_limit());

    // CLEAR gives the room back, and a new capture is graphed whole.
    parts().btn_log_clear()->click();
    EXPECT_TRUE(wait_for([&] { return stats.memory_bytes_beside(0) < 64 * 1024; }));
    EXPECT_FALSE(graph.message->text().contains("Counting stopped"));
    run_burst(10);
    ASSERT_TRUE(wait_for([&] { return settled(10) && graphed() == 10; }));
}

INSTANTIATE_TEST_SUITE_P(Window, GraphMemoryBound,
                         ::testing::Values(GraphBoundCase{"graph_fits", 64, false},
                                           GraphBoundCase{"graph_passes", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The spill file's troubles are said in the log, once each: blocks that stay
// in memory, and frames that cannot be read back, which the viewer, the copy
// and the reports then show as unreadable rather than as zeros.
TEST_F(MemoryLimitTest, SpillTroublesAreToldOnceAndUnreadableFramesSaySo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto spill_lines = [&] { return event_messages().filter(QRegularExpression("^⚠ spill file")); };
    // Frames whose dump is made of their bytes, as the worker's are: their
    // bytes lie in the blocks that spill. 60 bytes: a block every 17,000 or so.
    const auto burst = [&] {
        run_burst(40000, 0, dumped_event);
        parts().flush_views();
    };
    parts().payloads().set_spill_directory(dir.filePath("gone"));
    burst();
    EXPECT_EQ(spill_lines(), QStringList{"⚠ spill file: cannot write to " + dir.filePath("gone") +
                                         " (No such file or directory): frame bytes stay in memory"});
    for (int row : {0, 20000}) {
        parts().packet_list()->setCurrentRow(row);
        EXPECT_EQ(parts().hex_view()->toPlainText(), hex_dump(dumped_event(row).raw)) << row;
    }

    click(parts().btn_stop());
    click(parts().btn_log_clear());
    parts().payloads().set_spill_directory(dir.path());
    burst();
    EXPECT_TRUE(spill_lines().isEmpty()) << spill_lines().join('\n').toStdString();
    ASSERT_TRUE(cut_spill_file(dir.path()));
    for (int row : {1, 2, 39999}) {
        parts().packet_list()->setCurrentRow(row);
        const bool spilled = row < 39999;
        EXPECT_EQ(parts().hex_view()->toPlainText() == kUnreadableFrameText, spilled) << row;
        EXPECT_EQ(parts().layers_view()->toPlainText() == kUnreadableFrameText, spilled) << row;
    }
    parts().packet_list()->setCurrentRow(1);
    parts().copy_hex();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kUnreadableFrameText);
    qsizetype unreadable = 0;
    for (qsizetype i = 0; i < parts().payloads().size(); ++i)
        unreadable += parts().payloads().frame_at(i).unreadable;
    EXPECT_GT(unreadable, 30000);
    // The text report's hex preview of each, and nothing else, says so.
    EXPECT_EQ(parts().txt_report().count(kUnreadableFrameText), unreadable);
    EXPECT_EQ(spill_lines(),
              QStringList{"⚠ spill file: cannot read frames back (No data available): they show as unreadable"});
}

// What an export's snapshot keeps alive stays counted against the bound
// after CLEAR, and after the blocks it shares moved to the spill file, until
// the export lets go: the store and the snapshot never hold more than the
// bound together.
TEST_F(MemoryLimitTest, WhatAnExportHoldsCountsUntilItLetsGo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString& spill_directory : {QString(), dir.path()}) {
        SCOPED_TRACE(spill_directory.toStdString());
        click(parts().btn_log_clear());
        parts().payloads().set_spill_directory(spill_directory);
        parts().memory_limit() = 4 * kBytesPerMegabyte;
        run_burst(200000, 0, dumped_event);
        const qsizetype first = parts().captured().size();
        ASSERT_EQ(limit_lines(), QList<qsizetype>{first});
        // The copies File > Export takes and reads on its worker.
        std::optional<PacketRowList> rows(parts().captured());
        std::optional<PacketPayloadList> payloads(parts().payloads());
        click(parts().btn_log_clear());
        run_burst(200000, 0, dumped_event);
        const qsizetype beside_the_export = parts().captured().size();
        EXPECT_LT(beside_the_export, first / 4);
        EXPECT_LE(parts().store().memory_bytes(), parts().memory_limit());
        // The export ends: its room comes back.
        rows.reset();
        payloads.reset();
        click(parts().btn_log_clear());
        run_burst(200000, 0, dumped_event);
        EXPECT_GT(parts().captured().size(), first * 9 / 10);
        EXPECT_LE(parts().captured().size(), first);
    }
}

}  // namespace
}  // namespace kestrune::test
