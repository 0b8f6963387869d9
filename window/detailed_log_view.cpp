// The detailed log's view: its entries, the layout of its lines, scrolling
// and painting. Selection and input are in detailed_log_view_input.cpp.
#include "window/detailed_log_view.h"

#include "window/detailed_log_accessible.h"

#include <QAccessible>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kestrune {
namespace {

// Entries kept split into lines, and line heights kept: a few screens' worth.
constexpr size_t kLineCacheEntries = 512;
constexpr size_t kHeightCacheLines = 8192;

}  // namespace

DetailedLogView::DetailedLogView(BlockText block_text, QWidget* parent)
    : QAbstractScrollArea(parent), _block_text(std::move(block_text)) {
    // A plain-text document's own defaults, with what the window's text
    // views set: a fixed direction, and wrapping as QPlainTextEdit wraps.
    const QTextDocument defaults;
    _text_option = defaults.defaultTextOption();
    _text_option.setTextDirection(Qt::LeftToRight);
    _text_option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _document_margin = defaults.documentMargin();

    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_KeyCompression);
    setInputMethodHints(Qt::ImhMultiLine);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            &DetailedLogView::_on_scroll_action);
    static const bool accessible_installed = [] {
        QAccessible::installFactory(detailed_log_accessible);
        return true;
    }();
    Q_UNUSED(accessible_installed);
}

DetailedLogView::~DetailedLogView() = default;

// --- entries -----------------------------------------------------------------

void DetailedLogView::_tell_inserted(qsizetype first_entry) {
    // Assistive technology hears of new text as a text view tells it: the
    // inserted text with its place (made only while someone listens).
    if (!QAccessible::isActive() || first_entry >= _entries.entry_count()) return;
    const qsizetype start = _entries.first_char(first_entry);
    const qsizetype from_place = first_entry == 0 ? start : start - 1;  // the line feed before it
    QString inserted = log_text_between(
        _entries, place_of(from_place),
        log_end(_entries, [this](qsizetype entry) { return entry_text(entry); }),
        [this](qsizetype entry) { return entry_text(entry); }, LogCharacters::kShown);
    inserted.replace(u'\n', QChar::ParagraphSeparator);  // as a text cursor's selected text has them
    QAccessibleTextInsertEvent event(this, int(from_place), inserted);
    QAccessible::updateAccessibility(&event);
}

void DetailedLogView::append_event(const QString& text) {
    const bool at_bottom = isVisible() && _at_bottom();
    const qsizetype first_new = _entries.entry_count();
    _entries.append_event(text);
    _tell_inserted(first_new);
    _adjust_scroll_bars();
    if (at_bottom) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (!isVisible()) _end_owed_on_show = true;
    viewport()->update();
}

void DetailedLogView::append_packets(qsizetype first_row, qsizetype end_row) {
    if (first_row >= end_row) return;
    const bool at_bottom = isVisible() && _at_bottom();
    const qsizetype first_new = _entries.entry_count();
    for (qsizetype row = first_row; row < end_row; ++row) {
        const QString text = with_line_feeds(_block_text(row));
        _entries.append_packet(row, line_count_of(text), text.size());
    }
    _tell_inserted(first_new);
    _adjust_scroll_bars();
    // At the bottom the view goes to the scroll bar's end, as an append
    // keeps a text view there; elsewhere only as far as the last line needs.
    // Hidden (another tab in front), it only notes that it owes the end:
    // measuring lines for a view nobody sees would cost every tick.
    if (!isVisible())
        _end_owed_on_show = true;
    else if (at_bottom)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else
        _scroll_to_end();
    viewport()->update();
}

void DetailedLogView::clear() {
    _entries.clear();
    _line_cache.clear();
    _height_cache.clear();
    ++_generation;
    _top = 0;
    const bool had_selection = has_selection();
    _anchor = _position = {};
    _word_on_double_click = _line_on_triple_click = {};
    _adjust_scroll_bars();
    if (had_selection) _selection_changed(true);
    viewport()->update();
}

QString DetailedLogView::entry_text(qsizetype entry) const {
    if (_entries.is_event(entry)) return _entries.event_text(entry);
    return with_line_feeds(_block_text(_entries.row(entry)));
}

QString DetailedLogView::toPlainText() const {
    return log_plain_text(_entries, [this](qsizetype entry) { return entry_text(entry); });
}

