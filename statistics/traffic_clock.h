#pragma once
// A packet's time as a count of milliseconds that only moves on, made from
// the time of day its row shows. The store keeps no date, so a capture that
// runs past midnight would seem to go back almost a day: such a step is read
// as the next day.
#include <QStringView>

#include <cstdint>
#include <optional>

namespace kestrune {

inline constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

// "HH:MM:SS.mmm" as milliseconds of the day; none for any other text.
std::optional<std::int64_t> time_of_day_ms(QStringView text);

class CaptureClock {
public:
    // The time of the next packet, whose row shows `time_text`. A text that
    // is not a time of day gives the time before it, so that an odd row
    // neither starts a new day nor goes back to the first.
    std::int64_t next(QStringView time_text);
    // The same for a time already read as milliseconds of the day (none: not a time of day).
    std::int64_t next(std::optional<std::int64_t> of_day);
    void clear() { *this = CaptureClock(); }

private:
    std::int64_t _day_start = 0;
    std::int64_t _last = 0;
    bool _started = false;
};

}  // namespace kestrune
