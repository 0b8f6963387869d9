// The capture worker against a replay into a veth pair: run inside a network
// namespace on the interface a replay is sent to, it takes the worker's
// queued signals on another (the GUI) thread exactly as the window does,
// counting each event down in the worker's backlog once taken, and reports
// what was handed over, the kernel's counters and the worker's drop line.
//
//   replay_bench [--idle-ms MS] [--max-wait-ms MS] [--receive queued|direct]
//                [--buffer-mib N] [--immediate] [--receiver-rate N] [--latency]
//                [--helper]
//
// --helper captures as the window does, through the build's capture helper
// (kestrune-capture) and its stream; without it the worker captures with
// libpcap in this process, as the window did before the helper, the peer of
// the comparison. The helper's kernel counters come back as the drop line.
// --buffer-mib N sets the kernel buffer; --immediate turns libpcap's
// immediate mode on (the earlier setting, each frame in a slot of its own).
// --receiver-rate N slows the receiver to at most N events a second (it
// spins 1/N s on each), so that the backlog's bound engages.
// --receive direct counts on the worker's own thread instead (no hand-over).
// --latency: UDP frames whose payload is "KSTLAT <ns since the epoch>" (the
// sender's clock, the same machine) are timed from sending to receipt.
// It prints "ready DEVICE" once capture is active, and ends by itself when
// no frame has come for MS milliseconds after the first one (default 1000),
// or after --max-wait-ms without any frame (default 30000); then it asks the
// worker to stop, as STOP does, and times how long the worker takes to end.
#include "capture/helper_capture_source.h"
#include "capture/packet_sniffer.h"
#include "capture/pcap_capture_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace kestrune;

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 status_kib(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void spin_ns(qint64 ns) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
    while (std::chrono::steady_clock::now() < until) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int idle_ms = 1000;
    int max_wait_ms = 30000;
    Qt::ConnectionType receive = Qt::QueuedConnection;
    PcapCaptureOptions defaults;
    int buffer_size = defaults.buffer_size;
    bool immediate = defaults.immediate_mode;
    bool latency = false;
    bool through_helper = false;
    qint64 receiver_rate = 0;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--immediate")) immediate = true;
        if (args[i] == QLatin1String("--latency")) latency = true;
        if (args[i] == QLatin1String("--helper")) through_helper = true;
    }
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--buffer-mib")) buffer_size = args[i + 1].toInt() * 1024 * 1024;
        if (args[i] == QLatin1String("--idle-ms")) idle_ms = args[i + 1].toInt();
        if (args[i] == QLatin1String("--max-wait-ms")) max_wait_ms = args[i + 1].toInt();
        if (args[i] == QLatin1String("--receiver-rate")) receiver_rate = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--receive") && args[i + 1] == QLatin1String("direct"))
            receive = Qt::DirectConnection;
    }

    std::mutex counters_mutex;
    std::optional<PcapCounters> counters;
    QString device;
    std::atomic<qint64> rss_at_ready_kib{-1};
    const auto on_active = [&](const QString& name) {
        device = name;
        rss_at_ready_kib = status_kib("VmRSS");
        std::printf("ready %s\n", name.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    set_capture_source_factory([&]() -> std::unique_ptr<CaptureSource> {
        if (through_helper) {
            HelperCaptureOptions options;
            options.helper_path = QStringLiteral(KESTRUNE_CAPTURE_HELPER_PATH);
            options.buffer_kib = buffer_size / 1024;
            options.on_active = on_active;
            return std::make_unique<HelperCaptureSource>(std::move(options));
        }
        PcapCaptureOptions options;
        options.buffer_size = buffer_size;
        options.immediate_mode = immediate;
        options.on_active = on_active;
        options.on_counters = [&](const PcapCounters& c) {
            std::lock_guard lock(counters_mutex);
            counters = c;
        };
        return std::make_unique<PcapCaptureSource>(std::move(options));
    });

    PacketSniffer sniffer;
    const std::shared_ptr<PacketBacklog> backlog = sniffer.limit_backlog();
    QElapsedTimer clock;
    clock.start();
    // Written by the receiving thread, read by the watch timer: atomics, as
    // the receiver may be the worker's thread.
    std::atomic<qint64> packets{0}, errors{0}, bytes{0};
    std::atomic<qint64> first_ns{-1}, last_ns{-1};
    qint64 max_backlog_events = 0, max_backlog_bytes = 0;
    std::vector<double> latencies_ms;
    const qint64 spin = receiver_rate > 0 ? 1000000000 / receiver_rate : 0;
    auto arrived = [&] {
        last_ns = clock.nsecsElapsed();
        if (first_ns < 0) first_ns = last_ns.load();
    };
    QObject::connect(&sniffer, &PacketSniffer::packet, &app, [&](const PacketEvent& e) {
        if (latency && e.protocol == kestrune::PacketProtocol::UDP) {
            const qsizetype at = e.raw.indexOf("KSTLAT ");
            if (at >= 0) latencies_ms.push_back(double(wall_ns() - e.raw.mid(at + 7).toLongLong()) / 1e6);
        }
        max_backlog_events = std::max(max_backlog_events, backlog->events());
        max_backlog_bytes = std::max(max_backlog_bytes, backlog->bytes());
        if (spin) spin_ns(spin);
        ++packets;
        bytes += e.length;
        arrived();
        backlog->taken(e);
    }, receive);
    QStringList messages;
    QObject::connect(&sniffer, &PacketSniffer::error, &app, [&](const QString& message) {
        ++errors;
        if (receive == Qt::QueuedConnection) messages << message;
        arrived();
    }, receive);

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        const qint64 now_ms = clock.elapsed();
        const bool idle_after_traffic = first_ns >= 0 && now_ms - last_ns / 1000000 >= idle_ms;
        const bool nothing_came = first_ns < 0 && now_ms >= max_wait_ms;
        if (idle_after_traffic || nothing_came || sniffer.isFinished()) app.quit();
    });
    watch.start(50);

    sniffer.start();
    app.exec();
    QElapsedTimer stopping;
    stopping.start();
    sniffer.stop();
    const bool ended_in_time = sniffer.wait(500);
    const qint64 stop_ms = stopping.elapsed();
    sniffer.wait();
    const qint64 hwm_kib = status_kib("VmHWM");
    QCoreApplication::processEvents();  // the drop line, emitted as the run ended

    const qint64 delivered = packets + errors;
    const double seconds = delivered > 1 ? double(last_ns - first_ns) / 1e9 : 0.0;
    std::printf("interface: %s (%s, %s, %d MiB buffer)\n", device.toLocal8Bit().constData(),
                through_helper ? "through the capture helper" : "in this process",
                immediate ? "immediate mode" : "packed blocks", buffer_size / (1024 * 1024));
    if (receiver_rate > 0)
        std::printf("receiver slowed to %lld events per second\n", (long long)receiver_rate);
    std::printf("frames handed over: %lld (%lld bytes)\n", (long long)packets.load(), (long long)bytes.load());
    for (const QString& m : messages) std::printf("error signal: %s\n", m.toLocal8Bit().constData());
    {
        std::lock_guard lock(counters_mutex);
        if (counters)
            std::printf("kernel received: %llu, dropped: %llu, interface dropped: %llu\n",
                        (unsigned long long)counters->received, (unsigned long long)counters->dropped,
                        (unsigned long long)counters->interface_dropped);
        else if (through_helper)
            std::printf("kernel counters: in the helper (its drops come back as the drop line)\n");
        else
            std::printf("kernel counters: unavailable\n");
    }
    std::printf("backlog at most: %lld events, %.1f MiB (bound %lld events, %lld MiB)\n",
                (long long)max_backlog_events, double(max_backlog_bytes) / (1024 * 1024),
                (long long)backlog->bound().max_events,
                (long long)(backlog->bound().max_bytes / (1024 * 1024)));
    std::printf("resident memory: %.1f MiB at start, peak %.1f MiB, growth %.1f MiB\n",
                rss_at_ready_kib / 1024.0, hwm_kib / 1024.0, (hwm_kib - rss_at_ready_kib) / 1024.0);
    std::printf("handed over per second: %.0f (first to last frame %.3f s)\n",
                seconds > 0 ? double(delivered) / seconds : 0.0, seconds);
    if (!latencies_ms.empty()) {
        std::sort(latencies_ms.begin(), latencies_ms.end());
        std::printf("lone frame, send to receiver: %zu frames, median %.2f ms, max %.2f ms\n",
                    latencies_ms.size(), latencies_ms[latencies_ms.size() / 2], latencies_ms.back());
    }
    std::printf("stop on the idle link: worker ended after %lld ms%s\n", (long long)stop_ms,
                ended_in_time ? "" : " (beyond the window's 500 ms wait)");
    return 0;
}
