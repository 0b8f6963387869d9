#include "statistics/gui/io_graph_view.h"

#include "statistics/table_text.h"

#include <QPainter>

#include <algorithm>
#include <array>

namespace kestrune {
namespace {

constexpr int kMarginLeft = 70, kMarginRight = 12, kMarginTop = 28, kMarginBottom = 30;

QString axis_number(double v) {
    if (v >= 1e9) return QString::number(v / 1e9, 'g', 3) + u'G';
    if (v >= 1e6) return QString::number(v / 1e6, 'g', 3) + u'M';
    if (v >= 1e3) return QString::number(v / 1e3, 'g', 3) + u'k';
    return QString::number(v, 'g', 3);
}

}  // namespace

IoGraphView::IoGraphView(IoTimeline& timeline, QWidget* parent) : QWidget(parent), _timeline(timeline) {
    setMinimumSize(360, 200);
}

void IoGraphView::set_interval_ms(std::int64_t interval_ms) {
    _interval_ms = std::clamp(interval_ms, kShortestIntervalMs, kLongestIntervalMs);
    update();
}
void IoGraphView::set_unit(Unit unit) {
    _unit = unit;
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

QColor IoGraphView::class_colour(TrafficClass traffic_class, bool dark) {
    // One hue per class, lighter on the dark background.
    static const std::array<QColor, kTrafficClassCount> light = {
        QColor(0x1f77b4), QColor(0x2ca02c), QColor(0xd62728), QColor(0x9467bd),
        QColor(0x8c564b), QColor(0xe377c2), QColor(0xff7f0e), QColor(0x7f7f7f)};
    static const std::array<QColor, kTrafficClassCount> darker = {
        QColor(0x5dade2), QColor(0x58d68d), QColor(0xec7063), QColor(0xbb8fce),
        QColor(0xc39b77), QColor(0xf1a7dc), QColor(0xf5b041), QColor(0xaab7b8)};
    return (dark ? darker : light)[std::size_t(traffic_class)];
}

void IoGraphView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    draw(painter, rect());
}

void IoGraphView::draw(QPainter& painter, const QRect& area) {
    const QColor background = _dark ? QColor(0x1e1e1e) : QColor(0xffffff);
    const QColor ink = _dark ? QColor(0xdddddd) : QColor(0x202020);
    const QColor grid = _dark ? QColor(0x3a3a3a) : QColor(0xe0e0e0);
    painter.fillRect(area, background);
    const QRect plot = area.adjusted(kMarginLeft, kMarginTop, -kMarginRight, -kMarginBottom);
    if (plot.width() < 10 || plot.height() < 10) return;

    const std::vector<IoBin>& bins = _timeline.bins(_interval_ms);
    // A long span is binned coarser than asked (IoTimeline::kMostBins).
    const std::int64_t interval_ms = _timeline.bins_interval_ms();
    std::size_t first = 0, count = bins.size();
    if (_following && count > std::size_t(kLiveIntervals)) {
        first = count - kLiveIntervals;
        count = kLiveIntervals;
    }
    const int columns = plot.width();
    // Each pixel column shows the busiest interval that falls in it, so that
    // a burst stays visible however long the span.
    std::vector<std::array<double, kTrafficClassCount>> stacks(static_cast<std::size_t>(columns));
    std::vector<double> column_total(std::size_t(columns), 0.0);
    const double per_second = 1000.0 / double(interval_ms);
    for (std::size_t i = 0; i < count; ++i) {
        const IoBin& bin = bins[first + i];
        const auto x = std::size_t(count <= 1 ? 0 : i * std::size_t(columns) / count);
        double total = 0;
        std::array<double, kTrafficClassCount> values{};
        for (int c = 0; c < kTrafficClassCount; ++c) {
            values[std::size_t(c)] = (_unit == Unit::Packets ? double(bin.packets[std::size_t(c)])
                                                             : double(bin.bytes[std::size_t(c)]) * 8.0) *
                                     per_second;
            total += values[std::size_t(c)];
        }
        if (total >= column_total[x]) {
            column_total[x] = total;
            stacks[x] = values;
        }
    }
    // A span with fewer intervals than columns: each interval is as wide as its share.
    if (count > 0 && count < std::size_t(columns)) {
        for (int x = columns - 1; x >= 0; --x) {
            const auto i = std::size_t(std::size_t(x) * count / std::size_t(columns));
            const auto at = std::size_t(i * std::size_t(columns) / count);
            stacks[std::size_t(x)] = stacks[at];
            column_total[std::size_t(x)] = column_total[at];
        }
    }
    const double top = std::max(1.0, *std::max_element(column_total.begin(), column_total.end()));

    painter.setPen(grid);
    QFont small = painter.font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() * 0.85));
    painter.setFont(small);
    for (int g = 0; g <= 4; ++g) {
        const int y = plot.bottom() - plot.height() * g / 4;
        painter.setPen(grid);
        painter.drawLine(plot.left(), y, plot.right(), y);
        painter.setPen(ink);
        painter.drawText(QRect(area.left(), y - 8, kMarginLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         axis_number(top * g / 4));
    }

    // Stacked areas, drawn as one vertical line per column and class: a
    // polygon of a jagged rate (10 ms intervals) costs the rasterizer many
    // times more than the same area in straight lines.
    painter.setRenderHint(QPainter::Antialiasing, false);
    std::vector<double> base(std::size_t(columns), 0.0);
    QVector<QLineF> lines;
    lines.reserve(columns);
    for (int c = 0; c < kTrafficClassCount; ++c) {
        lines.clear();
        for (int x = 0; x < columns; ++x) {
            const double v = stacks[std::size_t(x)][std::size_t(c)];
            if (v <= 0) continue;
            const double low = base[std::size_t(x)];
            const double high = low + v;
            base[std::size_t(x)] = high;
            const double px = plot.left() + x + 0.5;
            lines.append(QLineF(px, plot.bottom() - low / top * plot.height(), px,
                                plot.bottom() - high / top * plot.height()));
        }
        if (lines.isEmpty()) continue;
        painter.setPen(QPen(class_colour(TrafficClass(c), _dark), 1));
        painter.drawLines(lines);
    }

    painter.setPen(ink);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
    const std::int64_t from = _timeline.start_ms() + std::int64_t(first) * interval_ms;
    const std::int64_t to = from + std::int64_t(count) * interval_ms;
    painter.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), 20), Qt::AlignLeft | Qt::AlignTop,
                     time_of_day_text(from));
    painter.drawText(QRect(plot.left(), plot.bottom() + 4, plot.width(), 20), Qt::AlignRight | Qt::AlignTop,
                     time_of_day_text(to));
    painter.drawText(QRect(area.left() + 4, area.top() + 4, kMarginLeft, 20), Qt::AlignLeft | Qt::AlignTop,
                     _unit == Unit::Packets ? QStringLiteral("Packets/s") : QStringLiteral("Bits/s"));
    // The legend, in the classes' order.
    int x = plot.left() + 80;
    for (int c = 0; c < kTrafficClassCount; ++c) {
        painter.fillRect(QRect(x, area.top() + 8, 10, 10), class_colour(TrafficClass(c), _dark));
        const QString name = QLatin1String(kTrafficClassNames[std::size_t(c)]);
        painter.drawText(QPoint(x + 14, area.top() + 18), name);
        x += 14 + painter.fontMetrics().horizontalAdvance(name) + 12;
    }
}

}  // namespace kestrune
