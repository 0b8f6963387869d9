#pragma once
// An export built and written on a worker thread while the window goes on
// painting and taking in packets, and answering the operator. Once it has
// run for half a second a progress dialog beside the window (not modal)
// shows how far it has come; its Cancel stops the export, which then leaves
// no partial file and any existing file as it was.
#include "reports/core/report_snapshot.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace kestrune {

struct ExportOutcome {
    enum class Kind { Written, Failed, Cancelled };
    Kind kind = Kind::Written;
    QString failure;  // for Failed: the failure's description
};

struct ExportProgressOptions {
    // How long an export runs before its progress is shown: a short one
    // should not flash a dialog.
    int show_after_ms = 500;
    // Called on the worker after each step with the work done so far; lets
    // a caller watch (or hold up) the export step by step.
    std::function<void(qint64 done)> on_step;
};

// Takes the snapshot (on this thread, with the progress dialog already
// counting towards its appearance: a snapshot that runs the event loop while
// it copies may take a while), then writes the report that `file_name`
// selects from it on a worker; returns once the file is written, has failed
// or was cancelled, running the event loop meanwhile. What the snapshot
// refers to must not change until then.
ExportOutcome export_with_progress(QWidget* parent, const QString& file_name,
                                   const std::function<ReportSnapshot()>& take_snapshot,
                                   const ExportProgressOptions& options = {});

}  // namespace kestrune
