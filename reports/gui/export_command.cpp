#include "reports/gui/export_command.h"

#include "base/app_constants.h"
#include "reports/core/report_export.h"

#include <QFileDialog>
#include <QMessageBox>

#include <exception>
#include <optional>

namespace kestrune {

void run_export_dialog(QWidget* parent, const std::function<ReportSnapshot()>& snapshot,
                       const std::function<bool()>& has_packets) {
    // Event lines in the log are not data; only packets are.
    const bool empty = has_packets ? !has_packets() : snapshot().rows.isEmpty();
    if (empty) {
        QMessageBox::information(parent, APP_NAME, QStringLiteral("No data to export"), QMessageBox::Ok);
        return;
    }
    const QString file_name = QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), QString(),
                                                           QStringLiteral("JSON (*.json);;Text (*.txt);;HTML (*.html)"));
    if (file_name.isEmpty()) return;

    std::optional<QString> failure;
    try {
        failure = export_report(file_name, snapshot());
    } catch (const std::exception& e) {
        // The snapshot copies the whole log's text, which may not fit beside
        // what the window holds: that is a failed export, not the program's end.
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        QMessageBox::critical(parent, APP_NAME, QStringLiteral("Export failed: ") + *failure, QMessageBox::Ok);
        return;
    }
    QMessageBox::information(parent, APP_NAME, QStringLiteral("Exported to ") + file_name, QMessageBox::Ok);
}

}  // namespace kestrune
