// The control bar (target address, START, STOP, CLEAR), what the controls
// and the status bar show of the capture, and the intake's entry.
#include "window/monitor_window.h"

#include "detailed_log/gui/detailed_log_view.h"
#include "detailed_log/outside_text.h"
#include "window/capture_controller.h"
#include "window/capture_menu.h"
#include "window/display_filter_controller.h"
#include "window/insight_feed.h"
#include "window/packet_views.h"
#include "statistics/gui/statistics_windows.h"
#include "streams/gui/follow_streams.h"
#include "window/view_feeder.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextEdit>

namespace kestrune {
namespace {

const QString kFilterCleared = QStringLiteral("Filter cleared (All Traffic)");

}  // namespace

void MonitorWindow::apply_filter() {
    const QString address = ip_edit->text().trimmed();
    if (address.isEmpty() || address.compare(QStringLiteral("all traffic"), Qt::CaseInsensitive) == 0) {
        filter_ip.reset();
        lbl_filter->setText(QStringLiteral("None"));
        log(kFilterCleared);
        return;
    }
    filter_ip = address;
    lbl_filter->setText(address);
    // The card and the filter keep the text as given; the log line escapes
    // what would break it (an address pasted or given on the command line).
    log(QStringLiteral("Filter applied: ") + escape_outside_text(address));
}

void MonitorWindow::clear_filter() {
    ip_edit->setText(QString());
    filter_ip.reset();
    lbl_filter->setText(QStringLiteral("None"));
    log(kFilterCleared);
}

void MonitorWindow::set_target_address(const QString& address) {
    ip_edit->setText(address);
    apply_filter();
}

void MonitorWindow::set_memory_limit(std::size_t bytes) { _capture->set_memory_limit(bytes); }
std::size_t MonitorWindow::_memory_limit() const { return _capture->memory_limit(); }
void MonitorWindow::set_capture_filter(const std::optional<QString>& filter) {
    _capture_menu->set_command_line_filter(filter);
}
void MonitorWindow::set_startup_capture(const HelperCaptureOptions& capture) {
    _capture_menu->set_startup_capture(capture);
}
void MonitorWindow::set_command_line_remote_hosts(const std::vector<RemoteTarget>& hosts) {
    _capture_menu->set_command_line_remote_hosts(hosts);
}

bool MonitorWindow::stop_enabled() const { return _capture->stop_enabled(); }

void MonitorWindow::start_monitoring() { _capture->start(); }
void MonitorWindow::stop_monitoring() { _capture->stop(); }

void MonitorWindow::_show_controls(bool capturing) {
    btn_start->setEnabled(!capturing);
    btn_stop->setEnabled(capturing);
    lbl_status->setText(capturing ? QStringLiteral("ACTIVE") : QStringLiteral("STOPPED"));
    _show_state_text(capturing ? QStringLiteral("Capturing packets…") : QStringLiteral("Ready"));
}

void MonitorWindow::_show_state_text(const QString& text) {
    _state_text = text;
    statusBar()->showMessage(text);
}

void MonitorWindow::_restore_state_text(const QString& shown) {
    // The bar went blank: a timed message ran out, or a menu entry without
    // a status tip was passed over.
    if (shown.isEmpty() && !_state_text.isEmpty()) statusBar()->showMessage(_state_text);
}

void MonitorWindow::clear_log() {
    // Owed packets are shown first, as they would have been one by one (the
    // first of them may still have to become the current row); then nothing
    // of them is left anywhere.
    _flush_views();
    if (statistics_windows) statistics_windows->store_cleared();
    _display_filter->store_cleared();
    if (_insight) _insight->store_cleared();
    if (_follow_streams) _follow_streams->store_cleared();
    console->clear();
    layers_view->clear();
    hex_view->clear();
    {
        // The table's pick goes without a word: its handler would pick the
        // row again in the list.
        const QSignalBlocker quiet(table->selectionModel());
        table->selectionModel()->clear();
    }
    // The list's current row goes to -1, which clears the viewer, as
    // emptying a list widget did.
    packet_list->selectionModel()->clear();
    _feeder->show_none();
    store.clear();
    _capture->store_cleared();
    _feeder->restart();
    log(QStringLiteral("Log cleared"));
}

void MonitorWindow::_on_sniffer_error(const QString& message) { _capture->warn(message); }

void MonitorWindow::_on_packet(const PacketEvent& event) { _capture->take_in(event); }

void MonitorWindow::_flush_views() { _feeder->flush(); }

void MonitorWindow::_statistics_at_memory_limit() { _capture->statistics_at_memory_limit(); }

}  // namespace kestrune
