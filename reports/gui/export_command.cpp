/*
 * Takes one export through its stages on the calling thread: check for data, ask for a file name,
 * run the export, report the result. Each stage can end the run early, so the success message at
 * the bottom is reached only for a written file.
 */
#include "reports/gui/export_command.h"

#include "base/app_constants.h"
#include "reports/gui/export_progress.h"

#include <QFileDialog>
#include <QMessageBox>

#include <exception>
#include <optional>

namespace kestrune {

void run_export_dialog(QWidget* parent, const std::function<ReportSnapshot()>& snapshot,
                       const std::function<bool()>& has_packets, const ExportProgressOptions& progress) {
    // Event lines in the log are not data; only packets are.
    const bool empty = has_packets ? !has_packets() : snapshot().rows.isEmpty();
    if (empty) {
        QMessageBox::information(parent, APP_NAME, QStringLiteral("No data to export"), QMessageBox::Ok);
        return;
    }
    const QString file_name = QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), QString(),
                                                           QStringLiteral("JSON (*.json);;Text (*.txt);;HTML (*.html)"));
    // Closing the file dialog without choosing yields an empty name; the run ends silently.
    if (file_name.isEmpty()) return;

    // Blocks until the worker has ended. Memory running out while this snapshot is taken comes
    // back as a Failed outcome, not as an exception.
    const ExportOutcome outcome = export_with_progress(parent, file_name, snapshot, progress);
    // A cancelled export leaves nothing behind, so there is nothing to tell.
    if (outcome.kind == ExportOutcome::Kind::Cancelled) return;
    if (outcome.kind == ExportOutcome::Kind::Failed) {
        QMessageBox::critical(parent, APP_NAME, QStringLiteral("Export failed: ") + outcome.failure,
                              QMessageBox::Ok);
        return;
    }
    QMessageBox::information(parent, APP_NAME, QStringLiteral("Exported to ") + file_name, QMessageBox::Ok);
}

}  // namespace kestrune
