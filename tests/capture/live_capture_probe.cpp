// A capture worker on its own, for the live-capture test: started inside a
// network namespace, it captures on the default interface and reports on
// standard output, one JSON object per line:
//   {"ready": DEVICE}              the capture is active
//   {"frame": N, ...}              a packet signal (the record's fields)
//   {"error": MESSAGE}             an error signal
//   {"stopped": ENDED, "ms": T, "backlog_max": N}
//                                  after "stop": whether the thread ended
//                                  (within half the tests' bound of a wait,
//                                  taking in meanwhile), when it had ended
//                                  and everything it emitted was taken in,
//                                  and the most events seen waiting
//   {"finished": true}             the worker's thread ended by itself
// Commands on standard input: "stop" (as the window's STOP does, then quit)
// and "exit" (quit while the worker still captures, as at program end).
// Like the window, the probe counts each event down in the worker's backlog
// once it has taken it in.
//
//   live_capture_probe [--target ADDRESS] [--device NAME] [--buffer-kib N]
//                      [--bound EVENTS] [--receiver-rate N] [--count-only]
//                      [--filter EXPRESSION] [--helper PATH] [--in-process]
//
// The capture runs as the window's does, through the build's capture helper
// (--helper: another copy of it); --in-process captures in this process with
// libpcap instead, as the window did before the helper.
// --receiver-rate N makes the receiver take at most N events a second;
// --bound sets the backlog's bound in events; --count-only prints packets as
// {"frame": N, "protocol": P} alone.
#include "capture/packet_sniffer.h"
#include "capture/helper_capture_source.h"
#include "capture/pcap_capture_source.h"
#include "tests/support/test_support.h"
#include "tools/frame_records/packet_event_json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

using namespace kestrune;
using nlohmann::ordered_json;

namespace {

void emit_line(const ordered_json& object) {
    const std::string line = json_line(object) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::optional<QString> target;
    std::optional<QString> device;
    int buffer_kib = 0;
    qint64 receiver_rate = 0;
    bool count_only = false;
    bool in_process = false;
    std::optional<QString> filter;
    QString helper = QStringLiteral(KESTRUNE_CAPTURE_HELPER_PATH);
    BacklogBound bound;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == QLatin1String("--target")) target = next;
        if (args[i] == QLatin1String("--device")) device = next;
        if (args[i] == QLatin1String("--buffer-kib")) buffer_kib = next.toInt();
        if (args[i] == QLatin1String("--bound")) bound.max_events = next.toLongLong();
        if (args[i] == QLatin1String("--receiver-rate")) receiver_rate = next.toLongLong();
        if (args[i] == QLatin1String("--count-only")) count_only = true;
        if (args[i] == QLatin1String("--in-process")) in_process = true;
        if (args[i] == QLatin1String("--filter")) filter = next;
        if (args[i] == QLatin1String("--helper")) helper = next;
    }

    const auto on_active = [](const QString& device) { emit_line({{"ready", device.toStdString()}}); };
    set_capture_source_factory([=]() -> std::unique_ptr<CaptureSource> {
        if (!in_process) {
            HelperCaptureOptions options;
            options.device = device;
            options.filter = filter;
            options.helper_path = helper;
            if (buffer_kib > 0) options.buffer_kib = buffer_kib;
            options.on_active = on_active;
            return std::make_unique<HelperCaptureSource>(std::move(options));
        }
        PcapCaptureOptions options;
        options.device = device;
        if (buffer_kib > 0) options.buffer_size = buffer_kib * 1024;
        options.on_active = on_active;
        return std::make_unique<PcapCaptureSource>(std::move(options));
    });

    PacketSniffer sniffer(target);
    const std::shared_ptr<PacketBacklog> backlog = sniffer.limit_backlog(bound);
    qint64 packets = 0;
    qint64 backlog_max = 0;
    const auto per_event = receiver_rate > 0 ? std::chrono::nanoseconds(1000000000 / receiver_rate)
                                             : std::chrono::nanoseconds(0);
    QObject::connect(&sniffer, &PacketSniffer::packet, &app, [&](const PacketEvent& e) {
        backlog_max = std::max(backlog_max, backlog->events());
        const auto until = std::chrono::steady_clock::now() + per_event;
        if (count_only)
            emit_line({{"frame", ++packets}, {"protocol", protocol_text(e.protocol).toStdString()}});
        else
            emit_line(packet_event_json(++packets, e));
        while (std::chrono::steady_clock::now() < until) {
        }
        backlog->taken(e);
    });
    QObject::connect(&sniffer, &PacketSniffer::error, &app,
                     [](const QString& m) { emit_line({{"error", m.toStdString()}}); });
    bool stopping = false;
    QElapsedTimer stop_timer;
    const auto report_stopped = [&](bool ended) {
        emit_line({{"stopped", ended}, {"ms", stop_timer.elapsed()}, {"backlog_max", backlog_max}});
        app.quit();
    };
    // Queued behind every packet the worker emitted: those are taken in first.
    QObject::connect(&sniffer, &QThread::finished, &app, [&] {
        if (stopping) {
            report_stopped(true);
            return;
        }
        emit_line({{"finished", true}});
        app.quit();
    });

    auto command = [&](const std::string& line) {
        if (line == "stop") {
            // As the window does: the receiver goes on taking in while the
            // run ends, since what was captured before the stop still comes.
            stopping = true;
            stop_timer.start();
            sniffer.stop();
            QTimer::singleShot(kestrune::test::kEventWaitMs / 2, &app, [&] {
                if (!sniffer.isFinished()) report_stopped(false);
            });
        } else if (line == "exit") {
            stopping = true;
            app.quit();  // the worker is dropped at the end of main, still capturing
        }
    };
    std::thread([&app, command] {
        std::string line;
        while (std::getline(std::cin, line))
            QMetaObject::invokeMethod(&app, [command, line] { command(line); }, Qt::QueuedConnection);
    }).detach();

    sniffer.start();
    return app.exec();
}
