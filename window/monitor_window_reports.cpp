// File > Export and the three report builders, each handing the window's
// data to the pure builders of the reports library.
#include "window/monitor_window.h"

#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/text_report.h"
#include "reports/gui/export_command.h"

#include <QLabel>
#include <QPlainTextEdit>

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
    // The report is made on a worker while packets go on arriving, so it
    // reads copies of the two lists as they stood when the file was chosen.
    // A copy shares the window's data until the window next appends, so
    // taking it costs next to nothing.
    std::optional<decltype(captured)> rows;
    std::optional<decltype(payloads)> held_payloads;
    const auto snapshot = [&] {
        ReportSnapshot now = _report_snapshot();
        rows.emplace(captured);
        held_payloads.emplace(payloads);
        return ReportSnapshot{*rows, *held_payloads, std::move(now.log_text), std::move(now.filter_text),
                              now.generated_at};
    };
    // The empty check asks the list itself: a snapshot would copy the whole log first.
    run_export_dialog(this, snapshot, [this] { return !captured.isEmpty(); });
}

}  // namespace kestrune
