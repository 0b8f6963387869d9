/*
 * Turns bins already counted and microsecond offsets into display text, keeping no state: the date
 * check looks at a whole span once, and its answer can be passed as the flag that puts dates on
 * each axis label.
 */
#include "statistics/io_graph_text.h"

#include "statistics/table_text.h"

#include <QDateTime>

namespace kestrune {
namespace {

// Seconds as few digits as the interval needs: "0.001", "2.5", "600".
QString seconds_of(std::int64_t us, std::int64_t interval_us) {
    const int decimals = interval_us >= 1'000'000 ? 0
                         : interval_us >= 100'000 ? 1
                         : interval_us >= 10'000  ? 2
                                                  : 3;
    return QString::number(double(us) / 1e6, 'f', decimals);
}

}  // namespace

QString io_graph_csv(const std::vector<IoGraphColumn>& graphs, std::int64_t interval_us) {
    QStringList header = {QStringLiteral("Interval start (s)")};
    std::size_t lines = 0;
    for (const IoGraphColumn& graph : graphs) {
        header << graph.name + QStringLiteral(" frames") << graph.name + QStringLiteral(" bytes");
        // The longest graph sets the line count; with no graphs only the header comes out.
        lines = std::max(lines, graph.bins.size());
    }
    QString out = csv_line(header);
    for (std::size_t i = 0; i < lines; ++i) {
        QStringList fields = {seconds_of(std::int64_t(i) * interval_us, interval_us)};
        for (const IoGraphColumn& graph : graphs) {
            // Empty fields keep later graphs under their own headings, and tell "not counted" from
            // a counted 0.
            if (i < graph.bins.size())
                fields << QString::number(graph.bins[i].frames) << QString::number(graph.bins[i].bytes);
            else
                fields << QString() << QString();
        }
        out += csv_line(fields);
    }
    return out;
}

QString io_axis_time_text(std::int64_t first_us, std::int64_t offset_us, std::int64_t tick_us, bool relative,
                          bool with_date) {
    if (relative) return QString::number(double(offset_us) / 1e6, 'g', 6) + QStringLiteral(" s");
    // Added before dividing, so that both remainders count: 1'999 + 1 us is 2 ms, not 1.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch((first_us + offset_us) / 1000);
    QString format = tick_us < 1'000'000 ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss");
    if (with_date) format = QStringLiteral("yyyy-MM-dd ") + format;
    return at.toString(format);
}

bool io_span_crosses_days(std::int64_t first_us, std::int64_t span_us) {
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(first_us / 1000);
    const QDateTime last = QDateTime::fromMSecsSinceEpoch((first_us + span_us) / 1000);
    // Compares local dates, not length: two seconds from 23:59:59 cross, ten hours from 08:00
    // don't.
    return first.date() != last.date();
}

}  // namespace kestrune
