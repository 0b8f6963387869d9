/*
 * Paints per-interval counts as rate curves on a time axis. The setters only store state and ask
 * for an update; Qt later calls paintEvent, which hands the widget's rectangle to draw, and draw
 * can also be given another painter and area. A drawing first chooses the span of intervals, then
 * reduces each series to one value per pixel column, takes the value axis from those values, and
 * last paints grid, curves, time ticks and legend. All series share one start, one interval and
 * one value scale.
 */
#include "statistics/gui/io_graph_view.h"

#include "statistics/io_graph_text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrune {
namespace {

constexpr int kMarginLeft = 70, kMarginRight = 16, kMarginTop = 28, kMarginBottom = 30;
constexpr int kTimeTicks = 4;

// Keeps three significant digits after scaling: 1500000 gives 1.5M and 1500 gives 1.5k.
QString axis_number(double v) {
    if (v >= 1e9) return QString::number(v / 1e9, 'g', 3) + u'G';
    if (v >= 1e6) return QString::number(v / 1e6, 'g', 3) + u'M';
    if (v >= 1e3) return QString::number(v / 1e3, 'g', 3) + u'k';
    return QString::number(v, 'g', 3);
}

QString unit_text(IoGraphView::Unit unit) {
    switch (unit) {
    case IoGraphView::Unit::Packets: return QStringLiteral("Packets/s");
    case IoGraphView::Unit::Bytes: return QStringLiteral("Bytes/s");
    case IoGraphView::Unit::Bits: return QStringLiteral("Bits/s");
    }
    return {};
}

}  // namespace

IoGraphView::IoGraphView(QWidget* parent) : QWidget(parent) { setMinimumSize(360, 200); }

void IoGraphView::set_series(std::vector<Series> series, std::int64_t first_us, std::int64_t interval_us) {
    _series = std::move(series);
    _first_us = first_us;
    // draw divides by the interval, so zero or a negative one becomes 1 microsecond.
    _interval_us = std::max<std::int64_t>(interval_us, 1);
    update();
}
void IoGraphView::set_unit(Unit unit) {
    _unit = unit;
    update();
}
void IoGraphView::set_log_scale(bool log_scale) {
    _log_scale = log_scale;
    update();
}
void IoGraphView::set_relative_time(bool relative) {
    _relative = relative;
    update();
}
void IoGraphView::set_following(bool following) {
    _following = following;
    update();
}
void IoGraphView::set_dark(bool dark) {
    _dark = dark;
    update();
}

QColor IoGraphView::background_colour(bool dark) { return dark ? QColor(0x1e1e1e) : QColor(0xffffff); }

void IoGraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, rect());
}

