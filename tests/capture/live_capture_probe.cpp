// A capture worker on its own, for the live-capture test: started inside a
// network namespace, it captures on the default interface and reports on
// standard output, one JSON object per line:
//   {"ready": DEVICE}              the capture is active
//   {"frame": N, ...}              a packet signal (the record's fields)
//   {"error": MESSAGE}             an error signal
//   {"stopped": ENDED, "ms": T}    after "stop": whether the thread ended
//                                  within the window's 500 ms wait, and when
//   {"finished": true}             the worker's thread ended by itself
// Commands on standard input: "stop" (as the window's STOP does, then quit)
// and "exit" (quit while the worker still captures, as at program end).
//
//   live_capture_probe [--target ADDRESS]
#include "capture/packet_sniffer.h"
#include "capture/pcap_capture_source.h"
#include "tools/inspect/packet_event_json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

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
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--target")) target = args[2];

    set_capture_source_factory([] {
        PcapCaptureOptions options;
        options.on_active = [](const QString& device) {
            emit_line({{"ready", device.toStdString()}});
        };
        return std::make_unique<PcapCaptureSource>(std::move(options));
    });

    PacketSniffer sniffer(target);
    qint64 packets = 0;
    QObject::connect(&sniffer, &PacketSniffer::packet, &app,
                     [&](const PacketEvent& e) { emit_line(packet_event_json(++packets, e)); });
    QObject::connect(&sniffer, &PacketSniffer::error, &app,
                     [](const QString& m) { emit_line({{"error", m.toStdString()}}); });
    bool stopping = false;
    QObject::connect(&sniffer, &QThread::finished, &app, [&] {
        if (stopping) return;
        emit_line({{"finished", true}});
        app.quit();
    });

    auto command = [&](const std::string& line) {
        if (line == "stop") {
            stopping = true;
            QElapsedTimer timer;
            timer.start();
            sniffer.stop();
            const bool ended = sniffer.wait(500);
            const qint64 ms = timer.elapsed();
            // Records emitted before the stop are still taken in.
            QCoreApplication::processEvents();
            emit_line({{"stopped", ended}, {"ms", ms}});
            app.quit();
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
