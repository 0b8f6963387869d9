// File > Export and the three report builders, each handing the window's
// data to the pure builders of the reports library.
#include "window/monitor_window.h"

#include "detailed_log/gui/detailed_log_view.h"
#include "detailed_log/log_entries.h"
#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/displayed_packets.h"
#include "reports/core/text_report.h"
#include "reports/gui/export_command.h"
#include "window/packet_navigation.h"

#include <QLabel>

namespace kestrune {

ReportSnapshot MonitorWindow::_report_snapshot() const {
    // A report reads the log view: it is brought up to date first (the data
    // itself is not changed by that).
    const_cast<MonitorWindow*>(this)->_flush_views();
    ReportSnapshot snapshot{captured, payloads, console->toPlainText(), lbl_filter->text(),
                            QDateTime::currentDateTime()};
    // The window's lists outlive the snapshot, which is read at once.
    set_parsed_log_from_entries(snapshot, console->entries(), captured);
    return snapshot;
}

nlohmann::ordered_json MonitorWindow::_json_report() const { return json_report(_report_snapshot()); }
QString MonitorWindow::_txt_report() const { return text_report(_report_snapshot()); }
QString MonitorWindow::_html_report() const { return html_report(_report_snapshot()); }

void MonitorWindow::_export_dialog() {
    _flush_views();
    // The report is made on a worker while packets go on arriving, so it
    // reads copies of the two lists and of the log's entries as they stood
    // when the file was chosen. A copy of a list shares the window's data, and
    // the entries are a few words a packet, so taking them costs next to
    // nothing; the log's text is made from them on the worker, a piece at a
    // time as the report reads it, never whole.
    std::optional<PacketRowList> rows;
    std::optional<PacketPayloadList> held_payloads;
    std::optional<LogEntries> entries;
    // With "Only displayed packets" ticked while a display filter hides
    // some: copies of the displayed ones, and the log with their blocks only.
    std::optional<DisplayedPackets> displayed;
    const auto snapshot = [&](bool only_displayed) {
        _flush_views();
        if (const DisplayedRows& shown = displayed_rows(*this); only_displayed && shown.filtered()) {
            displayed.emplace(displayed_packets(store, console->entries(), shown));
            ReportSnapshot taken{displayed->rows, displayed->payloads, QString(), lbl_filter->text(),
                                 QDateTime::currentDateTime()};
            set_log_from_entries(taken, displayed->entries, displayed->rows);
            return taken;
        }
        rows.emplace(captured);
        held_payloads.emplace(payloads);
        entries.emplace(console->entries());
        ReportSnapshot taken{*rows, *held_payloads, QString(), lbl_filter->text(),
                             QDateTime::currentDateTime()};
        // The copies live in place in the optionals, which outlive the snapshot.
        set_log_from_entries(taken, *entries, *rows);
        return taken;
    };
    // The empty check asks the list itself: a snapshot would copy the whole log first.
    run_export_dialog(this, snapshot, [this] { return !captured.isEmpty(); });
    // The report's copy shares the spill file: what it could not read back
    // the report says, and the log says why.
    _tell_spill_trouble();
}

}  // namespace kestrune
