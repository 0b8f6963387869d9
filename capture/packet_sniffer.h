#pragma once
// The capture worker: one capture run, from START to STOP, on a thread of its
// own. Each frame goes through the frame decoding and comes out as a `packet`
// or an `error` signal, queued to the window.
#include "capture/capture_source.h"
#include "capture/packet_backlog.h"
#include "records/packet_records.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

class PacketSniffer : public QThread {
    Q_OBJECT
public:
    explicit PacketSniffer(std::optional<QString> ip_filter = std::nullopt);
    // Ends a capture that is still running and waits for the thread, so that
    // a worker can be dropped at any time, also while the program ends.
    ~PacketSniffer() override;

    // Asks the capture to end; returns at once. A run whose source keeps
    // what the system captured before the stop goes on taking that in for
    // at most kTakeInAfterStop, waiting for the receiver as before; any other
    // run ends at its next frame, and a wait for the receiver ends at once.
    void stop();
    static constexpr std::chrono::milliseconds kTakeInAfterStop{1000};
    // Whether this run, once stopped, still takes in what was captured
    // before the stop (known once the run has made its source).
    bool takes_in_after_stop() const { return takes_in_after_stop_; }

    // The source this worker's run takes its frames from instead of
    // make_capture_source()'s (a capture file); set before start().
    void use_capture_source(CaptureSourceFactory factory) { source_factory_ = std::move(factory); }

    // Holds the events emitted and not yet taken in to `bound`: the receiver
    // of `packet` calls taken() on the returned backlog for each event once
    // it has taken it in, and the worker stops reading while the backlog is
    // full. Call before start(). Without it the worker never waits.
    std::shared_ptr<PacketBacklog> limit_backlog(BacklogBound bound = {});
    // The backlog limit_backlog() made, or null.
    std::shared_ptr<PacketBacklog> backlog() const { return backlog_; }

    // The event line at the end of a run in which the system dropped frames.
    static QString dropped_frames_message(quint64 dropped);
    // The event line at the end of a stopped run that left frames in the
    // system's buffer, captured before the stop and never read.
    static QString unread_frames_message(quint64 unread);

    // The per-frame handler: true when the frame came after a stop request
    // and was ignored, false otherwise.
    bool _on_pkt(const CapturedFrame& frame);
    static std::pair<QString, QString> _bytes_to_hex_ascii(const QByteArray& bytes);

    // True once the run has failed as a whole: capture was unavailable, could
    // not start or broke off. A frame that fails to decode is no such failure.
    // Raised before the failure's `error` is emitted, so whoever hears
    // `finished` afterwards reads the run's outcome.
    bool run_failed() const { return run_failed_; }

    const std::optional<QString> ip_filter;

signals:
    void packet(const kestrune::PacketEvent& event);
    void error(const QString& message);

protected:
    void run() override;

private:
    // True once the stop has come and what was captured before it is no
    // longer to be taken in: at once for a source that hands on frames
    // captured after the stop, at the end of kTakeInAfterStop for the others.
    bool past_stop() const;

    std::atomic<bool> _running{false};
    std::atomic<bool> takes_in_after_stop_{false};
    // When stop() was first called, on the steady clock; -1 before.
    std::atomic<qint64> stop_steady_ns_{-1};
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> run_failed_{false};
    // When stop() was first called, in microseconds of the wall clock (the
    // clock of libpcap's frame times); -1 before.
    std::atomic<qint64> stop_time_us_{-1};
    std::mutex source_mutex_;                 // guards source_ against a concurrent interrupt
    std::unique_ptr<CaptureSource> source_;
    CaptureSourceFactory source_factory_;

    std::shared_ptr<PacketBacklog> backlog_;  // set before start(), then only read
    // Every frame read counts, kept or not (worker thread only).
    RunFrameCounter run_frames_;
};

}  // namespace kestrune
