#pragma once
// The I/O graph: packets or bits per second over time, the traffic classes
// stacked in their own colours. Drawn here rather than with a chart library:
// it draws one column per pixel from the bins, so its cost follows the
// widget's width, not the packets (a chart of a series per class would hold
// and lay out every bin).
#include "statistics/io_timeline.h"

#include <QWidget>

namespace kestrune {

class IoGraphView final : public QWidget {
    Q_OBJECT
public:
    explicit IoGraphView(IoTimeline& timeline, QWidget* parent = nullptr);

    enum class Unit { Packets, Bits };
    void set_interval_ms(std::int64_t interval_ms);
    std::int64_t interval_ms() const { return _interval_ms; }
    void set_unit(Unit unit);
    // Live: the last kLiveIntervals intervals, as they come; otherwise the
    // whole span.
    void set_following(bool following);
    void set_dark(bool dark);
    static constexpr int kLiveIntervals = 120;

    // Draws the graph into `area` of `painter` (the widget, a picture, an SVG).
    void draw(QPainter& painter, const QRect& area);
    QSize sizeHint() const override { return {720, 360}; }

    // The colour of each class in either theme.
    static QColor class_colour(TrafficClass traffic_class, bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IoTimeline& _timeline;
    std::int64_t _interval_ms = 1000;
    Unit _unit = Unit::Packets;
    bool _following = false;
    bool _dark = true;
};

}  // namespace kestrune
