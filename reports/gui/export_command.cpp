#include "reports/gui/export_command.h"

#include "base/app_constants.h"
#include "reports/gui/export_progress.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>

#include <exception>
#include <optional>

namespace kestrune {

namespace {

// The file to write, and whether only the displayed packets go into it;
// nothing when the operator called it off.
struct ChosenFile {
    QString name;
    bool only_displayed = false;
};

std::optional<ChosenFile> choose_file(QWidget* parent, bool offer_only_displayed) {
    const QString filters = QStringLiteral("JSON (*.json);;Text (*.txt);;HTML (*.html)");
    if (!offer_only_displayed) {
        const QString name = QFileDialog::getSaveFileName(parent, QStringLiteral("Export"), QString(), filters);
        if (name.isEmpty()) return std::nullopt;
        return ChosenFile{name};
    }
    // The tick goes below the dialog's own rows, which only Qt's own file
    // dialog lets a program add to.
    QFileDialog dialog(parent, QStringLiteral("Export"), QString(), filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* only_displayed = new QCheckBox(kOnlyDisplayedText.toString(), &dialog);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(only_displayed, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString name = dialog.selectedFiles().constFirst();
    if (name.isEmpty()) return std::nullopt;
    return ChosenFile{name, only_displayed->isChecked()};
}

void run_export(QWidget* parent, const std::function<ReportSnapshot(bool only_displayed)>& snapshot,
                const std::function<bool()>& has_packets, const ExportProgressOptions& progress,
                bool offer_only_displayed) {
    // Event lines in the log are not data; only packets are.
    const bool empty = has_packets ? !has_packets() : snapshot(false).rows.isEmpty();
    if (empty) {
        QMessageBox::information(parent, APP_NAME, QStringLiteral("No data to export"), QMessageBox::Ok);
        return;
    }
    const std::optional<ChosenFile> chosen = choose_file(parent, offer_only_displayed);
    if (!chosen) return;
    const QString& file_name = chosen->name;

    const ExportOutcome outcome = export_with_progress(
        parent, file_name, [&snapshot, only = chosen->only_displayed] { return snapshot(only); }, progress);
    // A cancelled export leaves nothing behind, so there is nothing to tell.
    if (outcome.kind == ExportOutcome::Kind::Cancelled) return;
    if (outcome.kind == ExportOutcome::Kind::Failed) {
        QMessageBox::critical(parent, APP_NAME, QStringLiteral("Export failed: ") + outcome.failure,
                              QMessageBox::Ok);
        return;
    }
    QMessageBox::information(parent, APP_NAME, QStringLiteral("Exported to ") + file_name, QMessageBox::Ok);
}

}  // namespace

void run_export_dialog(QWidget* parent, const std::function<ReportSnapshot()>& snapshot,
                       const std::function<bool()>& has_packets, const ExportProgressOptions& progress) {
    run_export(parent, [&snapshot](bool) { return snapshot(); }, has_packets, progress, false);
}

void run_export_dialog(QWidget* parent, const std::function<ReportSnapshot(bool only_displayed)>& snapshot,
                       const std::function<bool()>& has_packets, const ExportProgressOptions& progress) {
    run_export(parent, snapshot, has_packets, progress, true);
}

}  // namespace kestrune
