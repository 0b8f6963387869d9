// The control bar (target address, START, STOP, CLEAR) and the intake that
// turns every reported packet into a row, a list item and a log block: the
// data at once, the views once per display tick.
#include "window/monitor_window.h"

#include "capture/capture_filter_check.h"
#include "detailed_log/gui/detailed_log_view.h"
#include "detailed_log/outside_text.h"
#include "records/memory_limit.h"
#include "statistics/gui/conversation_owners.h"
#include "statistics/gui/statistics_windows.h"
#include "window/follow_streams.h"
#include "window/packet_views.h"
#include "window/worker_handover.h"

#include <QLabel>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

namespace kestrune {
namespace {

// How long STOP waits for the worker to notice before it shows Stopped anyway.
constexpr int kStopWaitMs = 500;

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

void MonitorWindow::start_monitoring() {
    if ((sniffer && sniffer->isRunning()) || _start_waits_for_filter_check) return;
    const std::optional<QString> unchecked_filter = _unchecked_menu_filter();
    if (!unchecked_filter) {
        _begin_capture_run(capture_filter_problem, false);
        return;
    }
    // A stored filter may take seconds to judge: the controls show the
    // capture at once, and the run begins when the check answers.
    _start_waits_for_filter_check = true;
    if (!_start_filter_check) {
        _start_filter_check = new CaptureFilterCheck(this);
        connect(_start_filter_check, &CaptureFilterCheck::checked, this,
                &MonitorWindow::_on_start_filter_checked);
    }
    _start_filter_check->check(*unchecked_filter);
    _show_capturing();
    log(QStringLiteral("▶ Monitoring started"));
}

void MonitorWindow::_on_start_filter_checked(const QString& expression, const std::optional<QString>& problem) {
    if (!_start_waits_for_filter_check) return;
    _start_waits_for_filter_check = false;
    _begin_capture_run(
        [&](const QString& filter) { return filter == expression ? problem : capture_filter_problem(filter); },
        true);
}

void MonitorWindow::_begin_capture_run(const FilterProblem& filter_problem, bool announced) {
    // The worker filters by its own copy for its whole life.
    sniffer = std::make_unique<PacketSniffer>(filter_ip);
    const MenuCapture menu_capture = _menu_capture(filter_problem);
    if (menu_capture.source) sniffer->use_capture_source(*menu_capture.source);
    // The worker stops reading while too many events wait here; each one
    // counts down once taken in.
    _connect_worker(BacklogBound{});
    _watch_capture_end();
    _begin_run_count();
    // A run over ssh captures another host's sockets: none of them is ours to look up.
    const bool on_this_host =
        menu_capture.source ? !menu_capture.remote : command_line_remote_hosts.empty();
    if (statistics_windows) statistics_windows->owners->capture_started(*sniffer, on_this_host);
    sniffer->start();
    if (!announced) {
        _show_capturing();
        log(QStringLiteral("▶ Monitoring started"));
    }
    for (const QString& warning : menu_capture.warnings) log(warning);
    const std::optional<QString>& filter_in_force = menu_capture.source ? menu_capture.filter : capture_filter;
    if (filter_in_force) log(QStringLiteral("Capture filter: ") + escape_outside_text(*filter_in_force));
}

void MonitorWindow::_connect_worker(BacklogBound bound) {
    // Each packet taken in counts down the worker's backlog, so that the
    // worker stops reading while the window is behind. The handover holds
    // the backlog, so late events of an ended, replaced worker still count
    // down safely.
    handover = WorkerHandover::create(
        this,
        [this, backlog = sniffer->limit_backlog(bound)](const PacketEvent& event) {
            _on_packet(event);
            backlog->taken(event);
        },
        [this](const QString& message) { _on_sniffer_error(message); });
    // Run on the worker's thread: the packet and the message only join the
    // handover's queue there. The window ends its workers before it goes.
    connect(sniffer.get(), &PacketSniffer::packet, this,
            [to = handover](const PacketEvent& event) { to->put(event); }, Qt::DirectConnection);
    connect(sniffer.get(), &PacketSniffer::error, this,
            [to = handover](const QString& message) { to->put_message(message); }, Qt::DirectConnection);
    // Made before anyone else hears `finished`: the run's last packets and
    // messages are taken in before its end is handled.
    connect(sniffer.get(), &QThread::finished, this, [to = handover] { to->take_all(); }, Qt::QueuedConnection);
}

void MonitorWindow::stop_monitoring() {
    if (_start_waits_for_filter_check) {
        // The run never began: its filter's check ends unanswered.
        _start_waits_for_filter_check = false;
        _start_filter_check->cancel();
    }
    if (sniffer && sniffer->isRunning()) {
        sniffer->stop();
        sniffer->wait(kStopWaitMs);
    }
    _show_stopped();
    log(QStringLiteral("⬛ Monitoring stopped"));
}

void MonitorWindow::_show_stopped() {
    // Whatever the run does from now on, it no longer changes the controls.
    _watched_run = 0;
    btn_start->setEnabled(true);
    btn_stop->setEnabled(false);
    lbl_status->setText(QStringLiteral("STOPPED"));
    _show_state_text(QStringLiteral("Ready"));
}

void MonitorWindow::_show_capturing() {
    btn_start->setEnabled(false);
    btn_stop->setEnabled(true);
    lbl_status->setText(QStringLiteral("ACTIVE"));
    _show_state_text(QStringLiteral("Capturing packets…"));
}

void MonitorWindow::_watch_capture_end() {
    // Numbered, because the end of a run can still be queued when STOP and
    // a new START have already come: it must not touch the new run.
    const quint64 run = ++_capture_runs;
    _watched_run = run;
    // `finished` is emitted on the worker's thread after `run` has returned,
    // so it is queued behind every message of the run: the failure's
    // warning line is logged before the controls change.
    connect(sniffer.get(), &QThread::finished, this, [this, run] { _on_capture_ended(run); },
            Qt::QueuedConnection);
}

void MonitorWindow::_on_capture_ended(quint64 run) {
    // A run that STOP already ended, or an older one, changes nothing; so
    // does a run that ended without a failure of its own.
    if (run != _watched_run || !sniffer || !sniffer->run_failed()) return;
    // `finished` comes just before the thread counts as ended; START must
    // find it ended.
    sniffer->wait(kStopWaitMs);
    _show_stopped();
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
    if (follow_streams) follow_streams->store_cleared();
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
    packet_list->show_none();
    table->packet_model()->show_none();
    store.clear();
    _told_spill_failure = _told_spill_read_failure = false;
    _views_shown = 0;
    packet_count = 0;
    lbl_packets_big->setText(QStringLiteral("0"));
    _update_packets_tab_title();
    log(QStringLiteral("Log cleared"));
}

// The worker's messages carry libpcap's and the system's texts, interface
// names and the --write path: outside text, escaped as a whole.
void MonitorWindow::_on_sniffer_error(const QString& message) {
    log(QStringLiteral("⚠ ") + escape_outside_text(message));
}

void MonitorWindow::_on_packet(const PacketEvent& event) {
    // What the stopped run had still queued is not taken in either.
    if (_run_at_memory_limit) return;
    const std::size_t store_bytes = store.memory_bytes();
    // The statistics' counts grow with the packets too (a scan's tally as
    // fast as the store), so the bound covers them beside the store.
    const std::size_t beside = statistics_windows ? statistics_windows->memory_bytes_beside(store_bytes) : 0;
    const std::size_t growth = store.growth_of_next(event);
    // The log's entries grow beside the store; their vector doubles, the old
    // one held while it moves.
    const std::size_t log_growth = 2 * std::size_t(console->entries().entry_count()) * LogEntries::kBytesPerEntry;
    if (store_bytes + beside + growth > memory_limit || !_address_space.allows(growth, log_growth)) {
        _stop_at_memory_limit();
        return;
    }
    try {
        store.append(event);
    } catch (const std::bad_alloc&) {
        // The room ran out all the same (another thread took it): the store
        // is as it was before this packet, and the run ends as at the bound.
        _stop_at_memory_limit();
        return;
    }
    ++packet_count;
    ++_taken_in_run;
    if (!_view_tick->isActive()) {
        // A packet after a quiet spell is shown at once, on the next pass of
        // the event loop (the rest of its hand-over goes with it); on a busy
        // link the tick shares each layout and paint among 40 ms of packets.
        const bool quiet = !_last_flush.isValid() || _last_flush.hasExpired(kViewTickMs);
        _view_tick->start(quiet ? 0 : kViewTickMs);
    }
}

void MonitorWindow::_begin_run_count() {
    _taken_in_run = 0;
    _run_at_memory_limit = false;
    _address_space.reset();
}

void MonitorWindow::_stop_at_memory_limit() {
    _run_at_memory_limit = true;
    if (_reading_capture_file) {
        // The file's own closing line follows when its reader has ended.
        if (sniffer) sniffer->stop();
    } else if (btn_stop->isEnabled()) {
        if (sniffer && sniffer->isRunning()) {
            sniffer->stop();
            sniffer->wait(kStopWaitMs);
        }
        _show_stopped();
    }
    log(QStringLiteral("⚠ memory limit reached: capture stopped after ") + QString::number(_taken_in_run) +
        QStringLiteral(" packets (limit ") + QString::number(memory_limit / kBytesPerMegabyte) +
        QStringLiteral(" MB)"));
}

void MonitorWindow::_statistics_at_memory_limit() {
    if (!_run_at_memory_limit) _stop_at_memory_limit();
}

void MonitorWindow::_tell_spill_trouble() {
    if (!_told_spill_failure && payloads.spill_failure()) {
        _told_spill_failure = true;
        log(QStringLiteral("⚠ spill file: cannot write to ") + escape_outside_text(payloads.spill_directory()) +
            QStringLiteral(" (") + escape_outside_text(*payloads.spill_failure()) +
            QStringLiteral("): frame bytes stay in memory"));
    }
    if (!_told_spill_read_failure) {
        if (const auto why = payloads.spill_read_failure()) {
            _told_spill_read_failure = true;
            log(QStringLiteral("⚠ spill file: cannot read frames back (") + escape_outside_text(*why) +
                QStringLiteral("): they show as unreadable"));
        }
    }
}

void MonitorWindow::_flush_views() {
    // Whatever reads the views finds the list up to date too.
    if (!_list_may_wait && packet_list->rows_waiting()) {
        packet_list->show_rows(int(_views_shown), false);
        _list_scroll_owed = true;
        _pay_list_scroll();
    }
    const qsizetype from = _views_shown;
    const qsizetype to = captured.size();
    if (from >= to) return;
    _view_tick->stop();
    _last_flush.start();
    // Marked shown before anything is shown: making the first packet the
    // current row runs the selection handlers, which flush again.
    _views_shown = to;
    lbl_packets_big->setText(QString::number(packet_count));
    _append_table(from, to);
    _append_list_items(from, to);
    _append_log_blocks(from, to);
    _tell_spill_trouble();
}

void MonitorWindow::_append_table(qsizetype, qsizetype to) {
    // One insertion for the whole batch; the view asks for the texts of the
    // rows on screen only.
    table->packet_model()->show_rows(int(to));
}

void MonitorWindow::_append_list_items(qsizetype from, qsizetype to) {
    packet_list->show_rows(int(to), _list_may_wait);
    // The first packet becomes the current row before the list goes to its
    // bottom: making a row current scrolls to it.
    if (from == 0) packet_list->setCurrentRow(0);
    _list_scroll_owed = true;
    _pay_list_scroll();
    _update_packets_tab_title();
}

void MonitorWindow::_pay_list_scroll() {
    if (!_list_scroll_owed || !packet_list->isVisible()) return;
    _list_scroll_owed = false;
    packet_list->scrollToBottom();
}

void MonitorWindow::_update_packets_tab_title() {
    tabs->setTabText(packets_tab_index,
                     QStringLiteral("📦 PACKETS (") + QString::number(captured.size()) + QLatin1Char(')'));
}

}  // namespace kestrune
