/*
 * Formats times, durations, rates and CSV lines, each call from its arguments alone.
 */
#include "statistics/table_text.h"

namespace kestrune {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

}  // namespace

QString time_of_day_text(std::int64_t time_ms) {
    std::int64_t of_day = time_ms % kDayMs;
    // The remainder keeps the sign of the time, so one before the epoch needs a day added: -1
    // becomes 86399999, shown as 23:59:59.999.
    if (of_day < 0) of_day += kDayMs;
    const auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, u'0'); };
    return two(of_day / 3'600'000) + u':' + two(of_day / 60'000 % 60) + u':' + two(of_day / 1000 % 60) +
           u'.' + QString::number(of_day % 1000).rightJustified(3, u'0');
}

QString seconds_text(std::int64_t duration_ms) {
    return QString::number(double(duration_ms) / 1000.0, 'f', 3);
}

QString rate_text(double per_second) { return QString::number(per_second, 'f', 2); }

QString csv_line(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += u',';
        QString field = fields[i];
        // A minus before a digit is left as a number: -5 stays as it is, -A gets the apostrophe.
        // The test for empty comes first, as field[0] needs a character.
        const bool formula = !field.isEmpty() && QStringView(u"=+-@").contains(field[0]) &&
                             !(field[0] == u'-' && field.size() > 1 && field[1].isDigit());
        if (formula) field.prepend(u'\'');
        if (formula || field.contains(u',') || field.contains(u'"') || field.contains(u'\n') ||
            field.contains(u'\r')) {
            // Doubled before the outer quotes go on, or those would be doubled too.
            field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            field = u'"' + field + u'"';
        }
        line += field;
    }
    return line + QStringLiteral("\r\n");
}

}  // namespace kestrune
