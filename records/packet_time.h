#pragma once
// A packet's time stamp, microseconds since the epoch, and the local
// wall-clock time it shows as. The stamp is the whole time, so whatever
// counts time over a capture (the statistics) needs no guess at midnight;
// the text is made where a time is shown.
#include "records/captured_frame.h"

#include <QString>

#include <cstdint>

namespace kestrune {

// The local wall clock now, as a time stamp.
qint64 time_stamp_now();
// A capture file's time as a time stamp. Microseconds of a second or more
// (a hostile file may hold any value) carry into the seconds. A time beyond
// what a 64-bit stamp holds (some 292,000 years from 1970) is moved by whole
// 400-year cycles of the calendar, which keep its local time of day.
qint64 time_stamp_of(const CaptureTime& time);

// The stamp as seconds since the epoch on the local wall clock of the time
// zone then (its UTC offset added), times 1000, plus the milliseconds,
// truncated. A leap second (:60) reads as the second before it. The zone is
// read again at most once per second of the wall clock, so a change of the
// system's zone shows within a second.
qint64 local_epoch_ms(qint64 time_stamp);
// The milliseconds of the local day, 0 to 86,399,999.
quint32 local_ms_of_day(qint64 time_stamp);

// "HH:MM:SS.mmm", `kTimeOfDayLength` units.
inline constexpr qsizetype kTimeOfDayLength = 12;
void write_time_of_day(quint32 milliseconds_of_day, char16_t* out);
// The local time of day of the stamp, "HH:MM:SS.mmm" with truncated milliseconds.
QString packet_time_text(qint64 time_stamp);
inline void write_packet_time(qint64 time_stamp, char16_t* out) {
    write_time_of_day(local_ms_of_day(time_stamp), out);
}

}  // namespace kestrune
