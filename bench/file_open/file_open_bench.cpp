// Opening a capture file in the real window (offscreen), as `kestrune FILE`
// does: the time from asking for the file to its "Opened FILE: N frames"
// line, with every frame taken in, and how the window answers meanwhile and
// after the last frame.
//
//   file_open_bench [FILE] [--runs N]
//
// A timer that should fire every 10 ms measures the event loop: the longest
// gap between two of its ticks is the worst stall a click would have met
// during the load. After the last packet is in, a zero-delay timer is posted
// and the time until it runs is the answer time. Each run uses a new window.
// Prints one line per run and, last, the best run's open time in seconds.
#include "detailed_log/gui/detailed_log_view.h"
#include "window/monitor_window_test_access.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

struct Run {
    double open_s = 0;
    double last_packet_s = 0;
    qint64 packets = 0;
    double worst_stall_ms = 0;
    double worst_stall_end_s = 0;  // when the worst stall ended, from the start
    double answer_ms = 0;
    QString closing_line;
};

QString last_line(kestrune::MonitorWindow& window) {
    const qsizetype lines = test_access(window).console()->entries().line_count();
    return lines > 0 ? test_access(window).console()->line_text(lines - 1) : QString();
}

Run open_once(const QString& path) {
    kestrune::MonitorWindow window;
    window.show();
    QCoreApplication::processEvents();

    Run run;
    QElapsedTimer clock;
    qint64 last_tick = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double stall_ms = double(now - last_tick) / 1e6;
        if (stall_ms > run.worst_stall_ms) {
            run.worst_stall_ms = stall_ms;
            run.worst_stall_end_s = double(now) / 1e9;
        }
        last_tick = now;
    });

    QEventLoop loop;
    bool last_seen = false;
    QTimer watcher;  // looks at the window between events, as a user would
    watcher.setInterval(1);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const qint64 packets = test_access(window).captured().size();
        if (!last_seen && packets > 0 && !test_access(window).sniffer()->isRunning() &&
            test_access(window).sniffer()->isFinished() &&
            last_line(window).contains(QStringLiteral("Opened "))) {
            last_seen = true;
            run.open_s = double(clock.nsecsElapsed()) / 1e9;
            run.packets = packets;
            run.closing_line = last_line(window);
            // How long until the window answers something new.
            const qint64 asked = clock.nsecsElapsed();
            QTimer::singleShot(0, [&, asked] {
                run.answer_ms = double(clock.nsecsElapsed() - asked) / 1e6;
                loop.quit();
            });
        } else if (!last_seen && last_line(window).startsWith(QStringLiteral("[")) &&
                   last_line(window).contains(QStringLiteral("Cannot open "))) {
            run.closing_line = last_line(window);
            loop.quit();
        }
    });
    clock.start();
    ticker.start();
    watcher.start();
    window.open_capture_file(path);
    loop.exec();
    ticker.stop();
    watcher.stop();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());

    QString path = QStringLiteral(KESTRUNE_BENCH_CAPTURE);
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            path = QString::fromLocal8Bit(argv[i]);
    }
    double best = 0;
    for (int r = 0; r < runs; ++r) {
        const Run run = open_once(path);
        if (run.packets == 0) {
            std::fprintf(stderr, "%s\n", run.closing_line.toLocal8Bit().constData());
            return 1;
        }
        std::printf("run %d: %lld packets, open %.3f s (%.0f packets/s), worst stall %.0f ms (ending at %.2f s), "
                    "answer after the last packet %.1f ms; %s\n",
                    r + 1, static_cast<long long>(run.packets), run.open_s, double(run.packets) / run.open_s,
                    run.worst_stall_ms, run.worst_stall_end_s, run.answer_ms, run.closing_line.toLocal8Bit().constData());
        std::fflush(stdout);
        best = r == 0 ? run.open_s : std::min(best, run.open_s);
    }
    std::printf("open_s=%.3f\n", best);
    return 0;
}
