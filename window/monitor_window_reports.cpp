// File > Export and the three report builders, each handing the window's
// data to the pure builders of the reports library (window/report_exporter.h).
#include "window/monitor_window.h"

#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/text_report.h"
#include "window/report_exporter.h"

namespace kestrune {

ReportSnapshot MonitorWindow::_report_snapshot() const { return _reports->snapshot(); }
nlohmann::ordered_json MonitorWindow::_json_report() const { return json_report(_report_snapshot()); }
QString MonitorWindow::_txt_report() const { return text_report(_report_snapshot()); }
QString MonitorWindow::_html_report() const { return html_report(_report_snapshot()); }
void MonitorWindow::_export_dialog() { _reports->open_export_dialog(this); }

}  // namespace kestrune
