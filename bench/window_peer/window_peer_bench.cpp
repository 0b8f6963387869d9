// The real window on a real display (xcb), for window_peer.py, which runs
// the Wireshark GUI beside it on the same files:
//   - the resident memory of the empty window, and after a capture file is
//     opened, with every frame taken in and the views up to date;
//   - the time from asking for the file to its "Opened FILE: N frames" line;
//   - with --export FILE, an export of everything held, given through
//     File > Export as an operator would (the save dialog answered, the
//     message box confirmed): how long it takes and the longest gap between
//     two paints of the window while it runs; then CLEAR, the same way.
// The window is asked to repaint every 10 ms throughout, so a gap between
// paints is a time the window could not paint.
//
//   window_peer_bench FILE [--export OUT.json]
//
// Prints key=value lines.
#include "bench/window_peer/window_bench_support.h"
#include "detailed_log/gui/detailed_log_view.h"
#include "window/monitor_window_test_access.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>

using namespace kestrune::bench;

int main(int argc, char** argv) {
    // Qt's own save dialog on every platform theme, so that it can be answered.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());

    QString path, export_path;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--export") && i + 1 < argc)
            export_path = QString::fromLocal8Bit(argv[++i]);
        else
            path = QString::fromLocal8Bit(argv[i]);
    }
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: window_peer_bench FILE [--export OUT.json]\n");
        return 2;
    }

    kestrune::MonitorWindow window;
    window.resize(1400, 900);
    window.show();
    PaintWatch gaps(&window);
    app.installEventFilter(&gaps);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &window, [&] { window.update(); });
    repaint.start(10);
    settle(1500);
    std::printf("empty_rss_kib=%ld\n", rss_kib());

    // The window's own line for the file comes from a queued call made when
    // its reader ends; a queued call connected after it runs right after it.
    QElapsedTimer clock;
    QEventLoop opened;
    double open_s = 0;
    gaps.begin();
    clock.start();
    window.open_capture_file(path);
    if (!test_access(window).sniffer()) {
        std::fprintf(stderr, "the file was not read\n");
        return 1;
    }
    QObject::connect(
        test_access(window).sniffer(), &QThread::finished, &window,
        [&] {
        open_s = double(clock.nsecsElapsed()) / 1e9;
        opened.quit();
        },
        Qt::QueuedConnection);
    opened.exec();
    gaps.end();
    const double open_gap_ms = gaps.worst_ms();
    settle(1000);
    const long loaded_rss = rss_kib();
    const qint64 frames = test_access(window).captured().size();
    const QString log_end = test_access(window).console()->toPlainText().right(400);
    const qsizetype opened_at = log_end.lastIndexOf(QStringLiteral("Opened "));
    if (opened_at < 0) {
        std::fprintf(stderr, "no \"Opened\" line: %s\n", qPrintable(log_end));
        return 1;
    }
    std::printf("frames=%lld\nopen_s=%.3f\nopen_worst_paint_gap_ms=%.0f\nloaded_rss_kib=%ld\n",
                (long long)frames, open_s, open_gap_ms, loaded_rss);
    std::printf("opened_line=%s\n", qPrintable(log_end.mid(opened_at).section(u'\n', 0, 0)));
    std::fflush(stdout);
    if (export_path.isEmpty()) return 0;
    {
        // What an export's snapshot of the log costs the GUI thread.
        QElapsedTimer copy;
        copy.start();
        const QString text = test_access(window).console()->toPlainText();
        std::printf("log_text_copy_s=%.3f\nlog_text_chars=%lld\n", double(copy.nsecsElapsed()) / 1e9,
                    (long long)text.size());
    }

    // The operator's part: a name typed into the save dialog, Save pressed,
    // and the message box at the end read and confirmed.
    QString box_text;
    double export_s = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QAbstractButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
            if (!name || !save) return;
            name->setText(export_path);
            answer.stop();
            QTimer::singleShot(0, save, [&, save] {
                gaps.begin();
                clock.restart();
                save->click();
            });
            answer.start();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                yes->click();  // replacing an earlier export
                return;
            }
            export_s = double(clock.nsecsElapsed()) / 1e9;
            gaps.end();
            box_text = box->text();
            answer.stop();
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
    });
    answer.start(5);
    test_access(window).export_dialog();
    std::printf("export_s=%.3f\nexport_worst_paint_gap_ms=%.0f\nexport_paints=%lld\nexport_box=%s\n",
                export_s, gaps.worst_ms(), (long long)gaps.paints(), qPrintable(box_text));
    if (!box_text.startsWith(QStringLiteral("Exported to "))) return 1;

    // CLEAR as the operator presses it: how long the press holds the GUI
    // thread, and the longest gap between paints until the window is empty
    // and has settled.
    settle(500);
    gaps.begin();
    clock.restart();
    test_access(window).btn_log_clear()->click();
    const double clear_s = double(clock.nsecsElapsed()) / 1e9;
    settle(500);
    gaps.end();
    std::printf("clear_s=%.3f\nclear_worst_paint_gap_ms=%.0f\nafter_clear_frames=%lld\n", clear_s,
                gaps.worst_ms(), (long long)test_access(window).captured().size());
    return 0;
}
