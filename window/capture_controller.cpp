#include "window/capture_controller.h"

#include "base/app_constants.h"
#include "capture/capture_filter_check.h"
#include "capture/pcap_file_source.h"
#include "capture/pcap_stream_source.h"
#include "capture_files/pcap_library.h"
#include "detailed_log/outside_text.h"
#include "records/packet_store.h"
#include "window/capture_menu.h"
#include "window/file_read_progress.h"
#include "window/worker_handover.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace kestrune {
namespace {

// How long STOP waits for the worker to notice before it shows Stopped anyway.
constexpr int kStopWaitMs = 500;

// A file loses nothing by waiting, so its reader is held to a much shorter
// backlog than live capture: the window's queue of posted events stays
// short and the window answers within a tick or two even while a big file
// pours in. The writer of a stream waits while the window is behind, too.
constexpr BacklogBound kFileBacklog{3000, 16ll * 1024 * 1024};

// The path and the reason (libpcap's, the system's) are outside text: a
// name holding line breaks would otherwise add lines of its own to the log.
QString cannot_open(const QString& path, const QString& why) {
    return QStringLiteral("Cannot open ") + escape_outside_text(path) + QStringLiteral(": ") +
           escape_outside_text(why);
}

// Why no file can be read at all, or empty.
QString capture_support_problem() {
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) return QStringLiteral("libpcap could not be loaded: ") + pcap.load_error();
    if (!HAS_CAPTURE) return QStringLiteral("the protocol dissector is unavailable");
    return {};
}

}  // namespace

CaptureController::CaptureController(Window window, QObject* parent)
    : QObject(parent),
      _window(std::move(window)),
      _memory_limit(default_store_limit(read_memory_headroom())) {}

CaptureController::~CaptureController() { shut(); }

void CaptureController::shut() {
    // The worker's destructor stops it, wakes its capture and waits for the thread.
    if (_sniffer) _sniffer->disconnect(this);
    _sniffer.reset();
}

void CaptureController::start() {
    if ((_sniffer && _sniffer->isRunning()) || _start_waits_for_filter_check) return;
    const std::optional<QString> unchecked_filter = _window.menu.unchecked_filter();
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
                &CaptureController::_on_start_filter_checked);
    }
    _start_filter_check->check(*unchecked_filter);
    _show_capturing();
    emit log_line(QStringLiteral("▶ Monitoring started"));
}

void CaptureController::_on_start_filter_checked(const QString& expression,
                                                 const std::optional<QString>& problem) {
    if (!_start_waits_for_filter_check) return;
    _start_waits_for_filter_check = false;
    _begin_capture_run(
        [&](const QString& filter) {
        return filter == expression ? problem : capture_filter_problem(filter);
        },
        true);
}

void CaptureController::_begin_capture_run(const FilterProblem& filter_problem, bool announced) {
    // The worker filters by its own copy for its whole life.
    _sniffer = std::make_unique<PacketSniffer>(_window.target_address());
    const CaptureMenu::StartCapture menu_capture = _window.menu.start_capture(filter_problem);
    if (menu_capture.source) _sniffer->use_capture_source(*menu_capture.source);
    // The worker stops reading while too many events wait here; each one
    // counts down once taken in.
    _connect_worker(BacklogBound{});
    _watch_capture_end();
    _begin_run_count();
    // A run over ssh captures another host's sockets: none of them is ours to look up.
    const bool on_this_host = menu_capture.source ? !menu_capture.remote
                                                  : !_window.menu.captures_on_command_line_hosts();
    emit run_starting(*_sniffer, on_this_host);
    _sniffer->start();
    if (!announced) {
        _show_capturing();
        emit log_line(QStringLiteral("▶ Monitoring started"));
    }
    for (const QString& warning : menu_capture.warnings) emit log_line(warning);
    const std::optional<QString>& filter_in_force = menu_capture.source ? menu_capture.filter
                                                                        : _window.menu.command_line_filter();
    if (filter_in_force)
        emit log_line(QStringLiteral("Capture filter: ") + escape_outside_text(*filter_in_force));
}

void CaptureController::_connect_worker(const BacklogBound& bound) {
    // Each packet taken in counts down the worker's backlog, so that the
    // worker stops reading while the window is behind. The handover holds
    // the backlog, so late events of an ended, replaced worker still count
    // down safely.
    const std::shared_ptr<PacketBacklog> backlog = _sniffer->limit_backlog(bound);
    _handover = WorkerHandover::create(
        this,
        [this, backlog](const PacketEvent& event) {
        take_in(event);
        backlog->taken_later(event);
        },
        [this](const QString& message) { warn(message); });
    _handover->on_round_end([backlog] { backlog->publish_taken(); });
    // Run on the worker's thread: the packet and the message only join the
    // handover's queue there. The window ends its workers before it goes.
    connect(
        _sniffer.get(), &PacketSniffer::packet, this,
        [to = _handover](const PacketEvent& event) { to->put(event); }, Qt::DirectConnection);
    connect(
        _sniffer.get(), &PacketSniffer::error, this,
        [to = _handover](const QString& message) { to->put_message(message); }, Qt::DirectConnection);
    // Made before anyone else hears `finished`: the run's last packets and
    // messages are taken in before its end is handled.
    connect(
        _sniffer.get(), &QThread::finished, this, [to = _handover] { to->take_all(); }, Qt::QueuedConnection);
}

