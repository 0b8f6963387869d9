/*
 * Draws a stream's laid-out rows in a scrolling viewport. The vertical scroll bar holds the
 * position: its value times _rows_per_step is the top row, from which painting, clicks and the
 * visible text all work. A new layout or size passes through _update_scroll_range, which sets both
 * the range and that factor. A mark is only stored; paintEvent measures and draws it.
 */
#include "streams/gui/follow_text_view.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <climits>

namespace kestrune {
namespace {

// A tab (node 1's rows in hex dumps and raw) as the spaces a view shows.
QString shown(QString text) {
    // Each character is replaced on its own, whatever its column, so a string shown in parts is
    // the same as the whole shown at once. paintEvent needs that to measure a mark by its prefix.
    text.replace(u'\t', QStringLiteral("    "));
    text.replace(u'\r', u' ');
    return text;
}

QString shown(const std::string& text) {
    return shown(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

// The first `count` code points of `text`.
QString code_points(const QString& text, std::size_t count) {
    // `at` counts UTF-16 units, and a high surrogate takes two: for an emoji followed by "ab" and
    // a count of 2 it goes 0, 2, 3.
    qsizetype at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += text[at].isHighSurrogate() ? 2 : 1;
    return text.left(at);
}

}  // namespace

FollowTextView::FollowTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    set_colours(QColor(0x7f, 0, 0), QColor(0xfb, 0xed, 0xed), QColor(0, 0, 0x7f), QColor(0xed, 0xed, 0xfb));
}

void FollowTextView::set_layout(std::unique_ptr<streams::FollowLayout> layout) {
    _layout = std::move(layout);
    // The mark's row and column belong to the old layout.
    _mark.reset();
    verticalScrollBar()->setValue(0);
    _update_scroll_range();
    viewport()->update();
}

void FollowTextView::set_colours(QColor text0, QColor back0, QColor text1, QColor back1) {
    _colours[0][0] = text0;
    _colours[0][1] = back0;
    _colours[1][0] = text1;
    _colours[1][1] = back1;
    viewport()->update();
}

int FollowTextView::rows_on_screen() const {
    const int line = fontMetrics().lineSpacing();
    // Whole rows only: 205 pixels at 20 a row give 10.
    return std::max(1, viewport()->height() / std::max(1, line));
}

std::uint64_t FollowTextView::top_row() const {
    return std::uint64_t(verticalScrollBar()->value()) * _rows_per_step;
}

void FollowTextView::_update_scroll_range() {
    const std::uint64_t rows = _layout ? _layout->row_count() : 0;
    // Tested first because the subtraction is unsigned: 10 rows on a screen of 30 must give 0, not
    // wrap.
    const std::uint64_t last_top = rows > std::uint64_t(rows_on_screen())
                                       ? rows - std::uint64_t(rows_on_screen())
                                       : 0;
    // Adding one keeps the steps within an int. For last_top 5,000,000,000 the quotient is 2 and
    // the step 3, so the range, rounded up to reach the last rows, ends at 1,666,666,667.
    _rows_per_step = last_top / INT_MAX + 1;
    verticalScrollBar()->setRange(0, int((last_top + _rows_per_step - 1) / _rows_per_step));
    verticalScrollBar()->setPageStep(std::max(1, int(std::uint64_t(rows_on_screen()) / _rows_per_step)));
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                      int(streams::FollowLayout::kColumns + 8);
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void FollowTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    _update_scroll_range();
}

void FollowTextView::_scroll_to_row(std::uint64_t row) {
    // Half a screen above puts the row near the middle: row 100 with 30 on screen gives top 85.
    const std::uint64_t top = row >= std::uint64_t(rows_on_screen() / 2)
                                  ? row - std::uint64_t(rows_on_screen() / 2)
                                  : 0;
    verticalScrollBar()->setValue(int(std::min<std::uint64_t>(top / _rows_per_step, INT_MAX)));
}

void FollowTextView::mark(std::uint64_t row, std::size_t column, std::size_t length) {
    _mark = Mark{row, column, length};
    // A row already on screen is marked where it is, without moving the text.
    if (row < top_row() || row >= top_row() + std::uint64_t(rows_on_screen())) _scroll_to_row(row);
    viewport()->update();
}

std::optional<std::uint64_t> FollowTextView::row_at(QPoint point) const {
    // A negative y is refused because the division below rounds toward zero and would take -5 for
    // the top row.
    if (!_layout || point.y() < 0) return std::nullopt;
    const std::uint64_t row = top_row() + std::uint64_t(point.y() / std::max(1, fontMetrics().lineSpacing()));
    if (row >= _layout->row_count()) return std::nullopt;
    return row;
}

QString FollowTextView::visible_text() const {
    QStringList lines;
    if (!_layout) return {};
    const std::uint64_t end = std::min(_layout->row_count(), top_row() + std::uint64_t(rows_on_screen()));
    for (std::uint64_t r = top_row(); r < end; ++r) lines.append(shown(_layout->row(r).text));
    return lines.join(u'\n');
}

void FollowTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    if (!_layout) return;
    const QFontMetrics metrics = fontMetrics();
    const int line = metrics.lineSpacing();
    const int left = 4 - horizontalScrollBar()->value();
    const std::uint64_t top = top_row();
    // One more than fits whole, for the row cut by the bottom edge.
    const std::uint64_t end = std::min(_layout->row_count(), top + std::uint64_t(rows_on_screen()) + 1);
    for (std::uint64_t r = top; r < end; ++r) {
        const streams::FollowLayout::Row row = _layout->row(r);
        const int side = int(row.side);
        const int y = int(r - top) * line;
        painter.fillRect(QRect(0, y, viewport()->width(), line), _colours[side][1]);
        // Kept unexpanded because the mark counts code points of the layout's own text, where a
        // tab is one.
        const QString raw = QString::fromUtf8(row.text.data(), qsizetype(row.text.size()));
        const QString text = shown(raw);
        if (_mark && _mark->row == r) {
            // Measured on the text as shown: a tab before the match is four columns.
            const QString before = code_points(raw, _mark->column);
            const QString marked = code_points(raw.mid(before.size()), _mark->length);
            const int from = metrics.horizontalAdvance(shown(before));
            const int width = metrics.horizontalAdvance(shown(marked));
            // At least two pixels, so a mark of no width can still be seen; drawn before the text
            // so as not to cover it.
            painter.fillRect(QRect(left + from, y, std::max(width, 2), line), palette().highlight());
        }
        painter.setPen(_colours[side][0]);
        painter.drawText(QPoint(left, y + metrics.ascent()), text);
    }
}

void FollowTextView::mousePressEvent(QMouseEvent* event) {
    QAbstractScrollArea::mousePressEvent(event);
    // row_at gives no row without a layout, so _layout can be used here.
    if (const std::optional<std::uint64_t> row = row_at(event->position().toPoint()))
        emit frame_clicked(_layout->row(*row).frame);
}

}  // namespace kestrune
