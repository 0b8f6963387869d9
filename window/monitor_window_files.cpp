// Capture files opened into the window: from the command line, picked in
// File, Open…, or dropped on it. A file is read by a capture worker of its
// own (the file as its capture source), so its frames take the same road as
// live ones: the decoding, the target address, the intake. The worker is the
// window's `sniffer` while it reads, so that START waits for it and closing
// the window ends it.
#include "window/monitor_window.h"

#include "base/app_constants.h"
#include "capture/pcap_file_source.h"
#include "capture/pcap_stream_source.h"
#include "capture_files/pcap_library.h"
#include "detailed_log/outside_text.h"
#include "statistics/gui/statistics_windows.h"
#include "window/file_read_progress.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace kestrune {
namespace {

QStringList local_files(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

// The path and the reason (libpcap's, the system's) are outside text: a
// name holding line breaks would otherwise add lines of its own to the log.
QString cannot_open(const QString& path, const QString& why) {
    return QStringLiteral("Cannot open ") + escape_outside_text(path) + QStringLiteral(": ") +
           escape_outside_text(why);
}

// Capture files first, each kind on its own, then anything: a capture
// file's name need not end in either. The reader opens a gzip-compressed
// file as it does the file itself, and a pcap file named .cap as any pcap
// file (it goes by the content, never the name).
const QString kCaptureFileFilters = QStringLiteral(
    "Capture files (*.pcap *.pcapng *.cap *.pcap.gz *.pcapng.gz);;pcap (*.pcap *.cap *.pcap.gz);;"
    "pcapng (*.pcapng *.pcapng.gz);;All files (*)");

// Why no file can be read at all, or empty.
QString capture_support_problem() {
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) return QStringLiteral("libpcap could not be loaded: ") + pcap.load_error();
    if (!HAS_CAPTURE) return QStringLiteral("the protocol dissector is unavailable");
    return {};
}

}  // namespace

void MonitorWindow::open_capture_file(const QString& path) {
    _capture_files_waiting.append(path);
    _read_next_capture_file();
}

void MonitorWindow::open_file_dialog() {
    const QStringList paths =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Open Capture File"), QString(), kCaptureFileFilters);
    for (const QString& path : paths) open_capture_file(path);
}

void MonitorWindow::_read_next_capture_file() {
    while (!_reading_capture_file && !_capture_files_waiting.isEmpty()) {
        if (btn_stop->isEnabled()) {
            // The window is capturing (or shows a failed capture until STOP):
            // live packets and the file's would interleave, and STOP would
            // cut the file short.
            for (const QString& path : std::as_const(_capture_files_waiting))
                log(cannot_open(path, QStringLiteral("a capture is running; STOP it first")));
            _capture_files_waiting.clear();
            return;
        }
        if (sniffer && sniffer->isRunning()) {
            // A stopped worker that has not yet seen its stop: read once it has ended.
            connect(sniffer.get(), &QThread::finished, this, &MonitorWindow::_read_next_capture_file,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
            return;
        }
        const QString path = _capture_files_waiting.takeFirst();
        if (const QString problem = capture_support_problem(); !problem.isEmpty()) {
            log(cannot_open(path, problem));
            continue;
        }
        if (is_capture_stream_path(path)) {
            _read_capture_stream(path);
            return;
        }
        auto outcome = std::make_shared<FileReadOutcome>();
        // The worker filters by its own copy of the target address, as at START.
        sniffer = std::make_unique<PacketSniffer>(filter_ip);
        sniffer->use_capture_source([path, outcome] { return std::make_unique<PcapFileSource>(path, outcome); });
        // A file loses nothing by waiting, so its reader is held to a much
        // shorter backlog than live capture: the window's queue of posted
        // events stays short and the window answers within a tick or two
        // even while a big file pours in.
        _connect_worker(BacklogBound{3000, 16ll * 1024 * 1024});
        // Queued behind every packet the worker emitted, so the line closes the file's packets.
        connect(
            sniffer.get(), &QThread::finished, this,
            [this, path, outcome] { _capture_file_read(path, *outcome); }, Qt::QueuedConnection);
        _reading_capture_file = true;
        _begin_run_count();
        sniffer->start();
        if (!_file_progress) _file_progress = new FileReadProgress(statusBar());
        _file_progress->begin(QFileInfo(path).size(), [outcome] { return outcome->bytes_read.load(); });
    }
}

void MonitorWindow::_read_capture_stream(const QString& path) {
    auto outcome = std::make_shared<FileReadOutcome>();
    sniffer = std::make_unique<PacketSniffer>(filter_ip);
    sniffer->use_capture_source(
        [path, outcome] { return std::make_unique<PcapStreamSource>(path, outcome); });
    // The writer waits while the window is behind, as for a file.
    _connect_worker(BacklogBound{3000, 16ll * 1024 * 1024});
    // Numbered as a START's run, so that STOP (which shows Stopped itself)
    // and the end of the stream do not both change the controls.
    const quint64 run = ++_capture_runs;
    _watched_run = run;
    connect(
        sniffer.get(), &QThread::finished, this,
        [this, path, outcome, run] {
            if (run == _watched_run) {
                // START must find the worker ended.
                sniffer->wait();
                _show_stopped();
            }
            _capture_file_read(path, *outcome);
        },
        Qt::QueuedConnection);
    _reading_capture_file = true;
    _begin_run_count();
    sniffer->start();
    _show_capturing();
}

void MonitorWindow::_capture_file_read(const QString& path, const FileReadOutcome& outcome) {
    _reading_capture_file = false;
    // A stream shows no progress: its size is not known.
    if (_file_progress) _file_progress->end();
    if (statistics_windows) statistics_windows->refresh_now();
    if (outcome.failure) {
        // The frames before a break stay; the line says where it broke.
        QString why = *outcome.failure;
        if (outcome.frames > 0) why += QStringLiteral(" (after ") + QString::number(outcome.frames) + QStringLiteral(" frames)");
        log(cannot_open(path, why));
    } else {
        log(QStringLiteral("Opened ") + escape_outside_text(path) + QStringLiteral(": ") +
            QString::number(outcome.frames) + QStringLiteral(" frames") +
            (outcome.stopped ? QStringLiteral(" (stopped before its end)") : QString()));
    }
    _read_next_capture_file();
}

void MonitorWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!local_files(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MonitorWindow::dropEvent(QDropEvent* event) {
    const QStringList files = local_files(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    for (const QString& path : files) open_capture_file(path);
}

}  // namespace kestrune