void IoGraphView::draw(QPainter& painter, const QRect& area) {
    const QColor ink = _dark ? QColor(0xdddddd) : QColor(0x202020);
    const QColor grid = _dark ? QColor(0x3a3a3a) : QColor(0xe0e0e0);
    painter.fillRect(area, background_colour(_dark));
    const QRect plot = area.adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom);
    // Past this point the plot has at least 10 columns, so the divisions by columns hold and a
    // negative width is never cast to an unsigned size.
    if (plot.width() < 10 || plot.height() < 10) return;

    std::size_t count = 0;
    for (const Series& s : _series) count = std::max(count, s.bins.size());
    std::size_t first = 0;
    // The window is cut from the longest series, so that all series show the same times: 500
    // intervals give first = 380 and count = 120.
    if (_following && count > std::size_t(kLiveIntervals)) {
        first = count - kLiveIntervals;
        count = kLiveIntervals;
    }
    const auto columns = std::size_t(plot.width());
    // Turns a bin's total into a rate: at 100 ms intervals this is 10, so 5 frames in a bin show
    // as 50 packets/s.
    const double per_second = 1e6 / double(_interval_us);
    const auto value_of = [&](const IoCount& bin) {
        switch (_unit) {
        case Unit::Packets: return double(bin.frames) * per_second;
        case Unit::Bytes: return double(bin.bytes) * per_second;
        case Unit::Bits: return double(bin.bytes) * 8.0 * per_second;
        }
        return 0.0;
    };
    // Each pixel column shows the busiest interval that falls in it, so that
    // a burst stays visible however long the span; a span of fewer intervals
    // than columns gives each interval its share of them.
    std::vector<std::vector<double>> points(_series.size(), std::vector<double>(columns, 0.0));
    double top = 0, lowest_positive = 0;
    for (std::size_t g = 0; g < _series.size(); ++g) {
        const std::vector<IoCount>& bins = _series[g].bins;
        if (count == 0) continue;
        if (count >= columns) {
            // 1000 intervals on 250 columns put intervals 0 to 3 in column 0. A series shorter
            // than the longest stops early and keeps its zeros.
            for (std::size_t i = 0; i < count && first + i < bins.size(); ++i) {
                const std::size_t x = i * columns / count;
                points[g][x] = std::max(points[g][x], value_of(bins[first + i]));
            }
        } else {
            // 120 intervals on 480 columns repeat each one over 4 columns.
            for (std::size_t x = 0; x < columns; ++x) {
                const std::size_t i = first + x * count / columns;
                if (i < bins.size()) points[g][x] = value_of(bins[i]);
            }
        }
        for (const double v : points[g]) {
            top = std::max(top, v);
            if (v > 0 && (lowest_positive == 0 || v < lowest_positive)) lowest_positive = v;
        }
    }
    // The value axis: linear from 0, or logarithmic over the decades the values span.
    double low_decade = 0, high_decade = 1;
    if (_log_scale) {
        // Values from 30 to 4500 give decades 1 to 4, an axis from 10 to 10000. At least one
        // decade is kept so that y_of never divides by zero; with no positive value the axis runs
        // from 1 to 10.
        low_decade = lowest_positive > 0 ? std::floor(std::log10(lowest_positive)) : 0;
        high_decade = std::max(low_decade + 1, std::ceil(std::log10(std::max(top, 1e-9))));
    }
    // Raised only after the decades are taken, so that rates below 1 keep their own decades while
    // the linear scale never divides by zero.
    top = std::max(top, 1.0);
    const auto y_of = [&](double v) {
        double share = 0;
        if (_log_scale)
            share = v <= 0 ? 0
                           : std::clamp((std::log10(v) - low_decade) / (high_decade - low_decade), 0.0, 1.0);
        else
            share = v / top;
        // Screen y grows downwards; zero lies on the bottom line in either scale.
        return plot.bottom() - share * plot.height();
    };

    QFont small = painter.font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() * 0.85));
    painter.setFont(small);
    // One step per decade, or quarters of the linear axis; never 0, as the loop below divides by
    // it.
    const int lines = _log_scale ? int(high_decade - low_decade) : 4;
    for (int g = 0; g <= lines; ++g) {
        const int y = plot.bottom() - plot.height() * g / lines;
        painter.setPen(grid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(ink);
        const double value = _log_scale ? std::pow(10.0, low_decade + g) : top * g / lines;
        painter.drawText(QRect(area.left(), y - 8, kMarginLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         axis_number(value));
    }

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (std::size_t g = 0; g < _series.size(); ++g) {
        QPolygonF line;
        line.reserve(qsizetype(columns));
        for (std::size_t x = 0; x < columns; ++x)
            line.append(QPointF(plot.left() + double(x) + 0.5, y_of(points[g][x])));
        painter.setPen(QPen(_series[g].colour, 1.5));
        painter.drawPolyline(line);
    }

    painter.setPen(ink);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
    // The time axis: the span's ends and the ticks between, with the date
    // when the span crosses midnight.
    const std::int64_t from = std::int64_t(first) * _interval_us;
    // Both are microseconds counted from _first_us: bin 380 onwards at 1 s intervals gives from =
    // 380000000, and 120 bins give span = 120000000.
    const std::int64_t span = std::int64_t(count) * _interval_us;
    const bool with_date = !_relative && io_span_crosses_days(_first_us, from + span);
    const std::int64_t tick = std::max<std::int64_t>(span / kTimeTicks, 1);
    for (int t = 0; t <= kTimeTicks; ++t) {
        const int x = plot.left() + plot.width() * t / kTimeTicks;
        const Qt::Alignment align = t == 0            ? Qt::AlignLeft
                                    : t == kTimeTicks ? Qt::AlignRight
                                                      : Qt::AlignHCenter;
        const int width = 160;
        const int left = t == 0 ? x : t == kTimeTicks ? x - width : x - width / 2;
        painter.drawLine(x, plot.bottom(), x, plot.bottom() + 3);
        painter.drawText(
            QRect(left, plot.bottom() + 4, width, 20), align | Qt::AlignTop,
            io_axis_time_text(_first_us, from + span * t / kTimeTicks, tick, _relative, with_date));
    }
    painter.drawText(QRect(area.left() + 4, area.top() + 4, kMarginLeft, 20), Qt::AlignLeft | Qt::AlignTop,
                     unit_text(_unit));
    // The legend, in the graphs' order.
    int x = plot.left() + 80;
    for (const Series& s : _series) {
        painter.fillRect(QRect(x, area.top() + 8, 10, 10), s.colour);
        painter.drawText(QPoint(x + 14, area.top() + 18), s.name);
        // Steps past the swatch and its gap (14), the name in the small font, and 12 more before
        // the next graph.
        x += 14 + painter.fontMetrics().horizontalAdvance(s.name) + 12;
    }
}

}  // namespace kestrune