void DetailedLogView::write_plain_text(const std::function<void(QStringView)>& sink) const {
    for (qsizetype entry = 0; entry < _entries.entry_count(); ++entry) {
        if (entry > 0) sink(u"\n");
        QString text = entry_text(entry);
        to_plain_characters(text);
        sink(text);
    }
}

qsizetype DetailedLogView::offset_of(LogPlace place) const {
    return log_offset_of(_entries, place, [this](qsizetype entry) { return entry_text(entry); });
}

LogPlace DetailedLogView::place_of(qsizetype offset) const {
    return log_place_of(_entries, offset, [this](qsizetype entry) { return entry_text(entry); });
}

const QStringList& DetailedLogView::_entry_lines(qsizetype entry) const {
    auto found = _line_cache.find(entry);
    if (found != _line_cache.end()) return found->second;
    if (_line_cache.size() >= kLineCacheEntries) _line_cache.clear();
    return _line_cache.emplace(entry, entry_text(entry).split(u'\n')).first->second;
}

QString DetailedLogView::line_text(qsizetype line) const {
    const qsizetype entry = _entries.entry_at_line(line);
    return _entry_lines(entry).at(line - _entries.first_line(entry));
}

// --- layout --------------------------------------------------------------------

std::unique_ptr<QTextLayout> DetailedLogView::_layout_line(qsizetype line) const {
    // As QPlainTextDocumentLayout lays out a paragraph: lines as wide as the
    // viewport less both margins, each one's leading included.
    auto layout = std::make_unique<QTextLayout>(line_text(line), font(), viewport());
    layout->setTextOption(_text_option);
    layout->setCacheEnabled(true);
    const qreal margin = _margin();
    qreal width = viewport()->width();
    if (width <= 0) width = qreal(INT_MAX);
    const qreal available = width - 2 * margin;
    qreal height = 0;
    layout->beginLayout();
    for (QTextLine text_line = layout->createLine(); text_line.isValid(); text_line = layout->createLine()) {
        text_line.setLeadingIncluded(true);
        text_line.setLineWidth(available);
        text_line.setPosition(QPointF(margin, height));
        height += text_line.height();
        if (text_line.leading() < 0) height += std::ceil(text_line.leading());
    }
    layout->endLayout();
    return layout;
}

qreal DetailedLogView::_line_height(qsizetype line) const {
    // Each tick measures the last screenful twice (is the view at its
    // bottom, how far may it scroll) and paints it: a line is laid out to
    // be measured once until the width or the font changes.
    if (viewport()->width() != _height_cache_width) {
        _height_cache.clear();
        _height_cache_width = viewport()->width();
    }
    auto known = _height_cache.find(line);
    if (known == _height_cache.end()) {
        if (_height_cache.size() >= kHeightCacheLines) _height_cache.clear();
        known = _height_cache.emplace(line, _layout_line(line)->boundingRect().bottom()).first;
    }
    return line + 1 == _entries.line_count() ? known->second + _margin() : known->second;
}

qreal DetailedLogView::_vertical_offset() const { return _top == 0 ? -_margin() : 0; }

QPointF DetailedLogView::_to_document(QPointF viewport_point) const {
    return viewport_point + QPointF(horizontalScrollBar()->value(), _vertical_offset());
}

// --- scrolling -------------------------------------------------------------------

qsizetype DetailedLogView::top_line() const { return _top; }

void DetailedLogView::_adjust_scroll_bars() {
    QScrollBar* vbar = verticalScrollBar();
    const qsizetype lines = _entries.line_count();
    qsizetype maximum = 0;
    qsizetype page = 0;
    if (isVisible()) {
        // The lines that fit whole above the bottom, counted from the end.
        const qreal visible = viewport()->rect().height() - _margin() - 1;
        qreal y = 0;
        qsizetype fit = 0;
        for (qsizetype line = lines - 1; line >= 0; --line) {
            y += _line_height(line);
            if (y > visible) break;
            ++fit;
        }
        maximum = std::max<qsizetype>(0, lines - fit);
        page = fit;
    } else {
        maximum = std::max<qsizetype>(0, lines - 1);
        const int spacing = fontMetrics().lineSpacing();
        page = spacing != 0 ? viewport()->height() / spacing : 0;
    }
    // The range is told (the scroll area shows or hides the bar by it); the
    // value is not, since the top line is set just below.
    vbar->setRange(0, int(std::min<qsizetype>(maximum, INT_MAX)));
    vbar->setPageStep(int(page));
    {
        const QSignalBlocker quiet(vbar);
        vbar->setValue(int(std::min<qsizetype>(_top, INT_MAX)));
    }
    // Lines wrap at the viewport's width: nothing is ever wider.
    horizontalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setPageStep(viewport()->width());
    _set_top_line(vbar->value());
}

