#include "statistics/traffic_clock.h"

namespace kestrune {
namespace {

// More than half a day back is taken for the next day; a smaller step back
// (frames a file holds out of order) stays where it is.
constexpr std::int64_t kWrapStepMs = kDayMs / 2;

int digits(QStringView text, qsizetype from, qsizetype count) {
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> time_of_day_ms(QStringView text) {
    if (text.size() != 12 || text[2] != u':' || text[5] != u':' || text[8] != u'.') return std::nullopt;
    const int hours = digits(text, 0, 2);
    const int minutes = digits(text, 3, 2);
    const int seconds = digits(text, 6, 2);
    const int millis = digits(text, 9, 3);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || millis < 0)
        return std::nullopt;
    return ((hours * 60LL + minutes) * 60 + seconds) * 1000 + millis;
}

std::int64_t CaptureClock::next(QStringView time_text) { return next(time_of_day_ms(time_text)); }

std::int64_t CaptureClock::next(std::optional<std::int64_t> of_day) {
    if (!of_day) return _last;
    std::int64_t t = _day_start + *of_day;
    if (_started && t < _last - kWrapStepMs) {
        _day_start += kDayMs;
        t += kDayMs;
    }
    _started = true;
    _last = t;
    return t;
}

}  // namespace kestrune
