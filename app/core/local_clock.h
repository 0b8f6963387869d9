#pragma once
// The local wall-clock time, cheap enough to read once per captured frame.
//
// QTime::currentTime() asks the C library for the local time, and glibc then
// checks the time zone file again (a stat of /etc/localtime when TZ is not
// set) on every call: about 2 microseconds, as much as decoding a frame. The
// offset from UTC only changes at a time zone transition, so it is looked up
// once per wall-clock second and applied to the UTC time in between.
#include <QTime>
#include <QtGlobal>

namespace kestrune {

// The local time of day at `utc_msecs` since the epoch, for a zone that is
// `offset_seconds` ahead of UTC.
QTime local_time_of(qint64 utc_msecs, int offset_seconds);

class LocalClock {
public:
    // The local time now; not for use from two threads at once.
    QTime now();

private:
    qint64 offset_second_ = -1;  // the UTC second the offset was looked up in
    int offset_seconds_ = 0;
};

}  // namespace kestrune
