#include "records/packet_time.h"

#include <time.h>

#include <algorithm>
#include <limits>

namespace kestrune {
namespace {

constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kSecondsPerDay = 86400;
constexpr qint64 kSecondsPerHour = 3600;
// 146,097 days: the Gregorian calendar, weekdays included, repeats after it.
constexpr qint64 kCalendarCycleSeconds = 146097 * kSecondsPerDay;

// For b > 0, without overflow at either end of the range.
qint64 floor_div(qint64 a, qint64 b) { return a / b - (a % b < 0); }
qint64 floor_mod(qint64 a, qint64 b) {
    const qint64 r = a % b;
    return r < 0 ? r + b : r;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
qint64 days_from_civil(qint64 year, unsigned month, unsigned day) {
    year -= month <= 2;
    const qint64 era = floor_div(year, 400);
    const auto year_of_era = unsigned(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + qint64(day_of_era) - 719468;
}

// The local wall clock's seconds since the epoch at `seconds`: the calendar
// fields localtime_r gives, counted again as seconds. A time the local
// calendar cannot express (a year beyond an int) shows as UTC.
qint64 local_seconds_slowly(qint64 seconds) {
    const time_t when = time_t(seconds);
    tm local{};
    if (!localtime_r(&when, &local)) return seconds;
    const qint64 days = days_from_civil(qint64(local.tm_year) + 1900, unsigned(local.tm_mon + 1),
                                        unsigned(local.tm_mday));
    return days * kSecondsPerDay + local.tm_hour * kSecondsPerHour + local.tm_min * 60 +
           std::min(local.tm_sec, 59);
}

// localtime_r costs several hundred nanoseconds, and a report reads a time
// per packet: within an hour in which the zone's offset stays one (every
// hour but those of a change), the local time is the stamp plus that offset.
// Each thread keeps the hour it read last. Qt's and glibc's local-time calls
// check the zone file again on every reading, which costs more than all the
// rest; here the zone is read again once per second of the wall clock.
// The hour is kept for one zone: a program that sets TZ and calls tzset()
// itself sees the new zone at once.
struct ZoneHour {
    time_t zone_read_at = -1;
    const char* zone_names[2] = {nullptr, nullptr};
    long zone_offset = 0;
    qint64 hour = std::numeric_limits<qint64>::min();
    bool uniform = false;  // one offset for the whole hour
    qint64 offset = 0;
};
thread_local ZoneHour zone_hour;

bool same_zone(const ZoneHour& kept) {
    return kept.zone_names[0] == tzname[0] && kept.zone_names[1] == tzname[1] && kept.zone_offset == timezone;
}

qint64 local_seconds(qint64 seconds) {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME_COARSE, &wall);
    if (wall.tv_sec != zone_hour.zone_read_at) {
        tzset();
        zone_hour.zone_read_at = wall.tv_sec;
    }
    if (!same_zone(zone_hour)) {
        zone_hour.zone_names[0] = tzname[0];
        zone_hour.zone_names[1] = tzname[1];
        zone_hour.zone_offset = timezone;
        zone_hour.hour = std::numeric_limits<qint64>::min();
    }
    const qint64 hour = floor_div(seconds, kSecondsPerHour);
    if (hour != zone_hour.hour) {
        zone_hour.hour = hour;
        const qint64 first = hour * kSecondsPerHour, last = first + kSecondsPerHour - 1;
        const qint64 offset = local_seconds_slowly(first) - first;
        zone_hour.uniform = local_seconds_slowly(last) - last == offset;
        zone_hour.offset = offset;
    }
    return zone_hour.uniform ? seconds + zone_hour.offset : local_seconds_slowly(seconds);
}

}  // namespace

qint64 time_stamp_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * kMicrosPerSecond + now.tv_nsec / 1000;
}

qint64 time_stamp_of(const CaptureTime& time) {
    qint64 micros = time.microseconds % kMicrosPerSecond;
    qint64 seconds = time.seconds;
    qint64 carried = time.microseconds / kMicrosPerSecond - (micros < 0);
    if (micros < 0) micros += kMicrosPerSecond;
    qint64 stamp = 0;
    if (!__builtin_add_overflow(seconds, carried, &seconds) &&
        !__builtin_mul_overflow(seconds, kMicrosPerSecond, &stamp) && !__builtin_add_overflow(stamp, micros, &stamp))
        return stamp;
    // Folded into the cycle some 40,000 years away on the same side of 1970,
    // where the zone's rule for far times applies as it does to the time itself.
    constexpr qint64 kFar = 100 * kCalendarCycleSeconds;
    const qint64 in_cycle = time.seconds % kCalendarCycleSeconds;
    seconds = time.seconds >= 0 ? kFar + in_cycle : -kFar + in_cycle;
    carried = floor_div(time.microseconds, kMicrosPerSecond);
    carried = floor_mod(carried, kCalendarCycleSeconds);
    return (seconds + carried) * kMicrosPerSecond + micros;
}

qint64 local_epoch_ms(qint64 time_stamp) {
    const qint64 seconds = floor_div(time_stamp, kMicrosPerSecond);
    const qint64 millis = floor_mod(time_stamp, kMicrosPerSecond) / 1000;
    return local_seconds(seconds) * 1000 + millis;
}

quint32 local_ms_of_day(qint64 time_stamp) {
    return quint32(floor_mod(local_epoch_ms(time_stamp), kSecondsPerDay * 1000));
}

void write_time_of_day(quint32 milliseconds, char16_t* out) {
    const auto two = [&](int at, quint32 value) {
        out[at] = char16_t(u'0' + value / 10);
        out[at + 1] = char16_t(u'0' + value % 10);
    };
    const quint32 seconds_of_day = milliseconds / 1000;
    two(0, seconds_of_day / 3600);
    out[2] = u':';
    two(3, seconds_of_day / 60 % 60);
    out[5] = u':';
    two(6, seconds_of_day % 60);
    out[8] = u'.';
    const quint32 ms = milliseconds % 1000;
    out[9] = char16_t(u'0' + ms / 100);
    two(10, ms % 100);
}

QString packet_time_text(qint64 time_stamp) {
    QString text(kTimeOfDayLength, Qt::Uninitialized);
    write_packet_time(time_stamp, reinterpret_cast<char16_t*>(text.data()));
    return text;
}

}  // namespace kestrune
