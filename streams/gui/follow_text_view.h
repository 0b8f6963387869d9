#pragma once
// The followed stream's text, drawn row by row from its layout: only the
// rows on screen are made, so a stream of any length opens and scrolls at
// once. Each row has its side's colours; a click names the row's frame.
#include "streams/follow_layout.h"

#include <QAbstractScrollArea>
#include <QColor>

#include <cstdint>
#include <memory>

namespace kestrune {

class FollowTextView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit FollowTextView(QWidget* parent = nullptr);

    void set_layout(std::unique_ptr<streams::FollowLayout> layout);
    const streams::FollowLayout* layout() const { return _layout.get(); }
    // Text and background of each side's rows.
    void set_colours(QColor text0, QColor back0, QColor text1, QColor back1);
    // Marks `length` code points from (row, column) and scrolls to them.
    void mark(std::uint64_t row, std::size_t column, std::size_t length);
    // The first row on screen, and how many fit.
    std::uint64_t top_row() const;
    int rows_on_screen() const;
    // The rows on screen as text, one a line (what a reader of the view sees).
    QString visible_text() const;
    // The row at a point of the viewport, or none past the last.
    std::optional<std::uint64_t> row_at(QPoint point) const;

signals:
    void frame_clicked(std::uint64_t frame);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _update_scroll_range();
    void _scroll_to_row(std::uint64_t row);

    std::unique_ptr<streams::FollowLayout> _layout;
    QColor _colours[2][2];  // [side][text, background]
    // A scroll bar counts in int: a stream of more rows moves it by steps
    // of several rows.
    std::uint64_t _rows_per_step = 1;
    struct Mark {
        std::uint64_t row = 0;
        std::size_t column = 0, length = 0;
    };
    std::optional<Mark> _mark;
};

}  // namespace kestrune
