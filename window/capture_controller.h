#pragma once
// The window's capture runs: START and STOP, capture files and streams read
// as runs of their own, and the intake of every packet a run's worker
// reports into the window's store, within its memory bound.
//
// Each run has a worker of its own (`PacketSniffer`), whose packets and
// messages reach the GUI thread through a handover (worker_handover.h) with
// a bounded backlog. Runs are numbered, so that the end of an old run never
// changes the controls of a newer one. Files wait in a queue and are read
// one after another; a file's worker is the window's worker while it reads,
// so that START waits for it and closing the window ends it.
#include "capture/capture_choices.h"
#include "capture/packet_sniffer.h"
#include "records/memory_limit.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QStatusBar;

namespace kestrune {

class CaptureFilterCheck;
class CaptureMenu;
class FileReadProgress;
class MonitorWindowTestAccess;
class WorkerHandover;
struct BacklogBound;
struct FileReadOutcome;
struct PacketStore;

class CaptureController : public QObject {
    Q_OBJECT
public:
    // What the runs read of the window, beside the signals they give it.
    struct Window {
        PacketStore& store;
        const CaptureMenu& menu;
        QStatusBar* status_bar = nullptr;  // a long file read shows its progress there
        // The target address, which each worker filters by (absent: all traffic).
        std::function<std::optional<QString>()> target_address;
        // What grows in memory beside a store of that many bytes (the
        // statistics' counts), and beside the next packet (the log's entries).
        std::function<std::size_t(std::size_t store_bytes)> bytes_beside_store;
        std::function<std::size_t()> log_growth;
        // A packet went into the store (a call, not a signal: it runs for every packet).
        std::function<void()> packet_taken;
    };
    CaptureController(Window window, QObject* parent);
    ~CaptureController() override;

    // Ends the worker, which must not outlive the window's widgets; its late
    // signals find no one.
    void shut();

    // START: begins a run with the Capture menu's choices; nothing while one runs.
    void start();
    // STOP: ends the run (or the stream being read).
    void stop();
    // Takes in one packet of the latest run, unless it would pass the bound.
    void take_in(const PacketEvent& event);
    // A worker's message, logged as a warning.
    void warn(const QString& message);
    // Reads a capture file (or a stream) after those asked before it.
    void open_file(const QString& path);

    // STOP is enabled: a run is shown as capturing.
    bool stop_enabled() const { return _capturing_shown; }
    // Packets taken in since the store was last cleared.
    qint64 taken_in() const { return _taken_in; }
    // CLEAR emptied the store: its count, and the spill file's troubles, start anew.
    void store_cleared();

    // The most the store and the statistics' counts together may hold, in
    // bytes: `--max-memory`, or by default a share of the memory free at
    // start-up (default_store_limit). A packet that would take them past it
    // stops the run instead.
    std::size_t memory_limit() const { return _memory_limit; }
    void set_memory_limit(std::size_t bytes) { _memory_limit = bytes; }
    // The statistics could not count on within the bound: the run stops as
    // at the bound, with its line, unless it already has.
    void statistics_at_memory_limit();
    // The spill file's troubles, each told in the log once (again after
    // CLEAR, which tries the file anew): blocks that stay in memory, and
    // frames that cannot be read back.
    void tell_spill_trouble();

signals:
    void log_line(const QString& line);
    // START disabled and STOP enabled ("ACTIVE", "Capturing packets…"), or
    // the other way round ("STOPPED", "Ready").
    void controls_changed(bool capturing);
    // A capture run's worker is about to start.
    void run_starting(PacketSniffer& sniffer, bool on_this_host);
    // A file (or stream) has been read to its end, or as far as it could be.
    void file_read_ended();
    // The memory bound stopped the run: what else holds memory gives way,
    // before the controls show it stopped.
    void memory_limit_reached();

private:
    friend class MonitorWindowTestAccess;
    void _on_start_filter_checked(const QString& expression, const std::optional<QString>& problem);
    // Starts the capture run with the menu's choices, logging what of them
    // it cannot use; `announced`: the controls and the log show it already.
    void _begin_capture_run(const FilterProblem& filter_problem, bool announced);
    // Connects the new worker's `packet` and `error` signals, holding it to
    // `bound` events waiting for the window.
    void _connect_worker(const BacklogBound& bound);
    // START hands the new worker to this before its thread starts: when that
    // run ends with a failure, the controls return to Stopped.
    void _watch_capture_end();
    void _on_capture_ended(quint64 run);
    void _show_stopped();
    void _show_capturing();
    // The packet that would pass the bound came: the run (or the file being
    // read) stops as STOP would stop it, and the log says why.
    void _stop_at_memory_limit();
    void _begin_run_count();
    void _read_next_capture_file();
    void _capture_file_read(const QString& path, const FileReadOutcome& outcome);
    // A stream (standard input, a FIFO) is read as a live capture: STOP ends it.
    void _read_capture_stream(const QString& path);

    Window _window;
    std::unique_ptr<PacketSniffer> _sniffer;  // the worker of the latest run
    // What `_sniffer` emitted and the window has not yet taken in.
    std::shared_ptr<WorkerHandover> _handover;
    std::size_t _memory_limit = 0;
    qint64 _taken_in = 0;
    bool _capturing_shown = false;
    quint64 _capture_runs = 0;                          // runs started so far, numbering them
    quint64 _watched_run = 0;                           // the run shown as capturing; 0 when none
    CaptureFilterCheck* _start_filter_check = nullptr;  // made at the first START that needs it
    bool _start_waits_for_filter_check = false;
    // Packets taken in since the latest START or file read began, and
    // whether that run met the limit: it takes in nothing more.
    qsizetype _taken_in_run = 0;
    bool _run_at_memory_limit = false;
    // Under an address-space limit the room left is watched as packets come:
    // running out of it would end the program with no word.
    AddressSpaceWatch _address_space;
    bool _told_spill_failure = false;
    bool _told_spill_read_failure = false;
    QStringList _capture_files_waiting;
    bool _reading_capture_file = false;
    // The status bar's bar for a long read; made with the first file.
    FileReadProgress* _file_progress = nullptr;
};

}  // namespace kestrune
