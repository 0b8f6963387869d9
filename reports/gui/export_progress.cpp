#include "reports/gui/export_progress.h"

#include "base/app_constants.h"
#include "reports/core/report_export.h"
#include "reports/core/report_progress.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

#include <memory>
#include <new>
#include <optional>

namespace kestrune {
namespace {

// Often enough that the bar moves smoothly, rarely enough to cost nothing.
constexpr int kProgressPollMs = 50;

}  // namespace

ExportOutcome export_with_progress(QWidget* parent, const QString& file_name,
                                   const std::function<ReportSnapshot()>& take_snapshot,
                                   const ExportProgressOptions& options) {
    QProgressDialog dialog(QStringLiteral("Exporting report…"), QStringLiteral("Cancel"), 0, 1000, parent);
    dialog.setWindowTitle(APP_NAME);
    // The report is made from a snapshot, so the window stays the operator's
    // while it is written: picks, CLEAR and START go on as ever (a window-
    // modal dialog would hold the whole window for a long export).
    dialog.setWindowModality(Qt::NonModal);
    // The dialog stays until the worker has ended, whatever its value says.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(options.show_after_ms);
    dialog.setValue(0);
    ReportProgress progress;
    progress.set_observer(options.on_step);
    QObject::connect(&dialog, &QProgressDialog::canceled, [&progress] { progress.cancel(); });

    // What is held may leave too little memory for a report beside it (the
    // window has a bound, not the report): that is a failed export, never
    // the program's end.
    std::optional<ReportSnapshot> taken;
    try {
        taken.emplace(take_snapshot());
    } catch (const std::bad_alloc&) {
        return {ExportOutcome::Kind::Failed, not_enough_memory_for_report()};
    }
    ReportSnapshot& snapshot = *taken;
    std::optional<QString> failure;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { failure = export_report(file_name, snapshot, progress); }));

    QTimer poll;
    poll.setInterval(kProgressPollMs);
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        if (!dialog.wasCanceled()) dialog.setValue(progress.permille());
    });

    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    poll.start();
    loop.exec();
    poll.stop();
    if (!worker->isFinished()) {
        // The application is quitting, which ends every event loop: the
        // export is given up rather than left to finish behind a closed window.
        progress.cancel();
        worker->wait();
    }
    worker->wait();
    dialog.reset();

    if (progress.stopped()) return {ExportOutcome::Kind::Cancelled, {}};
    if (failure) return {ExportOutcome::Kind::Failed, *failure};
    return {ExportOutcome::Kind::Written, {}};
}

}  // namespace kestrune
