// Cost of taking packets into the window, and the memory they hold.
//
//   gui_intake_bench               every scenario, each in a process of its own;
//                                  the last two again with the colour emoji font hidden
//   gui_intake_bench --paired log|table|packets [--frame BYTES] [--large N] [--rounds R] [--path P]
//   gui_intake_bench --front log|table|packets [--frame BYTES] [--held N,N,...] [--repeat R] [--batch N]
//                    [--path P]
//   gui_intake_bench --memory BYTES [--count N] [--chunk N]
//   gui_intake_bench --memory-file FILE [--copies K]   the file opened K times
//   gui_intake_bench --log-memory entries|text [--count N]
//   gui_intake_bench --statistics [--count N] [--rounds R] [--held N] [--scan] [--processes]
//
// Packets are Ethernet/IPv4/TCP frames decoded as the capture worker decodes
// them, emitted as fast as possible on a thread of their own; they reach
// the window as the capture worker's do, through the worker handover (many
// packets a queued call), or with --path queued through one queued signal
// per packet, as they did before it; the figure is the GUI thread's time per
// packet for a batch taken in once the window already holds N packets.
// --paired (what the full run uses) gives batches in turn to a window that
// holds 1,000 and one that holds 100,000 (1,000,000 with --large), and the
// ratio of their costs. With
// --front, R batches of 2,000 packets (--batch N) follow one another at each
// point: a window of up to 100,000 packets is brought back to its point
// before each, a larger one holds N more each time. A batch of 40,000 is
// what a link of 100,000 packets/s brings in 0.4 s: its display ticks show
// it as they would show such a link's, about 4,000 packets each, where a
// batch of 2,000 is shown by a tick of its own at its end. The fastest and the median are shown: on a shared
// machine the fastest is the figure least disturbed by other work.
// --log-memory gives the blocks of N packets, 2,000 a tick, to the detailed
// log alone: to its view over entries, or ("text") to a read-only
// QPlainTextEdit as the log was, for the memory the log itself holds.
// --statistics takes N packets in (a few seconds of a busy link, so that the
// statistics' once-a-second refresh runs in it) into a window holding
// --held packets, with the Statistics menu's four windows closed, then N
// with them open, R times in turn, and gives the cost per packet of each,
// their ratio, and the longest the GUI thread went without answering;
// --scan gives every packet a source address of its own.
// With --processes the packets are also watched for their process as a
// live capture of this host is, on the producing thread, the frames' source
// addresses taken for this host's: every source endpoint is asked for,
// anew in each round, and the Conversations window shows its Process column.
#include "bench/support/bench_frames.h"
#include "bench/support/stall_watch.h"
#include "capture/packet_backlog.h"
#include "capture/packet_sniffer.h"
#include "detailed_log/gui/detailed_log_view.h"
#include "socket_owners/local_socket_watch.h"
#include "statistics/gui/conversation_owners.h"
#include "statistics/gui/io_graph_window.h"
#include "statistics/gui/statistics_models.h"
#include "statistics/gui/statistics_windows.h"
#include "window/monitor_window_test_access.h"
#include "window/worker_handover.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>

