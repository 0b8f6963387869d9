#pragma once
// The capture helper's one job: live capture with libpcap, every frame
// written to standard output as a pcap stream, and what the window must
// know besides (the device, drops, the count at the stop, failures) as the
// lines of capture_helper/shared/capture_helper_report.h on standard error.
//
// The stream is flushed whenever the ring has nothing more waiting, so a
// lone frame leaves at once, and a burst leaves in large writes. The capture
// ends when standard input reaches its end (the window closed it: STOP) or
// `stop_signal` goes up (SIGTERM).
#include "capture_helper/helper_options.h"

#include <csignal>

namespace kestrune {

// The process's exit status: 0 after a stop, 1 after a failure (told on
// standard error).
int stream_live_capture(const HelperOptions& options, const volatile std::sig_atomic_t& stop_signal);

}  // namespace kestrune