void DetailedLogView::_set_top_line(qsizetype line) {
    QScrollBar* vbar = verticalScrollBar();
    line = std::clamp<qsizetype>(line, 0, vbar->maximum());
    const bool moved = line != _top;
    _top = line;
    {
        const QSignalBlocker quiet(vbar);
        vbar->setValue(int(line));
    }
    if (moved) viewport()->update();
}

void DetailedLogView::scrollContentsBy(int, int) { _set_top_line(verticalScrollBar()->value()); }

bool DetailedLogView::_at_bottom() const {
    // The last line's bottom, its margin with it, is inside the viewport.
    const qsizetype lines = _entries.line_count();
    if (lines == 0) return true;
    const qreal bottom = viewport()->rect().bottom() + _vertical_offset();
    qreal y = 0;
    for (qsizetype line = _top; line < lines; ++line) {
        y += _line_height(line);
        if (y > bottom) return false;
    }
    return true;
}

void DetailedLogView::_scroll_to_end() {
    // As a text view makes its cursor visible at the end of the text: the
    // least scroll that shows the whole last line.
    const qsizetype lines = _entries.line_count();
    if (lines == 0) return;
    const qsizetype last = lines - 1;
    const qreal height = viewport()->height();
    const qreal last_height = _line_height(last) - _margin();
    if (last >= _top) {
        qreal bottom = 0;
        for (qsizetype line = _top; line < last && bottom < height + 1; ++line) bottom += _line_height(line);
        bottom += last_height;
        if (bottom < height + _vertical_offset()) return;
    }
    qsizetype line = last;
    qsizetype after = last;
    qreal h = last_height;
    while (h < height && line > 0) {
        after = line;
        --line;
        h += _line_height(line);
    }
    const qreal offset = line == 0 ? -_margin() : 0;
    _set_top_line(h - offset <= height ? line : after);
}

void DetailedLogView::_on_scroll_action(int action) {
    if (action == QAbstractSlider::SliderPageStepAdd) _page(true);
    if (action == QAbstractSlider::SliderPageStepSub) _page(false);
}

void DetailedLogView::_page(bool down) {
    // A page as a plain-text view turns one: down to the first line that did
    // not fit whole, up so that the old top is the first line below the page.
    const qsizetype lines = _entries.line_count();
    if (lines == 0) return;
    const qreal voffset = _vertical_offset();
    const qreal height = viewport()->rect().height();
    qsizetype line = _top;
    if (down) {
        const qreal bottom = voffset + height;
        qreal h = 0;
        qreal line_height = _line_height(line);
        while (h + line_height <= bottom) {
            if (line + 1 >= lines) return;
            h += line_height;
            ++line;
            line_height = _line_height(line);
        }
        _set_top_line(line);
        return;
    }
    const qreal top = voffset - height;
    qreal h = 0;
    while (h >= top) {
        if (line == 0) break;
        --line;
        h -= _line_height(line);
    }
    if (top - h > 0 && line + 1 < lines && line + 1 != _top) ++line;
    _set_top_line(line);
}

void DetailedLogView::resizeEvent(QResizeEvent*) {
    _adjust_scroll_bars();
    viewport()->update();
}

void DetailedLogView::showEvent(QShowEvent*) {
    _adjust_scroll_bars();
    if (_end_owed_on_show) {
        _end_owed_on_show = false;
        _scroll_to_end();
    }
}

void DetailedLogView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::ApplicationFontChange) {
        _height_cache.clear();
        _adjust_scroll_bars();
        viewport()->update();
    }
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) viewport()->update();
}

// --- painting --------------------------------------------------------------------

