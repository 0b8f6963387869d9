#pragma once
// The I/O graph: packets, bytes or bits per second over time, one line per
// graph in its own colour. Drawn here rather than with a chart library: it
// draws one point per pixel column from the bins, so its cost follows the
// widget's width, not the packets or the intervals.
#include "statistics/io_graph_bins.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace kestrune {

class IoGraphView final : public QWidget {
    Q_OBJECT
public:
    explicit IoGraphView(QWidget* parent = nullptr);

    enum class Unit { Packets, Bytes, Bits };
    struct Series {
        QString name;
        QColor colour;
        std::vector<IoCount> bins;
    };
    // The graphs to draw, their bins `interval_us` long from the first frame
    // (at `first_us`, microseconds since the epoch).
    void set_series(std::vector<Series> series, std::int64_t first_us, std::int64_t interval_us);
    void set_unit(Unit unit);
    void set_log_scale(bool log_scale);
    // Seconds from the first frame on the time axis rather than the time of day.
    void set_relative_time(bool relative);
    // Live: the last kLiveIntervals intervals, as they come; otherwise the
    // whole span.
    void set_following(bool following);
    void set_dark(bool dark);
    bool dark() const { return _dark; }
    static constexpr int kLiveIntervals = 120;

    // Draws the graph into `area` of `painter` (the widget, a picture, an SVG).
    void draw(QPainter& painter, const QRect& area);
    QSize sizeHint() const override { return {720, 360}; }
    // The colours of the background, the axes' ink and the grid.
    static QColor background_colour(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Series> _series;
    std::int64_t _first_us = 0;
    std::int64_t _interval_us = 1'000'000;
    Unit _unit = Unit::Packets;
    bool _log_scale = false;
    bool _relative = false;
    bool _following = false;
    bool _dark = true;
};

}  // namespace kestrune