namespace {

using kestrune::MonitorWindow;
using kestrune::PacketEvent;

constexpr int kBatch = 2000;
// With --front, a window meant to hold at most this many packets is cleared
// and filled again before each batch; a larger one grows by its batches.
constexpr int kRefilledUpTo = 100000;

// Whether every frame has a source address of its own (10.0.0.0/8 from its
// number), as in a scan, rather than one of 250.
bool g_distinct_sources = false;

// An Ethernet, IPv4 and TCP frame of `frame_bytes` bytes (at least 54), a
// different source address and port from frame to frame.
QByteArray tcp_frame(int seq, int frame_bytes) {
    QByteArray frame(std::max(frame_bytes, 54), '\0');
    auto* b = reinterpret_cast<unsigned char*>(frame.data());
    const unsigned char macs[12] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1};
    std::copy(std::begin(macs), std::end(macs), b);
    b[12] = 0x08;  // IPv4
    unsigned char* ip = b + 14;
    const int ip_length = int(frame.size()) - 14;
    const unsigned char ip_header[20] = {0x45, 0, quint8(ip_length >> 8), quint8(ip_length), quint8(seq >> 8), quint8(seq),
                                         0x40, 0, 64, 6, 0, 0, 198, 51, 100, quint8(seq % 250 + 1), 203, 0, 113, 9};
    std::copy(std::begin(ip_header), std::end(ip_header), ip);
    if (g_distinct_sources) {
        ip[12] = 10;
        ip[13] = quint8(seq >> 16);
        ip[14] = quint8(seq >> 8);
        ip[15] = quint8(seq);
    }
    quint32 sum = 0;
    for (int i = 0; i < 20; i += 2) sum += quint32(ip[i] << 8 | ip[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    ip[10] = quint8(~sum >> 8);
    ip[11] = quint8(~sum);
    unsigned char* tcp = ip + 20;
    const int port = 1024 + seq % 60000;
    const unsigned char tcp_header[20] = {quint8(port >> 8), quint8(port), 0x01, 0xBB, quint8(seq >> 24), quint8(seq >> 16),
                                          quint8(seq >> 8), quint8(seq), 0, 0, 0, 1, 0x50, 0x18, 0x01, 0xF6};
    std::copy(std::begin(tcp_header), std::end(tcp_header), tcp);
    for (qsizetype i = 54; i < frame.size(); ++i) b[i] = quint8(i * 7 + seq);
    return frame;
}

// The event the capture worker makes of such a frame, by the same decoding.
PacketEvent make_event(int seq, int frame_bytes) {
    return kestrune::bench::decoded_event(tcp_frame(seq, frame_bytes), seq);
}

// Emits packets on its own thread; the window takes them in on the GUI
// thread. Each goes as the capture worker's go: counted into the backlog
// (which keeps its bytes and texts, so that they are freed here), and not
// made while the backlog is full.
class Producer : public QObject {
    Q_OBJECT
public:
    explicit Producer(int frame_bytes) : frame_bytes_(frame_bytes) {}
    const std::shared_ptr<kestrune::PacketBacklog> backlog = std::make_shared<kestrune::PacketBacklog>();
signals:
    void packet(const kestrune::PacketEvent& event);
public slots:
    void produce(int first, int count) {
        for (int i = 0; i < count; ++i) {
            backlog->wait_for_room([] { return false; });
            const PacketEvent event = make_event(first + i, frame_bytes_);
            backlog->add(event);
            emit packet(event);
        }
    }

private:
    int frame_bytes_;
};

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// How packets reach the window: "handover" (the capture worker's road) or
// "queued" (one queued signal per packet).
QString g_path = QStringLiteral("handover");

class Harness {
public:
    explicit Harness(int frame_bytes) : producer_(frame_bytes) {
        kestrune::register_packet_metatypes();
        producer_.moveToThread(&thread_);
        if (g_path == QLatin1String("queued")) {
            QObject::connect(
                &producer_, &Producer::packet, &window,
                [this, backlog = producer_.backlog](const PacketEvent& event) {
                    test_access(window).on_packet(event);
                    backlog->taken(event);
                },
                Qt::QueuedConnection);
        } else {
            auto handover = kestrune::WorkerHandover::create(
                &window,
                [this, backlog = producer_.backlog](const PacketEvent& event) {
                    test_access(window).on_packet(event);
                    backlog->taken(event);
                },
                [](const QString&) {});
            QObject::connect(&producer_, &Producer::packet, &window,
                             [handover](const PacketEvent& event) { handover->put(event); }, Qt::DirectConnection);
        }
        thread_.start();
        window.show();
        QCoreApplication::processEvents();
    }
    ~Harness() {
        thread_.quit();
        thread_.wait();
    }
    // Each packet is also seen by `watch`, on the producing thread, before
    // it is handed to the window.
    void watch_packets(std::shared_ptr<kestrune::LocalSocketWatch> watch) {
        QObject::connect(&producer_, &Producer::packet, &producer_,
                         [watch](const PacketEvent& event) { watch->see(event); }, Qt::DirectConnection);
    }
    // Delivers `count` more packets and returns the time until the window
    // holds them: wall-clock seconds, and the GUI thread's own CPU seconds,
    // which other work on a shared machine disturbs far less.
    struct Took {
        double wall = 0;
        double cpu = 0;
    };
    Took deliver(int count) {
        const qsizetype target = test_access(window).captured().size() + count;
        QElapsedTimer timer;
        timer.start();
        const double cpu_start = thread_cpu_seconds();
        QMetaObject::invokeMethod(&producer_, "produce", Qt::QueuedConnection, Q_ARG(int, int(sent_)),
                                  Q_ARG(int, count));
        sent_ += count;
        while (test_access(window).captured().size() < target)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The views show the last packets at the next display tick; what
        // they owe is paid now instead of waiting for it, as a read would.
        test_access(window).flush_views();
        // Let layouts and repaints that the intake scheduled run as well.
        QCoreApplication::processEvents();
        return {timer.nsecsElapsed() / 1e9, thread_cpu_seconds() - cpu_start};
    }
    MonitorWindow window;

private:
    QThread thread_;
    Producer producer_;
    qint64 sent_ = 0;
};

// The tab each --front names: the log, the packet table, the packets tab.
int tab_of(const QString& front) {
    if (front == QLatin1String("table")) return 1;
    if (front == QLatin1String("packets")) return 2;
    return 0;
}

int run_speed(const QString& front, int frame_bytes, const QList<int>& held_points, int repeat, int batch) {
    std::printf("packets reach the window through: %s, %d packets a batch\n", qPrintable(g_path), batch);
    Harness harness(frame_bytes);
    test_access(harness.window).tabs()->setCurrentIndex(tab_of(front));
    test_access(harness.window).auto_switch() = false;  // keep the chosen tab in front
    double first_wall = 0, first_cpu = 0, last_wall = 0, last_cpu = 0;
    for (int held : held_points) {
        QList<double> wall, cpu;
        for (int i = 0; i < repeat; ++i) {
            // A small window is brought back to what it held before each
            // batch, or large batches would measure a window far larger.
            if (held <= kRefilledUpTo && test_access(harness.window).captured().size() > held) {
                harness.window.clear_log();
                malloc_trim(0);
            }
            const qsizetype missing = held - test_access(harness.window).captured().size();
            if (missing > 0) harness.deliver(int(missing));
            const Harness::Took took = harness.deliver(batch);
            wall << took.wall;
            cpu << took.cpu;
        }
        std::sort(wall.begin(), wall.end());
        std::sort(cpu.begin(), cpu.end());
        const double best = wall.first();
        std::printf("front=%-5s frame=%4d held=%6d  %8.1f us/packet  %8.0f packets/s  GUI thread CPU %6.1f us/packet",
                    qPrintable(front), frame_bytes, held, best * 1e6 / batch, batch / best,
                    cpu.first() * 1e6 / batch);
        if (repeat > 1)
            std::printf("  (medians of %d: %.1f and %.1f us/packet, %.0f packets/s)", repeat,
                        wall.at(wall.size() / 2) * 1e6 / batch, cpu.at(cpu.size() / 2) * 1e6 / batch,
                        batch / wall.at(wall.size() / 2));
        std::printf("\n");
        std::fflush(stdout);
        if (first_wall == 0) {
            first_wall = wall.first();
            first_cpu = cpu.first();
        }
        last_wall = wall.first();
        last_cpu = cpu.first();
    }
    if (held_points.size() > 1 && first_wall > 0 && first_cpu > 0)
        std::printf("front=%-5s cost per packet at held=%d over held=%d: %.2f (GUI thread CPU: %.2f)\n",
                    qPrintable(front), held_points.last(), held_points.first(), last_wall / first_wall,
                    last_cpu / first_cpu);
    return 0;
}

// The two ends of the growth, measured in turn: a window that holds about
// 1,000 packets (it is cleared and given 1,000 again before each of its
// batches) and one that holds 100,000 and more, one batch of 2,000 to each
// in every round. Both see the same spells of other work on a shared
// machine, which a run of batches at 1,000 followed much later by a run at
// 100,000 does not, so their ratio holds from run to run.
int run_paired(const QString& front, int frame_bytes, int small_held, int large_held, int rounds) {
    std::printf("packets reach the window through: %s\n", qPrintable(g_path));
    Harness small(frame_bytes), large(frame_bytes);
    for (Harness* harness : {&small, &large}) {
        test_access(harness->window).tabs()->setCurrentIndex(tab_of(front));
        test_access(harness->window).auto_switch() = false;  // keep the chosen tab in front
    }
    large.deliver(large_held);
    QList<double> small_wall, small_cpu, large_wall, large_cpu;
    for (int round = 0; round < rounds; ++round) {
        small.window.clear_log();
        // What the clearing freed goes back to the system, so that the small
        // window, like a new one, takes memory never touched before, as the
        // large one does.
        malloc_trim(0);
        small.deliver(small_held);
        const Harness::Took at_small = small.deliver(kBatch);
        small_wall << at_small.wall;
        small_cpu << at_small.cpu;
        const Harness::Took at_large = large.deliver(kBatch);
        large_wall << at_large.wall;
        large_cpu << at_large.cpu;
    }
    for (QList<double>* list : {&small_wall, &small_cpu, &large_wall, &large_cpu}) std::sort(list->begin(), list->end());
    const auto us = [](double seconds) { return seconds * 1e6 / kBatch; };
    const auto median = [](const QList<double>& list) { return list.at(list.size() / 2); };
    for (const auto& [held, wall, cpu] : {std::tuple{small_held, &small_wall, &small_cpu}, std::tuple{large_held, &large_wall, &large_cpu}})
        std::printf("front=%-5s frame=%4d held=%6d  %8.1f us/packet  %8.0f packets/s  GUI thread CPU %6.1f us/packet"
                    "  (medians of %d: %.1f and %.1f us/packet)\n",
                    qPrintable(front), frame_bytes, held, us(wall->first()), kBatch / wall->first(), us(cpu->first()),
                    rounds, us(median(*wall)), us(median(*cpu)));
    std::printf("front=%-5s cost per packet at held=%d over held=%d, batches taken in turn: fastest %.2f, median %.2f "
                "(GUI thread CPU: %.2f, %.2f)\n",
                qPrintable(front), large_held, small_held, large_wall.first() / small_wall.first(),
                median(large_wall) / median(small_wall), large_cpu.first() / small_cpu.first(),
                median(large_cpu) / median(small_cpu));
    std::fflush(stdout);
    return 0;
}

// Packets arrive `chunk` at a time, each chunk taken in before the next is
// sent: a capture worker stops reading while 30,000 events wait for the
// window, so the memory that waiting events borrow is used again and again
// instead of growing with the run. A chunk as large as the count measures
// one burst, the queue's peak included; the producer's backlog holds it to
// 30,000 waiting events, as the worker's holds a real one.
int run_memory(int frame_bytes, int count, int chunk) {
    Harness harness(frame_bytes);
    test_access(harness.window).auto_switch() = false;
    harness.deliver(100);  // warm up: fonts, glyph caches, first layouts
    const long before = kestrune::bench::resident_kib();
    for (int sent = 0; sent < count; sent += chunk) harness.deliver(std::min(chunk, count - sent));
    const long after = kestrune::bench::resident_kib();
    std::printf(
        "memory frame=%4d packets=%7d chunk=%6d  %6.2f KB resident per held packet (%ld -> %ld KiB),"
        " %.3f KB of it in the packet store\n",
        frame_bytes, count, chunk, double(after - before) * 1024.0 / 1000.0 / count, before, after,
        double(test_access(harness.window).store().memory_bytes()) / 1000.0 / count);
    harness.window.clear_log();
    QCoreApplication::processEvents();
    std::printf("memory frame=%4d packets=%7d after CLEAR: %.1f MB of the growth still resident\n", frame_bytes,
                count, double(kestrune::bench::resident_kib() - before) * 1024.0 / 1e6);
    return 0;
}

// The resident growth per held packet of a capture file opened `copies`
// times into the window, as `kestrune FILE FILE ...` opens it.
int run_memory_file(const QString& path, int copies) {
    MonitorWindow window;
    test_access(window).auto_switch() = false;
    window.show();
    QCoreApplication::processEvents();
    const long before = kestrune::bench::resident_kib();
    for (int i = 0; i < copies; ++i) {
        // One after another, each once the last has been read and closed.
        window.open_capture_file(path);
        QElapsedTimer waited;
        waited.start();
        while (test_access(window).sniffer() && !test_access(window).sniffer()->isFinished() &&
               waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (int settle = 0; settle < 10; ++settle) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    test_access(window).flush_views();
    QCoreApplication::processEvents();
    const long after = kestrune::bench::resident_kib();
    const qsizetype held = test_access(window).captured().size();
    std::printf(
        "memory file=%s copies=%d packets=%lld  %6.3f KB resident per held packet (%ld -> %ld KiB),"
        " %.3f KB of it in the packet store, %.2f GB of frame bytes spilled\n",
        qPrintable(QFileInfo(path).fileName()), copies, static_cast<long long>(held),
        double(after - before) * 1024.0 / 1000.0 / double(held), before, after,
        double(test_access(window).store().memory_bytes()) / 1000.0 / double(held),
        double(test_access(window).payloads().spilled_bytes()) / 1e9);
    return 0;
}

int run_log_memory(const QString& kind, int count) {
    // The rows are made first and are not counted: only what the log adds.
    MonitorWindow window;
    for (int i = 0; i < count; ++i) test_access(window).captured().append(make_event(i, 60).row());
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* view = new kestrune::DetailedLogView(
        [&window](qsizetype row) { return test_access(window).log_block(row); });
    auto* text = new QPlainTextEdit;
    text->setReadOnly(true);
    text->setUndoRedoEnabled(false);
    QWidget* shown = kind == QLatin1String("text") ? static_cast<QWidget*>(text) : static_cast<QWidget*>(view);
    layout->addWidget(shown);
    (shown == text ? static_cast<QWidget*>(view) : static_cast<QWidget*>(text))->hide();
    host.resize(1400, 700);
    host.show();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const long before = kestrune::bench::resident_kib();
    QElapsedTimer timer;
    timer.start();
    for (int from = 0; from < count; from += kBatch) {
        const int to = std::min(count, from + kBatch);
        if (shown == view) {
            view->append_packets(from, to);
        } else {
            QString blocks;
            for (int row = from; row < to; ++row) {
                if (!blocks.isEmpty()) blocks += u'\n';
                blocks += test_access(window).log_block(row);
            }
            text->appendPlainText(blocks);
            text->moveCursor(QTextCursor::End);
        }
        QCoreApplication::processEvents();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long after = kestrune::bench::resident_kib();
    std::printf("log alone (%s) packets=%7d  %7.3f KB resident per packet (%ld -> %ld KiB), %.2f us/packet\n",
                kind == QLatin1String("text") ? "QPlainTextEdit" : "entry view", count,
                double(after - before) * 1024.0 / 1000.0 / count, before, after, seconds * 1e6 / count);
    return 0;
}

// A fontconfig set-up that hides the colour emoji font: the log's and the
// tab titles' emoji then fall back to an empty box, which shows how much of a
// packet's cost is the drawing of its emoji.
QString write_config_without_colour_emoji(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("fonts.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        "  <selectfont><rejectfont><pattern><patelt name=\"family\"><string>Noto Color Emoji</string>"
        "</patelt></pattern></rejectfont></selectfont>\n</fontconfig>\n");
    return path;
}

void show_statistics_windows(kestrune::StatisticsWindows& windows, bool shown) {
    if (shown) {
        windows.show_protocol_hierarchy();
        windows.show_conversations();
        windows.show_endpoints();
        windows.show_io_graph();
        return;
    }
    for (QWidget* w :
         {windows.protocol_window, windows.conversations_window, windows.endpoints_window,
          static_cast<QWidget*>(windows.io_graph_window)})
        if (w) w->hide();
}

// Batches of `count` packets taken in by a window that holds `held` packets
// when each begins, in turn with the Statistics windows closed and open, so
// that both see the same spells of other work. Before each batch the window
// is cleared and given `held` packets again (with the windows open, counted
// before the batch begins). With `distinct` every packet has a source
// address of its own: a scan, whose tallies grow with every packet.
int run_statistics(int count, int rounds, int held, bool distinct, bool processes) {
    g_distinct_sources = distinct;
    Harness harness(60);
    test_access(harness.window).auto_switch() = false;
    kestrune::StatisticsWindows& windows = *test_access(harness.window).statistics_windows();
    // A worker that never runs stands for the live capture that shows the column.
    kestrune::PacketSniffer idle_capture;
    if (processes) {
        windows.owners->capture_started(idle_capture, true);
        QSet<QString> sources;
        for (int i = 1; i <= 250; ++i) sources << QStringLiteral("198.51.100.%1").arg(i);
        harness.watch_packets(windows.owners->start_watch(sources));
    }
    harness.deliver(kBatch);  // warm up: fonts, glyph caches, first layouts
    QList<double> wall[2], cpu[2], stall[2];
    StallWatch watch;
    for (int round = 0; round < rounds; ++round) {
        for (const bool open : {false, true}) {
            show_statistics_windows(windows, open);
            harness.window.clear_log();
            malloc_trim(0);
            if (held > 0) harness.deliver(held);
            if (open)
                while (!windows.statistics.caught_up(test_access(harness.window).store()))
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (processes) windows.owners->lookup->forget();
            watch.start();
            const Harness::Took took = harness.deliver(count);
            stall[open] << watch.stop_ms();
            wall[open] << took.wall;
            cpu[open] << took.cpu;
        }
    }
    for (QList<double>* list : {&wall[0], &wall[1], &cpu[0], &cpu[1], &stall[0], &stall[1]})
        std::sort(list->begin(), list->end());
    const auto us = [count](double seconds) { return seconds * 1e6 / count; };
    const auto median = [](const QList<double>& list) { return list.at(list.size() / 2); };
    std::printf("statistics %s, held=%d, %d rounds of %d packets:\n", distinct ? "scan" : "link", held, rounds,
                count);
    for (const bool open : {false, true})
        std::printf("  windows %-6s  fastest %.2f us/packet, median %.2f  (GUI thread CPU %.2f, %.2f)  longest "
                    "stall median %.1f ms, worst %.1f ms\n",
                    open ? "open" : "closed", us(wall[open].first()), us(median(wall[open])), us(cpu[open].first()),
                    us(median(cpu[open])), median(stall[open]), stall[open].last());
    std::printf("  open over closed: fastest %.3f, median %.3f (GUI thread CPU %.3f, %.3f)\n",
                wall[1].first() / wall[0].first(), median(wall[1]) / median(wall[0]),
                cpu[1].first() / cpu[0].first(), median(cpu[1]) / median(cpu[0]));
    std::printf("  statistics counted %lld of %lld packets held at the end\n",
                qlonglong(windows.statistics.counted()),
                qlonglong(test_access(harness.window).store().size()));
    if (processes) {
        qsizetype answered = 0;
        for (int i = 0; i < 60000; ++i)
            answered += windows.owners->lookup
                            ->result({QStringLiteral("198.51.100.%1").arg(i % 250 + 1), quint16(1024 + i),
                                      kestrune::SocketProtocol::Tcp})
                            .has_value();
        std::printf("  process lookup: %lld of the last round's 60000 source endpoints answered; column %s\n",
                    qlonglong(answered), windows.port_pairs_model->columnCount() == 18 ? "shown" : "absent");
    }
    std::fflush(stdout);
    return 0;
}

int run_all(const QString& self) {
    QTemporaryDir dir;
    const QString no_emoji = write_config_without_colour_emoji(dir);
    struct Scenario {
        QStringList arguments;
        bool hide_emoji_font;
    };
    const QList<Scenario> scenarios = {
        {{"--paired", "log", "--frame", "60"}, false},
        {{"--paired", "table", "--frame", "60"}, false},
        {{"--paired", "log", "--frame", "60", "--large", "1000000"}, false},
        {{"--paired", "table", "--frame", "60", "--large", "1000000"}, false},
        {{"--paired", "packets", "--frame", "60", "--large", "1000000", "--rounds", "5"}, false},
        {{"--paired", "log", "--frame", "60", "--large", "1000000", "--path", "queued"}, false},
        {{"--paired", "table", "--frame", "60", "--large", "1000000", "--path", "queued"}, false},
        {{"--memory", "60", "--count", "100000"}, false},
        {{"--memory", "1500", "--count", "100000"}, false},
        {{"--memory", "60", "--count", "1000000", "--chunk", "20000"}, false},
        {{"--log-memory", "text", "--count", "100000"}, false},
        {{"--log-memory", "entries", "--count", "100000"}, false},
        {{"--statistics", "--count", "600000", "--rounds", "5"}, false},
        {{"--statistics", "--count", "600000", "--rounds", "5", "--held", "1000000"}, false},
        {{"--statistics", "--count", "200000", "--rounds", "3", "--processes"}, false},
        {{"--front", "log", "--frame", "60", "--held", "1000,10000"}, true},
        {{"--front", "table", "--frame", "60", "--held", "1000,10000"}, true},
    };
    for (const Scenario& scenario : scenarios) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (scenario.hide_emoji_font) {
            if (no_emoji.isEmpty()) continue;
            environment.insert(QStringLiteral("FONTCONFIG_FILE"), no_emoji);
            std::printf("(colour emoji font hidden)\n");
            std::fflush(stdout);
        }
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(self, scenario.arguments);
        child.waitForFinished(-1);
        if (child.exitCode() != 0) return child.exitCode();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    g_path = option("--path", g_path);
    if (args.contains("--front")) {
        QList<int> held;
        for (const QString& n : option("--held", "1000,10000,100000").split(',')) held << n.toInt();
        return run_speed(option("--front", "log"), option("--frame", "60").toInt(), held,
                         std::max(1, option("--repeat", "1").toInt()),
                         std::max(1, option("--batch", "2000").toInt()));
    }
    if (args.contains("--paired"))
        return run_paired(option("--paired", "log"), option("--frame", "60").toInt(), 1000,
                          option("--large", "100000").toInt(), std::max(1, option("--rounds", "9").toInt()));
    if (args.contains("--statistics"))
        return run_statistics(option("--count", "200000").toInt(), std::max(1, option("--rounds", "3").toInt()),
                              option("--held", "1000").toInt(), args.contains("--scan"), args.contains("--processes"));
    if (args.contains("--memory-file"))
        return run_memory_file(option("--memory-file", ""), std::max(1, option("--copies", "1").toInt()));
    if (args.contains("--log-memory"))
        return run_log_memory(option("--log-memory", "entries"), option("--count", "100000").toInt());
    if (args.contains("--memory"))
        return run_memory(option("--memory", "1500").toInt(), option("--count", "100000").toInt(),
                          std::max(1, option("--chunk", "10000").toInt()));
    return run_all(QCoreApplication::applicationFilePath());
}

#include "gui_intake_bench.moc"
