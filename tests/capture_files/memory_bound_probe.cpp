// Runs the real window offscreen under an address-space limit of its own, as
// `prlimit --as` would set one, fills its store until the memory bound
// stops it, and exports what it holds through File > Export's own command.
//
//   memory_bound_probe MARGIN_MB EXPORT_DIR file CAPTURE_FILE
//   memory_bound_probe MARGIN_MB EXPORT_DIR live FRAME_BYTES
//
// The limit is the address space in use once Qt is up plus MARGIN_MB, set
// before the window is made, so that the window's default bound comes from
// that headroom. It prints what it saw, one fact a line:
//   bound <bytes>            the window's memory_limit
//   line <message>           the log's limit line and closing line, without their time
//   held <count>             packets the window holds
//   export <name> <text>     the message box each export ended with
// and exits 0 when it got through all of it.
#include "detailed_log/gui/detailed_log_view.h"
#include "records/memory_limit.h"
#include "tests/support/test_support.h"
#include "tests/window/fake_capture.h"
#include "window/monitor_window_test_access.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

void say(const QString& fact) {
    std::printf("%s\n", fact.toUtf8().constData());
    std::fflush(stdout);
}

// The log's event lines that begin with `start`, without their time. Read
// from the entries: the whole log's text would not fit beside the store.
QStringList messages(const kestrune::MonitorWindow& window, const QString& start) {
    QStringList found;
    const kestrune::LogEntries& entries = test_access(window).console()->entries();
    for (qsizetype i = 0; i < entries.entry_count(); ++i) {
        if (!entries.is_event(i)) continue;
        const QString message = entries.event_text(i).mid(11);  // after "[HH:MM:SS] "
        if (message.startsWith(start)) found << message;
    }
    return found;
}

bool limit_the_address_space(std::size_t margin) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    const auto in_use = kestrune::status_vm_size(status.readAll());
    if (!in_use) return false;
    const rlimit limit{rlim_t(*in_use + margin), rlim_t(*in_use + margin)};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// File > Export with `file_name` typed into the save dialog; the text of the
// message box it ends with.
QString export_as(kestrune::MonitorWindow& window, const QString& file_name) {
    QString box_text;
    QTimer operator_hand;
    QObject::connect(&operator_hand, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // Typed into the name field, as the operator would.
            if (auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                dialog->setOption(QFileDialog::DontConfirmOverwrite);
                name_field->setText(file_name);
                static_cast<QDialog*>(dialog)->accept();
            }
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            box_text = box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    operator_hand.start(20);
    test_access(window).export_dialog();
    return box_text;
}

}  // namespace

int main(int argc, char** argv) {
    auto feed = kestrune::test::install_fake_capture();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) return 2;
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    if (!limit_the_address_space(std::size_t(args[1].toULongLong()) * kestrune::kBytesPerMegabyte)) return 2;

    kestrune::MonitorWindow window;
    window.show();
    say(QStringLiteral("bound ") + QString::number(test_access(window).memory_limit()));
    const QString limit_start = QStringLiteral("⚠ memory limit reached");

    if (args[3] == QStringLiteral("file")) {
        window.open_capture_file(args[4]);
        if (!QTest::qWaitFor([&] { return !messages(window, QStringLiteral("Opened ")).isEmpty(); },
                             kestrune::test::kEventWaitMs))
            return 3;
        for (const QString& line : messages(window, limit_start)) say(QStringLiteral("line ") + line);
        for (const QString& line : messages(window, QStringLiteral("Opened "))) say(QStringLiteral("line ") + line);
    } else {
        // Frames are handed to the real worker a batch at a time, so that
        // the feed's own queue stays small beside what the window holds.
        test_access(window).btn_start()->click();
        int seed = 0;
        while (test_access(window).btn_stop()->isEnabled() && seed < 10'000'000) {
            for (int i = 0; i < 500; ++i) feed->push(kestrune::test::tcp_frame(seed++, args[4].toLongLong()));
            (void)QTest::qWaitFor(
                [&] {
                    return test_access(window).packet_count() >= seed - 100 ||
                           !test_access(window).btn_stop()->isEnabled();
                },
                kestrune::test::kEventWaitMs);
        }
        // The run's last lines come once its worker has ended.
        (void)QTest::qWaitFor(
            [&] { return !test_access(window).sniffer() || test_access(window).sniffer()->isFinished(); },
            kestrune::test::kEventWaitMs);
        for (const QString& line : messages(window, limit_start)) say(QStringLiteral("line ") + line);
        for (const QString& line : messages(window, QStringLiteral("⚠ ")))
            if (!line.startsWith(limit_start)) say(QStringLiteral("line ") + line);
    }
    test_access(window).flush_views();
    say(QStringLiteral("held ") + QString::number(test_access(window).captured().size()));

    const QDir out(args[2]);
    for (const QString& name : {QStringLiteral("held.json"), QStringLiteral("held.txt"), QStringLiteral("held.html")})
        say(QStringLiteral("export ") + name + u' ' + export_as(window, out.filePath(name)));

    // The window goes on after the exports: CLEAR gives the room back.
    test_access(window).btn_log_clear()->click();
    say(QStringLiteral("held ") + QString::number(test_access(window).captured().size()));
    return 0;
}
