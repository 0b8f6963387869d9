// File > Export and the three report builders, each handing the window's
// data to the pure builders of the reports library.
#include "window/monitor_window.h"

#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/text_report.h"
#include "reports/gui/export_command.h"

#include <QLabel>
#include <QTextEdit>

namespace kestrune {

ReportSnapshot MonitorWindow::_report_snapshot() const {
    return ReportSnapshot{captured, payloads, console->toPlainText(), lbl_filter->text(),
                          QDateTime::currentDateTime()};
}

nlohmann::ordered_json MonitorWindow::_json_report() const { return json_report(_report_snapshot()); }
QString MonitorWindow::_txt_report() const { return text_report(_report_snapshot()); }
QString MonitorWindow::_html_report() const { return html_report(_report_snapshot()); }

void MonitorWindow::_export_dialog() {
    // The empty check asks the list itself: a snapshot would copy the whole log first.
    run_export_dialog(this, [this] { return _report_snapshot(); }, [this] { return !captured.isEmpty(); });
}

}  // namespace kestrune
