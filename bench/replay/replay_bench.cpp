// The capture worker alone, fed as fast as the wire allows: run inside a
// network namespace on the interface a replay is sent to, it counts what
// reaches the receiving (GUI) thread through the queued signals, exactly as
// the window receives it, and reports the rate and the kernel's counters.
//
//   replay_bench [--idle-ms MS] [--max-wait-ms MS] [--receive queued|direct]
//                [--buffer-mib N] [--packed]
//
// --buffer-mib N sets the kernel buffer, --packed turns immediate mode off.
// --receive direct counts on the worker's own thread instead (no hand-over),
// which shows how much of the cost is the decoding and how much the queue.
// It prints "ready DEVICE" once capture is active, and ends by itself when
// no frame has come for MS milliseconds after the first one (default 1000),
// or after --max-wait-ms without any frame (default 30000).
#include "capture/packet_sniffer.h"
#include "capture/pcap_capture_source.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <atomic>
#include <mutex>

using namespace kestrune;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int idle_ms = 1000;
    int max_wait_ms = 30000;
    Qt::ConnectionType receive = Qt::QueuedConnection;
    PcapCaptureOptions defaults;
    int buffer_size = defaults.buffer_size;
    bool immediate = true;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args[i] == QLatin1String("--packed")) immediate = false;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--buffer-mib")) buffer_size = args[i + 1].toInt() * 1024 * 1024;
        if (args[i] == QLatin1String("--idle-ms")) idle_ms = args[i + 1].toInt();
        if (args[i] == QLatin1String("--max-wait-ms")) max_wait_ms = args[i + 1].toInt();
        if (args[i] == QLatin1String("--receive") && args[i + 1] == QLatin1String("direct"))
            receive = Qt::DirectConnection;
    }

    std::mutex counters_mutex;
    std::optional<PcapCounters> counters;
    QString device;
    set_capture_source_factory([&] {
        PcapCaptureOptions options;
        options.buffer_size = buffer_size;
        options.immediate_mode = immediate;
        options.on_active = [&](const QString& name) {
            device = name;
            std::printf("ready %s\n", name.toLocal8Bit().constData());
            std::fflush(stdout);
        };
        options.on_counters = [&](const PcapCounters& c) {
            std::lock_guard lock(counters_mutex);
            counters = c;
        };
        return std::make_unique<PcapCaptureSource>(std::move(options));
    });

    PacketSniffer sniffer;
    QElapsedTimer clock;
    clock.start();
    // Written by the receiving thread, read by the watch timer: atomics, as
    // the receiver may be the worker's thread.
    std::atomic<qint64> packets{0}, errors{0}, bytes{0};
    std::atomic<qint64> first_ns{-1}, last_ns{-1};
    auto arrived = [&] {
        last_ns = clock.nsecsElapsed();
        if (first_ns < 0) first_ns = last_ns.load();
    };
    QObject::connect(&sniffer, &PacketSniffer::packet, &app, [&](const PacketEvent& e) {
        ++packets;
        bytes += e.length;
        arrived();
    }, receive);
    QString last_error;
    QObject::connect(&sniffer, &PacketSniffer::error, &app, [&](const QString& message) {
        ++errors;
        if (receive == Qt::QueuedConnection) last_error = message;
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
    sniffer.stop();
    sniffer.wait();
    QCoreApplication::processEvents();

    const qint64 delivered = packets + errors;
    const double seconds = delivered > 1 ? double(last_ns - first_ns) / 1e9 : 0.0;
    std::printf("interface: %s\n", device.toLocal8Bit().constData());
    std::printf("frames delivered: %lld (packet signals %lld, error signals %lld, %lld bytes)\n",
                (long long)delivered, (long long)packets.load(), (long long)errors.load(),
                (long long)bytes.load());
    if (!last_error.isEmpty()) std::printf("last error: %s\n", last_error.toLocal8Bit().constData());
    {
        std::lock_guard lock(counters_mutex);
        if (counters)
            std::printf("kernel received: %llu, dropped: %llu, interface dropped: %llu\n",
                        (unsigned long long)counters->received, (unsigned long long)counters->dropped,
                        (unsigned long long)counters->interface_dropped);
        else
            std::printf("kernel counters: unavailable\n");
    }
    std::printf("delivered frames per second: %.0f (first to last frame %.3f s)\n",
                seconds > 0 ? double(delivered) / seconds : 0.0, seconds);
    return 0;
}
