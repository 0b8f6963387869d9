// File > Export from the window itself, offscreen: the report is made on a
// worker while the window goes on taking packets in, and it holds the
// packets and the log exactly as they stood when the file was chosen.
#include "detailed_log/gui/detailed_log_view.h"
#include "tests/reports/report_fixtures.h"
#include "tests/window/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace kestrune::test {
namespace {

using ExportTest = WindowTest;

// Packets arrive while the export runs; with `clear_meanwhile`, CLEAR comes
// first. Neither reaches the report.
void export_while_the_window_goes_on(MonitorWindow& window, bool clear_meanwhile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.json"));
    // Characters that the log's plain text gives otherwise than they are held.
    window.log(QStringLiteral("no\u00A0break, a line\u2028separator"));
    for (int i = 0; i < 300; ++i) test_access(window).on_packet(tcp_event(i));
    window.log(QStringLiteral("Filter cleared"));
    test_access(window).flush_views();
    const PacketRowList rows = test_access(window).captured();
    const PacketPayloadList payloads = test_access(window).payloads();
    const QString log_text = test_access(window).console()->toPlainText();

    // The operator names the file; once the export has begun, packets keep
    // arriving, one a tick, until the message box comes.
    bool saved = false;
    QString box_text;
    int arrived = 0;
    bool cleared = false;
    QTimer operator_hand;
    QObject::connect(&operator_hand, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !saved) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
            if (!name || !save) return;
            name->setText(path);
            saved = true;
            QTimer::singleShot(0, save, [save = QPointer(save)] {
                if (save) save->click();
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box && box_text.isEmpty()) {
            box_text = box->text();
            QTimer::singleShot(0, box, [box = QPointer(box)] {
                if (box) box->button(QMessageBox::Ok)->click();
            });
        } else if (box_text.isEmpty() && window.findChild<QProgressDialog*>()) {
            // The export has begun: its snapshot was taken before anything could arrive.
            if (clear_meanwhile && !cleared) {
                window.clear_log();
                cleared = true;
                return;
            }
            test_access(window).on_packet(tcp_event(1000 + arrived++));
        }
    });
    operator_hand.start(1);
    test_access(window).export_dialog();
    operator_hand.stop();

    ASSERT_EQ(box_text, QStringLiteral("Exported to ") + path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const auto report = nlohmann::ordered_json::parse(written.toStdString());
    const QDateTime at = QDateTime::fromString(
        QString::fromStdString(report["generated_at"].get<std::string>()),
        QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    const ReportSnapshot then{rows, payloads, log_text, QStringLiteral("None"), at};
    const QByteArray expected = builders_output(path, then);
    EXPECT_TRUE(written == expected) << "the packets and the log of that moment, nothing later";
    EXPECT_EQ(test_access(window).captured().size(), (cleared ? 0 : 300) + arrived)
        << "what arrived meanwhile was taken in";
}

TEST_F(ExportTest, TheReportHoldsTheWindowAsItStoodWhenTheFileWasChosen) {
    export_while_the_window_goes_on(*window, false);
}

TEST_F(ExportTest, ClearDuringAnExportLeavesTheReportWhole) {
    export_while_the_window_goes_on(*window, true);
}

}  // namespace
}  // namespace kestrune::test
