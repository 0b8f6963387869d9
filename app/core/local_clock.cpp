/*
 * Works in whole milliseconds with division that rounds down, so moments before 1970 and zones
 * behind UTC also give a valid time of day.
 */
#include "app/core/local_clock.h"

#include <QDateTime>

namespace kestrune {
namespace {

constexpr qint64 kMsecsPerDay = 24 * 60 * 60 * 1000;

// C++ division truncates towards zero; this rounds down: floor_div(-1, 1000) is -1, not 0. `b`
// must not be zero.
qint64 floor_div(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

QTime local_time_of(qint64 utc_msecs, int offset_seconds) {
    const qint64 local = utc_msecs + qint64(offset_seconds) * 1000;
    // At 0 ms UTC and an offset of -3600 s, local is -3600000; its day is -1, which leaves
    // 82800000 ms, or 23:00.
    const qint64 of_day = local - floor_div(local, kMsecsPerDay) * kMsecsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(of_day));
}

QTime LocalClock::now() {
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = floor_div(utc, 1000);
    if (second != offset_second_) {
        offset_seconds_ = QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc();
        offset_second_ = second;
    }
    return local_time_of(utc, offset_seconds_);
}

}  // namespace kestrune
