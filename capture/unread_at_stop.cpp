#include "capture/unread_at_stop.h"

namespace kestrune {
namespace {

qint64 microseconds_since_epoch(CaptureTime t) { return t.seconds * 1000000 + t.microseconds; }

}  // namespace

quint64 frames_unread_at_stop(quint64 captured, quint64 decoded, bool ignored_after_stop) {
    // A frame that arrived after the stop was read but is not in the count.
    const quint64 accounted = decoded + (ignored_after_stop ? 1 : 0);
    // More read than counted means counts from different starts: tell nothing.
    return captured > accounted ? captured - accounted : 0;
}

bool captured_after(CaptureTime frame, CaptureTime stop) {
    return microseconds_since_epoch(frame) > microseconds_since_epoch(stop);
}

}  // namespace kestrune
