// Opens the window, optionally starts a capture that never delivers a frame,
// and presses Ctrl+Q: the process must end by itself with exit code 0.
#include "tests/support/test_support.h"
#include "tests/window/fake_capture.h"
#include "window/monitor_window_test_access.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>

int main(int argc, char** argv) {
    const bool capturing = argc > 1 && std::strcmp(argv[1], "--capturing") == 0;
    auto feed = kestrune::test::install_fake_capture();
    // A capture that sees a stop only with a frame, which never comes: only
    // the window's own ending of the worker can let the process go.
    feed->set_notices_stop_when_idle(false);
    QApplication app(argc, argv);
    // Never the operator's own settings.
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    kestrune::MonitorWindow window;
    window.show();
    QTimer::singleShot(0, &window, [&] {
        if (!QTest::qWaitForWindowActive(&window)) window.activateWindow();
        if (capturing) {
            test_access(window).btn_start()->click();
            if (!QTest::qWaitFor([&] { return feed->runs_started() == 1; }, kestrune::test::kEventWaitMs))
                QCoreApplication::exit(3);
        }
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    });
    return app.exec();
}
