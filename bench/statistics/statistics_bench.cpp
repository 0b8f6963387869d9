// What the statistics cost at a million packets:
//   statistics_bench [--count N] [--graph-window-only]
// - counting: packets per second that TrafficStatistics counts from a store
//   of N decoded Ethernet/IPv4/TCP and UDP frames (each frame walked again
//   for the protocol hierarchy);
// - the I/O graph: its bins counted from the store, of every frame and of a
//   filter that reads the frames, and drawn into a 1200x500 picture, the
//   whole span and following the end, at 1 ms, 1 s and 10 s intervals
//   (fastest of 20 draws);
// - the I/O Graph window over the store: the time from its opening (which
//   counts "All packets") to the graph whole and drawn, and from a filter
//   that reads the frames, set while that count is under way, to its graph
//   whole; meanwhile the GUI thread's CPU time, the longest it went without
//   its event loop, and between two hand-overs drawn. Beside it
//   the same counts in 15 ms slices on the GUI thread, as the window counted
//   them before;
// - a scan: N endpoints in the Endpoints window's model and a table view on
//   it, the time the GUI thread is busy taking them in as rows, with a
//   refresh, and with a sort by bytes and by address.
#include "bench/support/bench_frames.h"
#include "bench/support/stall_watch.h"
#include "statistics/gui/io_graph_view.h"
#include "statistics/gui/io_graph_window.h"
#include "statistics/gui/statistics_models.h"
#include "statistics/io_graph_bins.h"
#include "statistics/traffic_statistics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <functional>

