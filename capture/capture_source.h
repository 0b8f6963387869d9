#pragma once
// The packet-capture facility as the capture worker uses it: one blocking
// call that hands every frame to a handler, in capture order, without
// keeping it, and asks a stop predicate after each frame and after each read
// timeout (about 100 ms), so that a stop on an idle interface still ends it.
#include "capture_files/frame_handler.h"
#include "records/captured_frame.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

// What the system had captured when a run first saw its stop.
struct CaptureAtStop {
    quint64 captured = 0;                        // frames it put into its buffer since the run began
    std::optional<CaptureTime> last_frame_time;  // when the last frame handed on was captured
};

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Blocks until `should_stop` answers true (returns no message) or the
    // capture fails or cannot start (returns the failure's message).
    virtual std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop) = 0;
    // Callable from any thread: makes a running `run` return promptly.
    virtual void interrupt() = 0;
    // Callable from any thread, when the stop predicate has turned true: a
    // source that may be waiting where it cannot ask the predicate (a read
    // from another process) ends its run as after a stop, with the stop's
    // accounting. The others need nothing and do nothing.
    virtual void request_stop() {}
    // Whether, once the stop predicate has turned true, the run still hands
    // on the frames the system captured before the stop (and only those), so
    // that a stop keeps what was captured. The others may hand on one more
    // frame, which the stop ignores.
    virtual bool hands_on_frames_captured_before_stop() const { return false; }
    // After `run` has returned: how many frames the system dropped during it
    // for lack of room to hold them, or nothing when that cannot be told.
    virtual std::optional<quint64> dropped_frames() const { return std::nullopt; }
    // After `run` has returned on a stop: the system's count at the moment
    // the stop was first seen, or nothing when that cannot be told.
    virtual std::optional<CaptureAtStop> captured_at_stop() const { return std::nullopt; }
};

using CaptureSourceFactory = std::function<std::unique_ptr<CaptureSource>()>;

// The source a new capture run uses: live capture through the capture helper
// on the default interface, unless a factory has been set (the command line's
// options, tests).
std::unique_ptr<CaptureSource> make_capture_source();
void set_capture_source_factory(CaptureSourceFactory factory);  // empty: back to the helper

}  // namespace kestrune
