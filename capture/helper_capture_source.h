#pragma once
// Live capture through the capture helper (kestrune-capture): the source
// that START uses. The window's process holds no capture rights; each run
// starts its own helper, which alone has them, and reads the frames it
// sends as a capture stream through the capture file reader, on the
// worker's thread. STOP closes the helper's input; the helper then sends on
// what its ring still holds from before the stop, tells its counts (drops,
// frames captured at the stop) and ends, and so does the stream.
#include "capture/capture_source.h"
#include "capture_files/frame_tap.h"
#include "capture_helper/shared/capture_helper_report.h"

#include <QString>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

struct HelperCaptureOptions {
    std::optional<QString> device;  // absent: the helper takes the default route's interface
    std::optional<QString> filter;  // a capture filter in tcpdump's syntax, compiled by the helper
    std::optional<int> buffer_kib;  // absent: the helper's own ring size
    QString helper_path;            // empty: capture_helper_path()
    // Called on the capture thread once the capture is active, before the
    // first frame is read (benchmarks and probes wait for it).
    std::function<void(const QString& device)> on_active;
    // Sees every frame handed on, before it is decoded (the capture file of --write).
    std::shared_ptr<FrameTap> tap;
};

// One run per source, as the factories make them.
class HelperCaptureSource final : public CaptureSource {
public:
    explicit HelperCaptureSource(HelperCaptureOptions options = {});
    ~HelperCaptureSource() override;

    std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop) override;
    void interrupt() override;
    void request_stop() override;
    // The helper sends on what its ring took before the stop, for at most a
    // second after it; this source passes over what came after.
    bool hands_on_frames_captured_before_stop() const override { return true; }
    std::optional<quint64> dropped_frames() const override;
    std::optional<CaptureAtStop> captured_at_stop() const override;

private:
    struct Pipes;
    std::optional<QString> start_helper(const QString& helper, Pipes& pipes);
    std::optional<QString> read_stream(int stream_fd, int report_fd, const FrameHandler& on_frame,
                                       const StopPredicate& should_stop, std::string& report_text);
    int wait_for_helper();  // its wait status
    void close_input();

    HelperCaptureOptions options_;
    std::mutex process_mutex_;  // request_stop() and interrupt() come from other threads
    pid_t pid_ = -1;            // while the helper runs and is not yet reaped
    int input_fd_ = -1;         // the helper's standard input, until the stop closes it
    bool stream_begun_ = false; // the helper's stream has begun (or ended before it did)
    // When the stop came, in microseconds of the wall clock (the clock of
    // the frames' capture times); -1 before.
    std::atomic<qint64> stop_us_{-1};
    quint64 after_stop_ = 0;  // frames the stream still brought that were captured after the stop
    std::optional<CaptureTime> last_frame_time_;
    HelperReport report_;
};

}  // namespace kestrune
