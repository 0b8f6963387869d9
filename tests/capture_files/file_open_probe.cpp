// Opens the capture files named on its command line in the window, offscreen,
// and prints the window's closing line for each ("Opened …", "Cannot open …"),
// one a line, without its time. The tests run it as another user, to see
// what the window says of files that user may not read.
#include "detailed_log/gui/detailed_log_view.h"
#include "tests/support/test_support.h"
#include "window/monitor_window_test_access.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

QStringList closing_lines(kestrune::MonitorWindow& window) {
    QStringList found;
    for (const QString& line : test_access(window).console()->toPlainText().split(u'\n')) {
        const QString message = line.mid(11);  // after "[HH:MM:SS] "
        if (message.startsWith(QStringLiteral("Opened ")) ||
            message.startsWith(QStringLiteral("Cannot open ")))
            found << message;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Never the operator's own settings.
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    kestrune::MonitorWindow window;
    const QStringList paths = QCoreApplication::arguments().mid(1);
    for (const QString& path : paths) window.open_capture_file(path);
    const bool all = QTest::qWaitFor([&] { return closing_lines(window).size() == paths.size(); },
                                     kestrune::test::kEventWaitMs);
    for (const QString& line : closing_lines(window)) std::printf("%s\n", line.toUtf8().constData());
    return all ? 0 : 3;
}