void CaptureController::stop() {
    if (_start_waits_for_filter_check) {
        // The run never began: its filter's check ends unanswered.
        _start_waits_for_filter_check = false;
        _start_filter_check->cancel();
    }
    if (_sniffer && _sniffer->isRunning()) {
        _sniffer->stop();
        // A run that still takes in what was captured before the stop needs
        // the window to take it in meanwhile, or it would wait for room.
        QElapsedTimer waited;
        waited.start();
        while (!_sniffer->wait(_sniffer->takes_in_after_stop() ? 2 : kStopWaitMs) && !waited.hasExpired(kStopWaitMs))
            if (_handover) _handover->take_all();
    }
    _show_stopped();
    emit log_line(QStringLiteral("⬛ Monitoring stopped"));
}

void CaptureController::_show_stopped() {
    // Whatever the run does from now on, it no longer changes the controls.
    _watched_run = 0;
    _capturing_shown = false;
    emit controls_changed(false);
}

void CaptureController::_show_capturing() {
    _capturing_shown = true;
    emit controls_changed(true);
}

void CaptureController::_watch_capture_end() {
    // Numbered, because the end of a run can still be queued when STOP and
    // a new START have already come: it must not touch the new run.
    const quint64 run = ++_capture_runs;
    _watched_run = run;
    // `finished` is emitted on the worker's thread after `run` has returned,
    // so it is queued behind every message of the run: the failure's
    // warning line is logged before the controls change.
    connect(
        _sniffer.get(), &QThread::finished, this, [this, run] { _on_capture_ended(run); },
        Qt::QueuedConnection);
}

void CaptureController::_on_capture_ended(quint64 run) {
    // A run that STOP already ended, or an older one, changes nothing; so
    // does a run that ended without a failure of its own.
    if (run != _watched_run || !_sniffer || !_sniffer->run_failed()) return;
    // `finished` comes just before the thread counts as ended; START must
    // find it ended.
    _sniffer->wait(kStopWaitMs);
    _show_stopped();
}

// The worker's messages carry libpcap's and the system's texts, interface
// names and the --write path: outside text, escaped as a whole.
void CaptureController::warn(const QString& message) {
    emit log_line(QStringLiteral("⚠ ") + escape_outside_text(message));
}

