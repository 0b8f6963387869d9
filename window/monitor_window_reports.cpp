// File > Export and the three report builders, each handing the window's
// data to the pure builders of the reports library.
#include "window/monitor_window.h"

#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/text_report.h"
#include "reports/gui/export_command.h"
#include "window/detailed_log_view.h"

#include <QLabel>

namespace kestrune {

ReportSnapshot MonitorWindow::_report_snapshot() const {
    // A report reads the log view: it is brought up to date first (the data
    // itself is not changed by that).
    const_cast<MonitorWindow*>(this)->_flush_views();
    return ReportSnapshot{captured, payloads, console->toPlainText(), lbl_filter->text(),
                          QDateTime::currentDateTime()};
}

nlohmann::ordered_json MonitorWindow::_json_report() const { return json_report(_report_snapshot()); }
QString MonitorWindow::_txt_report() const { return text_report(_report_snapshot()); }
QString MonitorWindow::_html_report() const { return html_report(_report_snapshot()); }

void MonitorWindow::_export_dialog() {
    _flush_views();
    // The empty check asks the list itself: a snapshot would copy the whole log first.
    run_export_dialog(this, [this] { return _report_snapshot(); }, [this] { return !captured.isEmpty(); });
}

}  // namespace kestrune
