// The display filter in the real window on a real display (xcb), for
// compare_wireshark_filter.py, which times the Wireshark GUI beside it:
// the file is opened and taken in whole, the packet table brought to the
// front, and then each FILTER is typed into the display filter bar and Enter
// pressed, as an operator does. For each it prints how long from the Enter
// to the first paint of the window that shows the filter's result, and the
// longest gap between two paints of the window meanwhile (the window is
// asked to repaint every 10 ms, so a gap is a time it could not paint).
//
//   window_filter_bench FILE FILTER...
//
// Prints key=value lines; a filter's lines are led by its index.
#include "bench/window_peer/window_bench_support.h"
#include "records/displayed_rows.h"
#include "window/display_filter_bar.h"
#include "window/display_filter_controller.h"
#include "window/monitor_window.h"
#include "window/monitor_window_test_access.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

using namespace kestrune::bench;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_filter_bench FILE FILTER...\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);

    kestrune::MonitorWindow window;
    window.resize(1400, 900);
    window.show();
    test_access(window).tabs()->setCurrentIndex(1);  // the packet table, as Wireshark's packet list
    PaintWatch paints(&window);
    app.installEventFilter(&paints);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &window, [&] { window.update(); });
    repaint.start(10);
    settle(1000);

    QElapsedTimer clock;
    clock.start();
    window.open_capture_file(path);
    if (!test_access(window).sniffer()) {
        std::fprintf(stderr, "the file was not read\n");
        return 1;
    }
    QEventLoop opened;
    QObject::connect(
        test_access(window).sniffer(), &QThread::finished, &window, [&] { opened.quit(); },
        Qt::QueuedConnection);
    opened.exec();
    test_access(window).flush_views();
    settle(1000);
    std::printf("frames=%lld\nopen_s=%.3f\nloaded_rss_kib=%ld\n",
                (long long)test_access(window).captured().size(), double(clock.nsecsElapsed()) / 1e9,
                rss_kib());
    std::fflush(stdout);

    kestrune::DisplayFilterBar& bar = *test_access(window).display_filter_bar();
    QObject::connect(test_access(window).display_filter(),
                     &kestrune::DisplayFilterController::applied_changed, &window, [&] { paints.mark(); });
    for (int i = 2; i < argc; ++i) {
        const QString filter = QString::fromLocal8Bit(argv[i]);
        bar.line()->setFocus();
        bar.set_text(filter);
        settle(300);
        paints.begin();
        const qint64 enter_ns = paints.now_ns();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(bar.line(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(bar.line(), &release);
        while (!paints.shown()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double shown_s = double(paints.shown_ns() - enter_ns) / 1e9;
        settle(200);
        std::printf("%d.filter=%s\n%d.displayed=%zu\n%d.enter_to_shown_s=%.3f\n%d.worst_paint_gap_ms=%.0f\n",
                    i - 1, qPrintable(filter), i - 1,
                    window.displayed_rows().count(std::size_t(test_access(window).captured().size())), i - 1,
                    shown_s, i - 1, paints.worst_ms());
        std::fflush(stdout);
    }
    std::printf("filtered_rss_kib=%ld\n", rss_kib());
    return 0;
}
