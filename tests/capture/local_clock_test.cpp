// The worker's cheap local clock: the UTC time plus a cached offset.
#include "app/core/local_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrune;

namespace {

TEST(LocalTimeOf, AppliesTheOffsetAndWrapsAtMidnight) {
    struct Case {
        qint64 utc_msecs;
        int offset_seconds;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "00:00:00.000"},
        {86'399'999, 0, "23:59:59.999"},
        {1'000, -3'600, "23:00:01.000"},                 // the day before, west of UTC
        {-1, 0, "23:59:59.999"},                         // before the epoch
        {23 * 3'600'000LL + 42, 2 * 3'600, "01:00:00.042"},  // the next day, east of UTC
        {1'700'000'000'123LL, 45'900, "10:58:20.123"},   // UTC+12:45
        {1'700'000'000'999LL, -34'200, "12:43:20.999"},  // UTC-09:30
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local_time_of(c.utc_msecs, c.offset_seconds).toString("HH:mm:ss.zzz").toStdString(), c.expected)
            << c.utc_msecs << " " << c.offset_seconds;
    }
}

TEST(LocalClock, AgreesWithQtsLocalTime) {
    for (const char* zone : {"UTC0", "EST5EDT", "Asia/Kolkata", "Pacific/Chatham"}) {
        setenv("TZ", zone, 1);
        tzset();
        LocalClock clock;
        const QTime before = QTime::currentTime();
        const QTime mine = clock.now();
        const QTime after = QTime::currentTime();
        // Allow for the few microseconds between the readings, and for midnight.
        const int spread = (before.msecsTo(after) + 86'400'000) % 86'400'000;
        const int offset = (before.msecsTo(mine) + 86'400'000) % 86'400'000;
        EXPECT_LE(offset, spread) << zone << " " << mine.toString().toStdString();
    }
    unsetenv("TZ");
    tzset();
}

}  // namespace