void DetailedLogView::paintEvent(QPaintEvent* e) {
    // QPlainTextEdit's painting: each paragraph's layout drawn at its place,
    // the selection as a format range, the text in the palette's text colour.
    QPainter painter(viewport());
    QPointF offset(-horizontalScrollBar()->value(), -_vertical_offset());
    QRect exposed = e->rect();
    const QRect viewport_rect = viewport()->rect();
    painter.setBrushOrigin(offset);
    const int cursor_width = 1;
    const int max_x = int(offset.x() + viewport_rect.width() - _margin() + cursor_width);
    exposed.setRight(std::min(exposed.right(), max_x));
    painter.setClipRect(exposed);
    painter.setPen(palette().text().color());

    QTextCharFormat selection_format;
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    selection_format.setBackground(palette().brush(group, QPalette::Highlight));
    selection_format.setForeground(palette().brush(group, QPalette::HighlightedText));
    QStyleOption option;
    option.initFrom(this);
    if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this))
        selection_format.setProperty(QTextFormat::FullWidthSelection, true);
    const LogPlace start = selection_start();
    const LogPlace end = selection_end();

    const qsizetype lines = _entries.line_count();
    for (qsizetype line = _top; line < lines; ++line) {
        const std::unique_ptr<QTextLayout> layout = _layout_line(line);
        qreal height = layout->boundingRect().bottom();
        if (line + 1 == lines) height += _margin();
        const QRectF rect(offset, QSizeF(viewport_rect.width(), height));
        if (rect.bottom() >= exposed.top() && rect.top() <= exposed.bottom()) {
            QList<QTextLayout::FormatRange> selections;
            if (has_selection() && start.line <= line && line <= end.line) {
                // Counted from the paragraph's start as a document's cursor
                // positions are; one past the text is its paragraph break.
                const qsizetype from = line == start.line ? start.column : -1;
                const qsizetype to = line == end.line ? end.column : layout->text().size() + 1;
                if (to > from && to > 0) {
                    QTextLayout::FormatRange range;
                    range.start = int(from);
                    range.length = int(to - from);
                    range.format = selection_format;
                    selections.append(range);
                }
            }
            layout->draw(&painter, offset, selections, exposed);
        }
        offset.ry() += height;
        if (offset.y() > viewport_rect.height()) break;
    }
}

// --- places ------------------------------------------------------------------------

LogPlace DetailedLogView::place_at(QPointF viewport_point) const {
    const qsizetype lines = _entries.line_count();
    if (lines == 0) return {};
    const QPointF point = _to_document(viewport_point);
    qsizetype line = std::min(_top, lines - 1);
    qreal top = 0;
    qreal height = _line_height(line);
    while (line + 1 < lines && top + height <= point.y()) {
        top += height;
        ++line;
        height = _line_height(line);
    }
    while (line > 0 && top > point.y()) {
        --line;
        height = _line_height(line);
        top -= height;
    }
    const std::unique_ptr<QTextLayout> layout = _layout_line(line);
    const QPointF pos = point - QPointF(0, top);
    int column = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine text_line = layout->lineAt(i);
        const QRectF rect = text_line.naturalTextRect();
        if (rect.top() > pos.y()) {
            column = std::min(column, text_line.textStart());
        } else if (rect.bottom() <= pos.y()) {
            column = std::max(column, text_line.textStart() + text_line.textLength());
        } else {
            column = text_line.xToCursor(pos.x(), QTextLine::CursorBetweenCharacters);
            break;
        }
    }
    return {line, column};
}

QRect DetailedLogView::place_rect(LogPlace place) const {
    const qsizetype lines = _entries.line_count();
    if (lines == 0 || place.line >= lines) return {};
    qreal top = -_vertical_offset();
    if (place.line >= _top) {
        for (qsizetype line = _top; line < place.line; ++line) {
            top += _line_height(line);
            if (top > viewport()->height() * 3) break;  // far below: somewhere past the bottom
        }
    } else {
        for (qsizetype line = place.line; line < _top && top > -viewport()->height() * 3; ++line)
            top -= _line_height(line);
    }
    const std::unique_ptr<QTextLayout> layout = _layout_line(place.line);
    const QTextLine text_line = layout->lineForTextPosition(int(place.column));
    if (!text_line.isValid()) return {};
    const qreal x = text_line.cursorToX(int(place.column)) - horizontalScrollBar()->value();
    return QRectF(x, top + text_line.y(), 1, text_line.height()).toAlignedRect();
}

}  // namespace kestrune