namespace {

using namespace kestrune;

// Frame `seq`: Ethernet, IPv4, then TCP or UDP (every fourth), 4,096 hosts.
QByteArray frame_bytes(int seq) {
    QByteArray frame(60, '\0');
    auto* b = reinterpret_cast<unsigned char*>(frame.data());
    b[0] = 2;
    b[6] = 2;
    b[12] = 0x08;
    unsigned char* ip = b + 14;
    const bool udp = seq % 4 == 0;
    const unsigned char header[20] = {0x45,        0,    0,  46, 0,
                                      0,           0x40, 0,  64, quint8(udp ? 17 : 6),
                                      0,           0,    10, 0,  quint8((seq >> 8) & 0x0F),
                                      quint8(seq), 10,   1,  0,  1};
    std::copy(std::begin(header), std::end(header), ip);
    unsigned char* l4 = ip + 20;
    l4[0] = quint8(seq >> 8);
    l4[1] = quint8(seq);
    l4[2] = 0x01;
    l4[3] = 0xBB;
    if (udp) {
        l4[5] = 26;
    } else {
        l4[12] = 0x50;
    }
    return frame;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

display_filter::DisplayFilter filter_of(const char* text) {
    return std::get<display_filter::DisplayFilter>(display_filter::DisplayFilter::compile(text));
}

constexpr const char* kReadingFilter = "tcp.port == 443";

// The window counts on its worker: from its opening to "All packets" whole
// and drawn, and then from a filter set while a count is under way to its
// graph whole.
void graph_window_on_worker(const PacketStore& store) {
    {
        // Fonts and glyph caches come with the first window shown, not with the count.
        const PacketStore empty;
        IoGraphWindow warm_up(empty, nullptr);
        warm_up.show();
        QCoreApplication::processEvents();
    }
    StallWatch stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    double cpu = thread_cpu_ms();
    IoGraphWindow window(store, nullptr);
    window.show();
    qint64 last_drawn = 0, longest_between = 0;
    QObject::connect(&window.counting(), &IoGraphCounting::counted, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest_between = std::max(longest_between, now - last_drawn);
        last_drawn = now;
    });
    const auto until_counted = [&] {
        while (window.counting().busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    };
    until_counted();
    const double whole_ms = clock.nsecsElapsed() / 1e6, whole_cpu = thread_cpu_ms() - cpu;
    // A filter set 200 ms into a count of another: that count is dropped.
    window.graphs->item(0, IoGraphWindow::kFilterColumn)->setText(QStringLiteral("tcp"));
    QElapsedTimer into;
    into.start();
    while (into.elapsed() < 200 && window.counting().busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    clock.restart();
    cpu = thread_cpu_ms();
    last_drawn = 0;
    window.graphs->item(0, IoGraphWindow::kFilterColumn)->setText(QLatin1String(kReadingFilter));
    until_counted();
    const double changed_ms = clock.nsecsElapsed() / 1e6, changed_cpu = thread_cpu_ms() - cpu;
    std::printf(
        "graph window, worker: %lld packets, \"All packets\" whole in %.0f ms (GUI thread %.0f ms); "
        "\"%s\" set during a count whole in %.0f ms (GUI thread %.0f ms); longest GUI tick gap "
        "%.1f ms, between hand-overs %.1f ms\n",
        qlonglong(store.size()), whole_ms, whole_cpu, kReadingFilter, changed_ms, changed_cpu,
        stalls.stop_ms(), longest_between / 1e6);
}

// The same counts in 15 ms slices on the GUI thread, each followed by a
// pass of its event loop and a draw, as the window counted them before.
void graph_window_in_slices(const PacketStore& store) {
    IoGraphView view;
    view.resize(900, 400);
    view.show();
    QCoreApplication::processEvents();
    StallWatch stalls;
    stalls.start();
    QElapsedTimer clock;
    double figures[2] = {}, cpu[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        clock.restart();
        const double cpu_before = thread_cpu_ms();
        IoGraphBins bins(filter_of(pass == 0 ? "" : kReadingFilter));
        while (!bins.caught_up(store)) {
            bins.take(store, std::chrono::milliseconds(15));
            view.set_series({{QStringLiteral("All packets"), QColor(0x1f77b4), bins.bins(1'000'000)}},
                            bins.first_time_us(),
                            std::max<std::int64_t>(1'000'000, bins.finest_interval_us()));
            QCoreApplication::processEvents();
        }
        figures[pass] = clock.nsecsElapsed() / 1e6;
        cpu[pass] = thread_cpu_ms() - cpu_before;
    }
    std::printf(
        "graph window, 15 ms slices on the GUI thread: \"All packets\" whole in %.0f ms (GUI thread "
        "%.0f ms); \"%s\" whole in %.0f ms (GUI thread %.0f ms); longest GUI tick gap %.1f ms\n",
        figures[0], cpu[0], kReadingFilter, figures[1], cpu[1], stalls.stop_ms());
}

// A million packets over 1,000 seconds.
PacketEvent event_of(int seq) { return bench::decoded_event(frame_bytes(seq), seq); }

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--count"));
    const int count = at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : 1'000'000;

    PacketStore store;
    for (int i = 0; i < count; ++i) store.append(event_of(i));
    graph_window_on_worker(store);
    graph_window_in_slices(store);
    if (args.contains(QStringLiteral("--graph-window-only"))) return 0;
    TrafficStatistics statistics;
    QElapsedTimer timer;
    timer.start();
    statistics.take(store);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf(
        "counting: %d packets in %.3f s, %.0f packets/s (%zu address pairs, %zu port pairs, %zu endpoints)\n",
        count, seconds, count / seconds, statistics.conversations().address_pairs().size(),
        statistics.conversations().port_pairs().size(), statistics.conversations().endpoints().size());

    // The I/O graph's bins of every frame and of a filter that reads the
    // frames' bytes, and their redraw at 1 ms, 1 s and 10 s.
    for (const char* text : {"", "tcp.port == 443"}) {
        IoGraphBins bins(std::get<display_filter::DisplayFilter>(display_filter::DisplayFilter::compile(text)));
        timer.restart();
        bins.take(store);
        const double binning = timer.nsecsElapsed() / 1e9;
        std::printf("graph bins, filter \"%s\": %d packets in %.3f s, %.0f packets/s\n", text, count, binning,
                    count / binning);
        if (*text) continue;
        IoGraphView graph;
        QImage picture(1200, 500, QImage::Format_RGB32);
        for (const std::int64_t interval : {std::int64_t(1'000), std::int64_t(1'000'000), std::int64_t(10'000'000)}) {
            for (const bool following : {false, true}) {
                graph.set_series({{QStringLiteral("All packets"), QColor(0x1f77b4), bins.bins(interval)}},
                                 bins.first_time_us(), std::max(interval, bins.finest_interval_us()));
                graph.set_following(following);
                double best = 1e9;
                for (int i = 0; i < 21; ++i) {
                    QPainter painter(&picture);
                    timer.restart();
                    graph.draw(painter, picture.rect());
                    best = std::min(best, timer.nsecsElapsed() / 1e6);
                }
                std::printf("redraw at %d packets, interval %9lld us, %-9s: %.2f ms\n", count, qlonglong(interval),
                            following ? "following" : "whole", best);
            }
        }
    }

    // A scan: one address probing N others. The tally's estimate of its
    // memory (what the memory bound counts) beside its resident growth.
    malloc_trim(0);
    const long resident_before = bench::resident_kib();
    ConversationTally scan;
    PacketRow probe;
    probe.protocol = PacketProtocol::TCP;
    const std::uint8_t source[4] = {198, 51, 100, 7};
    probe.src_ip = NetAddress::ipv4(source);
    probe.src_port = 40000;
    probe.dst_port = 443;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t destination[4] = {10, std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
        probe.dst_ip = NetAddress::ipv4(destination);
        probe.length = 60 + i % 7;
        scan.add(probe, i, i);
    }
    const long resident_after = bench::resident_kib();
    std::printf("scan of %d endpoints: the tally's estimate %.0f bytes an endpoint, resident growth %.0f\n",
                count, double(scan.memory_bytes()) / count, double(resident_after - resident_before) * 1024.0 / count);
    // In a table view on screen, as the Endpoints window shows it: the time
    // the GUI thread is busy with each step, its layout and paint included.
    EndpointModel model(scan.endpoints());
    QTableView view;
    view.setModel(&model);
    view.setSortingEnabled(true);
    view.sortByColumn(-1, Qt::AscendingOrder);
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.resize(1100, 460);
    view.show();
    QCoreApplication::processEvents();
    const auto busy_ms = [&](const std::function<void()>& step) {
        timer.restart();
        step();
        QCoreApplication::processEvents();
        return timer.nsecsElapsed() / 1e6;
    };
    const double rows_ms = busy_ms([&] { model.refresh(qsizetype(scan.endpoints().size())); });
    const double again_ms = busy_ms([&] { model.refresh(qsizetype(scan.endpoints().size())); });
    const double by_bytes_ms = busy_ms([&] { view.sortByColumn(2, Qt::DescendingOrder); });
    const double sorted_again_ms = busy_ms([&] { model.refresh(qsizetype(scan.endpoints().size())); });
    const double by_address_ms = busy_ms([&] { view.sortByColumn(0, Qt::AscendingOrder); });
    std::printf("scan of %d endpoints in a table view: rows in %.1f ms, a refresh %.1f ms; sorted by bytes "
                "%.0f ms (a refresh then %.1f ms), by address %.0f ms\n",
                model.rowCount(), rows_ms, again_ms, by_bytes_ms, sorted_again_ms, by_address_ms);
    return 0;
}
