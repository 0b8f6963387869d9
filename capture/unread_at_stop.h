#pragma once
// The frames a stopped capture leaves behind: captured into the system's
// buffer before the stop, never read from it by the worker. They go when the
// capture closes, and the operator is told how many.
#include "records/captured_frame.h"

#include <QtGlobal>

namespace kestrune {

// `captured`: frames the system had put into its buffer when the stop was
// first seen. `decoded`: frames the worker decoded in the run (emitted,
// rejected by the target address or failed). `ignored_after_stop`: whether
// the one frame read and then ignored for the stop had arrived after the stop
// was asked for; one ignored but earlier is as unread as those still waiting.
quint64 frames_unread_at_stop(quint64 captured, quint64 decoded, bool ignored_after_stop);

// Whether a frame captured at `frame` came after `stop`, both read from the
// wall clock (libpcap's frame times are the kernel's CLOCK_REALTIME).
bool captured_after(CaptureTime frame, CaptureTime stop);

}  // namespace kestrune
