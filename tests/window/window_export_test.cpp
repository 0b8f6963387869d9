// File > Export from the window itself, offscreen: the report is made on a
// worker while the window goes on taking packets in, and it holds the
// packets and the log exactly as they stood when the file was chosen.
#include "detailed_log/gui/detailed_log_view.h"
#include "tests/reports/report_fixtures.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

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
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>

namespace kestrune::test {
namespace {

using ExportTest = WindowTest;

// The JSON report at `path` is, byte for byte, what the builders make of
// `then` at the time the report itself gives: the packets and the log of that
// moment, whole and nothing later.
void expect_json_report_of(const QString& path, ReportSnapshot then) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const auto report = nlohmann::ordered_json::parse(written.toStdString());
    then.generated_at = QDateTime::fromString(QString::fromStdString(report["generated_at"].get<std::string>()),
                                              QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    EXPECT_TRUE(written == builders_output(path, then))
        << "the packets and the log of the moment the file was chosen";
}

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
    expect_json_report_of(path, {rows, payloads, log_text, QStringLiteral("None"), {}});
    EXPECT_EQ(test_access(window).captured().size(), (cleared ? 0 : 300) + arrived)
        << "what arrived meanwhile was taken in";
}

TEST_F(ExportTest, TheReportHoldsTheWindowAsItStoodWhenTheFileWasChosen) {
    export_while_the_window_goes_on(*window, false);
}

TEST_F(ExportTest, ClearDuringAnExportLeavesTheReportWhole) {
    export_while_the_window_goes_on(*window, true);
}

// A press as the operator makes it, through the window system: input that a
// modal dialog holds back never reaches the button.
void press(QPushButton* button) {
    QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(button->window(), button->rect().center()));
}

// The export is held at its first step until the operator has pressed CLEAR
// and START in the window beside its progress dialog and a packet of the new
// run is shown; the report is then the whole of what was held when the file
// was chosen.
TEST_F(ExportTest, ClearAndStartArePressedWhileAnExportRuns) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.json"));
    for (int i = 0; i < 40; ++i) take_in(tcp_event(i));
    const PacketRowList rows = parts().captured();
    const PacketPayloadList payloads = parts().payloads();
    const QString log_text = parts().console()->toPlainText();

    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> held{false};
    parts().set_export_progress({0, [released, &held](qint64) {
                                     held = true;
                                     // Bounded, so that a failing test cannot hold the worker for good.
                                     released.wait_for(std::chrono::seconds(120));
                                 }});
    on_next_modal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        QTimer::singleShot(0, dialog, [dialog = QPointer(dialog)] {
            if (dialog) dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        });
        return true;
    });
    const auto box = close_next_message_box();

    // The operator's hand, one step at a time as the window answers.
    enum class Step { AwaitProgress, AwaitCleared, AwaitRun, AwaitShown, Done } step = Step::AwaitProgress;
    QTimer operator_hand;
    QObject::connect(&operator_hand, &QTimer::timeout, [&] {
        switch (step) {
        case Step::AwaitProgress:
            if (auto* progress = window->findChild<QProgressDialog*>();
                held && progress && progress->isVisible()) {
                press(parts().btn_log_clear());
                step = Step::AwaitCleared;
            }
            break;
        case Step::AwaitCleared:
            if (parts().captured().isEmpty()) {
                press(parts().btn_start());
                step = Step::AwaitRun;
            }
            break;
        case Step::AwaitRun:
            if (feed->runs_started() == 1) {
                feed->push(tcp_frame(77));
                step = Step::AwaitShown;
            }
            break;
        case Step::AwaitShown:
            parts().flush_views();
            if (parts().table()->rowCount() == 1 && parts().packet_list()->count() == 1) {
                step = Step::Done;
                release.set_value();
            }
            break;
        case Step::Done: break;
        }
    });
    operator_hand.start(5);
    parts().export_dialog();
    operator_hand.stop();

    ASSERT_EQ(step, Step::Done) << "CLEAR, START and the new run's packet, all while the export was held";
    EXPECT_EQ(box->text, QStringLiteral("Exported to ") + path);
    expect_json_report_of(path, {rows, payloads, log_text, QStringLiteral("None"), {}});
    window->stop_monitoring();
    EXPECT_TRUE(wait_for([&] { return feed->runs_ended() == 1; }));
}

}  // namespace
}  // namespace kestrune::test