void CaptureController::take_in(const PacketEvent& event) {
    // What the stopped run had still queued is not taken in either.
    if (_run_at_memory_limit) return;
    PacketStore& store = _window.store;
    const std::size_t store_bytes = store.memory_bytes();
    // The statistics' counts grow with the packets too (a scan's tally as
    // fast as the store), so the bound covers them beside the store.
    const std::size_t beside = _window.bytes_beside_store(store_bytes);
    const std::size_t growth = store.growth_of_next(event);
    if (store_bytes + beside + growth > _memory_limit ||
        !_address_space.allows(growth, _window.log_growth())) {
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
    ++_taken_in;
    ++_taken_in_run;
    _window.packet_taken();
}

void CaptureController::store_cleared() {
    _told_spill_failure = _told_spill_read_failure = false;
    _taken_in = 0;
}

void CaptureController::_begin_run_count() {
    _taken_in_run = 0;
    _run_at_memory_limit = false;
    _address_space.reset();
}

void CaptureController::_stop_at_memory_limit() {
    _run_at_memory_limit = true;
    emit memory_limit_reached();
    if (_reading_capture_file) {
        // The file's own closing line follows when its reader has ended.
        if (_sniffer) _sniffer->stop();
    } else if (_capturing_shown) {
        if (_sniffer && _sniffer->isRunning()) {
            _sniffer->stop();
            _sniffer->wait(kStopWaitMs);
        }
        _show_stopped();
    }
    emit log_line(QStringLiteral("⚠ memory limit reached: capture stopped after ") +
                  QString::number(_taken_in_run) + QStringLiteral(" packets (limit ") +
                  QString::number(_memory_limit / kBytesPerMegabyte) + QStringLiteral(" MB)"));
}

void CaptureController::statistics_at_memory_limit() {
    if (!_run_at_memory_limit) _stop_at_memory_limit();
}

void CaptureController::tell_spill_trouble() {
    const PacketPayloadList& payloads = _window.store.payloads;
    if (!_told_spill_failure && payloads.spill_failure()) {
        _told_spill_failure = true;
        emit log_line(QStringLiteral("⚠ spill file: cannot write to ") +
                      escape_outside_text(payloads.spill_directory()) + QStringLiteral(" (") +
                      escape_outside_text(*payloads.spill_failure()) +
                      QStringLiteral("): frame bytes stay in memory"));
    }
    if (!_told_spill_read_failure) {
        if (const auto why = payloads.spill_read_failure()) {
            _told_spill_read_failure = true;
            emit log_line(QStringLiteral("⚠ spill file: cannot read frames back (") +
                          escape_outside_text(*why) + QStringLiteral("): they show as unreadable"));
        }
    }
}

// A file is read by a capture worker of its own (the file as its capture
// source), so its frames take the same road as live ones: the decoding, the
// target address, the intake.
void CaptureController::open_file(const QString& path) {
    _capture_files_waiting.append(path);
    _read_next_capture_file();
}

void CaptureController::_read_next_capture_file() {
    while (!_reading_capture_file && !_capture_files_waiting.isEmpty()) {
        if (_capturing_shown) {
            // The window is capturing (or shows a failed capture until STOP):
            // live packets and the file's would interleave, and STOP would
            // cut the file short.
            for (const QString& path : std::as_const(_capture_files_waiting))
                emit log_line(cannot_open(path, QStringLiteral("a capture is running; STOP it first")));
            _capture_files_waiting.clear();
            return;
        }
        if (_sniffer && _sniffer->isRunning()) {
            // A stopped worker that has not yet seen its stop: read once it has ended.
            connect(_sniffer.get(), &QThread::finished, this, &CaptureController::_read_next_capture_file,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
            return;
        }
        const QString path = _capture_files_waiting.takeFirst();
        if (const QString problem = capture_support_problem(); !problem.isEmpty()) {
            emit log_line(cannot_open(path, problem));
            continue;
        }
        if (is_capture_stream_path(path)) {
            _read_capture_stream(path);
            return;
        }
        auto outcome = std::make_shared<FileReadOutcome>();
        // The worker filters by its own copy of the target address, as at START.
        _sniffer = std::make_unique<PacketSniffer>(_window.target_address());
        _sniffer->use_capture_source(
            [path, outcome] { return std::make_unique<PcapFileSource>(path, outcome); });
        _connect_worker(kFileBacklog);
        // Queued behind every packet the worker emitted, so the line closes the file's packets.
        connect(
            _sniffer.get(), &QThread::finished, this,
            [this, path, outcome] { _capture_file_read(path, *outcome); }, Qt::QueuedConnection);
        _reading_capture_file = true;
        _begin_run_count();
        _sniffer->start();
        if (!_file_progress) _file_progress = new FileReadProgress(_window.status_bar);
        _file_progress->begin(QFileInfo(path).size(), [outcome] { return outcome->bytes_read.load(); });
    }
}

void CaptureController::_read_capture_stream(const QString& path) {
    auto outcome = std::make_shared<FileReadOutcome>();
    _sniffer = std::make_unique<PacketSniffer>(_window.target_address());
    _sniffer->use_capture_source(
        [path, outcome] { return std::make_unique<PcapStreamSource>(path, outcome); });
    _connect_worker(kFileBacklog);
    // Numbered as a START's run, so that STOP (which shows Stopped itself)
    // and the end of the stream do not both change the controls.
    const quint64 run = ++_capture_runs;
    _watched_run = run;
    connect(
        _sniffer.get(), &QThread::finished, this,
        [this, path, outcome, run] {
        if (run == _watched_run) {
            // START must find the worker ended.
            _sniffer->wait();
            _show_stopped();
        }
        _capture_file_read(path, *outcome);
        },
        Qt::QueuedConnection);
    _reading_capture_file = true;
    _begin_run_count();
    _sniffer->start();
    _show_capturing();
}

void CaptureController::_capture_file_read(const QString& path, const FileReadOutcome& outcome) {
    _reading_capture_file = false;
    // A stream shows no progress: its size is not known.
    if (_file_progress) _file_progress->end();
    emit file_read_ended();
    if (outcome.failure) {
        // The frames before a break stay; the line says where it broke.
        QString why = *outcome.failure;
        if (outcome.frames > 0)
            why += QStringLiteral(" (after ") + QString::number(outcome.frames) + QStringLiteral(" frames)");
        emit log_line(cannot_open(path, why));
    } else {
        emit log_line(QStringLiteral("Opened ") + escape_outside_text(path) + QStringLiteral(": ") +
                      QString::number(outcome.frames) + QStringLiteral(" frames") +
                      (outcome.stopped ? QStringLiteral(" (stopped before its end)") : QString()));
    }
    _read_next_capture_file();
}

}  // namespace kestrune
