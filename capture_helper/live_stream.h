#pragma once
// The capture helper's one job: live capture with libpcap, every frame
// written to standard output as a pcap stream, and what the window must
// know besides (the device, drops, the count at the stop, failures) as the
// lines of capture_helper/shared/capture_helper_report.h on standard error.
//
// The stream is flushed whenever the ring has nothing more waiting, so a
// lone frame leaves at once, and a burst leaves in large writes. The capture
// ends when standard input reaches its end (the window closed it: STOP),
// once the frames the ring took before the stop have been sent on (for at
// most a second), or at once when a stop signal comes (SIGTERM).
#include "capture_helper/helper_options.h"

#include <csignal>

namespace kestrune {

// Shared with the handler of the stop signals. Until the capture loop runs
// (opening, compiling the filter) the handler ends the process at once, as
// a stop before the capture began; from then on it raises `requested`, and
// the loop ends the capture in order.
struct StopSignal {
    volatile std::sig_atomic_t requested = 0;
    volatile std::sig_atomic_t capturing = 0;
};

// The process's exit status: 0 after a stop, 1 after a failure (told on
// standard error).
int stream_live_capture(const HelperOptions& options, StopSignal& stop_signal);

}  // namespace kestrune
