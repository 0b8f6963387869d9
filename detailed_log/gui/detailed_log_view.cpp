// The detailed log's view: its entries, the layout of its lines, scrolling
// and painting. Selection and input are in detailed_log_view_input.cpp.
#include "detailed_log/gui/detailed_log_view.h"

#include "detailed_log/gui/detailed_log_accessible.h"

#include <QAccessible>
#include <QPainter>
#include <QResizeEvent>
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
constexpr size_t kShapeCacheLines = 8192;
constexpr size_t kLayoutCacheLines = 512;

}  // namespace

DetailedLogView::DetailedLogView(BlockText block_text, QWidget* parent)
    : DetailedLogView(block_text, nullptr, parent) {}

DetailedLogView::DetailedLogView(BlockText block_text, BlockMeasure block_measure, QWidget* parent)
    : QAbstractScrollArea(parent),
      _block_text(std::move(block_text)),
      _block_measure(std::move(block_measure)) {
    if (!_block_measure) {
        _block_measure = [this](qsizetype row) {
            const QString text = with_line_feeds(_block_text(row));
            return LogTextMeasure{line_count_of(text), text.size()};
        };
    }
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
    if (!QAccessible::isActive() || first_entry >= _shown().entry_count()) return;
    const qsizetype start = _shown().first_char(first_entry);
    const qsizetype from_place = first_entry == 0 ? start : start - 1;  // the line feed before it
    QString inserted = log_text_between(
        _shown(), place_of(from_place), _end(), [this](qsizetype entry) { return entry_text(entry); },
        LogCharacters::kShown);
    inserted.replace(u'\n', QChar::ParagraphSeparator);  // as a text cursor's selected text has them
    QAccessibleTextInsertEvent event(this, int(from_place), inserted);
    QAccessible::updateAccessibility(&event);
}

void DetailedLogView::append_event(const QString& text) {
    // As a plain-text view appends a paragraph: at its bottom before, it goes
    // to the scroll bar's end after.
    const bool at_bottom = isVisible() && _at_bottom();
    if (!isVisible()) _end_owed_on_show = true;
    // A cursor at the end, nothing selected, stays at the end, as text
    // inserted where a text cursor is moves it along.
    const bool cursor_at_end = !has_selection() && _position == _end();
    const qsizetype first_new = _shown().entry_count();
    _all_entries.append_event(text);
    _displayed.sync();
    if (cursor_at_end) _anchor = _position = _end();
    _tell_inserted(first_new);
    _adjust_scroll_bars();
    if (at_bottom) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    _settle_scroll_bars();
    viewport()->update();
}

void DetailedLogView::append_packets(qsizetype first_row, qsizetype end_row) {
    if (first_row >= end_row) return;
    const bool at_bottom = isVisible() && _at_bottom();
    const bool cursor_at_end = !has_selection() && _position == _end();
    const qsizetype first_new = _shown().entry_count();
    for (qsizetype row = first_row; row < end_row; ++row) {
        const LogTextMeasure measure = _block_measure(row);
        _all_entries.append_packet(row, measure.lines, measure.chars);
    }
    _displayed.sync();
    // None of them shown: nothing moves, as nothing came.
    if (_shown().entry_count() == first_new) return;
    const LogPlace end = _end();
    if (cursor_at_end) _anchor = _position = end;
    _tell_inserted(first_new);
    _adjust_scroll_bars();
    if (at_bottom) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // The tick then moves the text cursor to the end and shows it there; a
    // selection is kept instead, so that it can be copied while packets come.
    // Hidden (another tab in front), the view only notes that it owes the
    // end: measuring lines nobody sees would cost every tick.
    const LogPlace old_position = _position;
    if (!has_selection()) _anchor = _position = end;
    if (isVisible()) {
        _ensure_visible(end);
        if (!has_selection()) _place_cursor_change(old_position, old_position);
    } else {
        _end_owed_on_show = true;
    }
    _settle_scroll_bars();
    viewport()->update();
}

void DetailedLogView::clear() {
    _all_entries.clear();
    if (_filtered) _displayed.show(_all_entries, *_displayed_rows);
    const bool had_selection = _forget_shown();
    _adjust_scroll_bars();
    if (had_selection) _selection_changed(true);
    viewport()->update();
}

void DetailedLogView::show_rows(const DisplayedRows& rows) {
    _filtered = rows.filtered();
    _displayed_rows = &rows;
    if (_filtered)
        _displayed.show(_all_entries, rows);
    else
        _displayed = {};
    const bool had_selection = _forget_shown();
    _adjust_scroll_bars();
    if (had_selection) _selection_changed(true);
    // At the end, as a new block would leave it.
    _anchor = _position = _end();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (isVisible())
        _ensure_visible(_position);
    else
        _end_owed_on_show = true;
    _settle_scroll_bars();
    viewport()->update();
}

QString DetailedLogView::all_plain_text() const {
    return log_plain_text(_all_entries, [this](qsizetype entry) {
        if (_all_entries.is_event(entry)) return _all_entries.event_text(entry);
        return with_line_feeds(_block_text(_all_entries.row(entry)));
    });
}

bool DetailedLogView::_forget_shown() {
    _line_cache.clear();
    _forget_layouts();
    _wrapped.clear();
    _document_width = _widest_laid_out = 0;
    _document_width_line = _widest_laid_out_line = 0;
    ++_generation;
    _top = 0;
    _top_wrapped = 0;
    _top_fracture = 0;
    const bool had_selection = has_selection();
    _anchor = _position = {};
    _word_on_double_click = _line_on_triple_click = {};
    return had_selection;
}

QString DetailedLogView::entry_text(qsizetype entry) const {
    if (_shown().is_event(entry)) return _shown().event_text(entry);
    return with_line_feeds(_block_text(_shown().row(entry)));
}

QString DetailedLogView::toPlainText() const {
    return log_plain_text(_shown(), [this](qsizetype entry) { return entry_text(entry); });
}

void DetailedLogView::write_plain_text(const std::function<void(QStringView)>& sink) const {
    log_plain_text_pieces(
        _shown(), [this](qsizetype entry) { return entry_text(entry); }, sink);
}

qsizetype DetailedLogView::offset_of(LogPlace place) const {
    return log_offset_of(_shown(), place, [this](qsizetype entry) { return entry_text(entry); });
}

LogPlace DetailedLogView::place_of(qsizetype offset) const {
    return log_place_of(_shown(), offset, [this](qsizetype entry) { return entry_text(entry); });
}

const QStringList& DetailedLogView::_entry_lines(qsizetype entry) const {
    auto found = _line_cache.find(entry);
    if (found != _line_cache.end()) return found->second;
    if (_line_cache.size() >= kLineCacheEntries) _line_cache.clear();
    return _line_cache.emplace(entry, entry_text(entry).split(u'\n')).first->second;
}

QString DetailedLogView::line_text(qsizetype line) const {
    const qsizetype entry = _shown().entry_at_line(line);
    return _entry_lines(entry).at(line - _shown().first_line(entry));
}

// --- layout --------------------------------------------------------------------

void DetailedLogView::_forget_layouts() const {
    _shape_cache.clear();
    _layout_cache.clear();
}

void DetailedLogView::_check_layout_width() const {
    // Both caches hold what was laid out at one width: a new one forgets them.
    if (viewport()->width() == _laid_out_width) return;
    _forget_layouts();
    _laid_out_width = viewport()->width();
}

std::shared_ptr<const QTextLayout> DetailedLogView::_layout_line(qsizetype line) const {
    _check_layout_width();
    if (const auto known = _layout_cache.find(line); known != _layout_cache.end()) return known->second;
    if (_layout_cache.size() >= kLayoutCacheLines) _layout_cache.clear();
    std::shared_ptr<const QTextLayout> layout = _new_layout(line);
    _layout_cache.emplace(line, layout);
    return layout;
}

std::unique_ptr<QTextLayout> DetailedLogView::_new_layout(qsizetype line) const {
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

DetailedLogView::LineShape DetailedLogView::_shape_of(const QTextLayout& layout) {
    LineShape shape;
    shape.height = layout.boundingRect().bottom();
    shape.rows.reserve(size_t(layout.lineCount()));
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QRectF rect = line.naturalTextRect();
        shape.rows.emplace_back(rect.top(), rect.bottom());
        shape.width = std::max(shape.width, line.naturalTextWidth());
    }
    return shape;
}

const DetailedLogView::LineShape& DetailedLogView::_shape(qsizetype line) const {
    // Each tick measures the last screenful more than once (is the view at
    // its bottom, how far may it scroll, where is the end) and paints it: a
    // line is laid out to be measured once until the width or the font changes.
    // A kept shape's count of visual lines was recorded when it was kept, and
    // the counts are only ever cleared with the shapes.
    _check_layout_width();
    auto known = _shape_cache.find(line);
    if (known != _shape_cache.end()) return known->second;
    if (_shape_cache.size() >= kShapeCacheLines) _shape_cache.clear();
    known = _shape_cache.emplace(line, _shape_of(*_layout_line(line))).first;
    _note_width(line, known->second.width + 2 * _margin());
    if (_wrapped.set_count(line, known->second.count())) _note_line_count_changed();
    return known->second;
}

qreal DetailedLogView::_line_height(qsizetype line) const {
    const qreal height = _shape(line).height;
    return line + 1 == _shown().line_count() ? height + _margin() : height;
}

qreal DetailedLogView::_vertical_offset_at(qsizetype line, qsizetype wrapped) const {
    // Below the bottom of the visual line before the top one; at the very
    // top, above the document's margin.
    qreal offset = 0;
    if (wrapped > 0 && line < _shown().line_count()) {
        const LineShape& shape = _shape(line);
        if (wrapped <= shape.count()) offset = shape.rows[size_t(wrapped - 1)].second;
    }
    if (line == 0 && wrapped == 0) offset -= _margin();
    return offset;
}

qreal DetailedLogView::_vertical_offset() const {
    return _vertical_offset_at(_top, _top_wrapped) + _top_fracture;
}

QPointF DetailedLogView::_to_document(QPointF viewport_point) const {
    return viewport_point + QPointF(horizontalScrollBar()->value(), _vertical_offset());
}

QRectF DetailedLogView::_line_geometry(qsizetype line) const {
    const qsizetype lines = _shown().line_count();
    if (line < 0 || line >= lines) return {};
    qsizetype current = std::min(_top, lines - 1);
    qreal offset = 0;
    qreal height = _line_height(current);
    const int reach = int(height);
    const int viewport_height = viewport()->height();
    while (current < line && offset - reach <= 2 * viewport_height) {
        offset += height;
        ++current;
        height = _line_height(current);
    }
    while (current > line && offset + reach >= -viewport_height) {
        --current;
        height = _line_height(current);
        offset -= height;
    }
    if (current != line) {
        // Out of reach: somewhere past the walk, with the line's own height.
        height = _line_height(line);
        if (current > line) offset -= height;
    }
    return QRectF(0, offset, viewport()->width(), height);
}

// --- scrolling -------------------------------------------------------------------

qsizetype DetailedLogView::top_line() const { return _top; }

void DetailedLogView::scroll_to_line(qsizetype line) {
    if (line < 0 || line >= _shown().line_count()) return;
    verticalScrollBar()->setValue(int(std::min<qsizetype>(_wrapped.first_visual_line(line), INT_MAX)));
    _settle_scroll_bars();
}

void DetailedLogView::_note_width(qsizetype line, qreal width) const {
    // The plain-text view works its scroll bars out again whenever its
    // document's width changes: when a line laid out is wider than any so
    // far, or when the widest is laid out again narrower (the widest of the
    // lines laid out since then takes its place). Its bars thus follow a
    // font change only once the new lines are laid out.
    if (width > _widest_laid_out) {
        _widest_laid_out = width;
        _widest_laid_out_line = line;
    }
    if (width > _document_width) {
        _document_width = width;
        _document_width_line = line;
        _note_line_count_changed();
    } else if (line == _document_width_line && width < _document_width) {
        _document_width = _widest_laid_out;
        _document_width_line = _widest_laid_out_line;
        _note_line_count_changed();
    }
}

void DetailedLogView::_note_line_count_changed() const {
    // Measures made while the scroll bars are worked out are counted there.
    if (_adjusting) return;
    _line_count_changed = true;
    // A measure asked for from outside (a point, a character's place) has no
    // step of its own to end: the scroll bar follows from the event loop.
    if (_settle_posted) return;
    _settle_posted = true;
    auto* self = const_cast<DetailedLogView*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->_settle_posted = false;
            self->_settle_scroll_bars();
        },
        Qt::QueuedConnection);
}

void DetailedLogView::_settle_scroll_bars() {
    // Working the bars out may move the top, which may measure lines again;
    // the lines measured only grow, so this ends at once in practice.
    for (int round = 0; _line_count_changed && round < 8; ++round) _adjust_scroll_bars();
}

void DetailedLogView::_adjust_scroll_bars() {
    QScrollBar* vbar = verticalScrollBar();
    _adjusting = true;
    _line_count_changed = false;
    const qsizetype lines = _shown().line_count();
    qsizetype maximum = 0;
    qsizetype page = 0;
    if (isVisible()) {
        // The visual lines that fit whole above the bottom, counted from the end.
        const qreal visible = viewport()->rect().height() - _margin() - 1;
        qreal y = 0;
        qsizetype fit = 0;
        for (qsizetype line = lines - 1; line >= 0; --line) {
            const LineShape& shape = _shape(line);
            y += line + 1 == lines ? shape.height + _margin() : shape.height;
            if (y > visible) {
                qsizetype wrapped = 0;
                while (wrapped < shape.count() && shape.rows[size_t(wrapped)].first < y - visible) ++wrapped;
                fit += shape.count() - wrapped;
                break;
            }
            fit += shape.count();
        }
        maximum = std::max<qsizetype>(0, _visual_line_count() - fit);
        page = fit;
    } else {
        maximum = std::max<qsizetype>(0, _visual_line_count() - 1);
        const int spacing = fontMetrics().lineSpacing();
        page = spacing != 0 ? viewport()->height() / spacing : 0;
    }
    // The range is told (the scroll area shows or hides the bar by it); the
    // value is not, since the top is set just below.
    vbar->setRange(0, int(std::min<qsizetype>(maximum, INT_MAX)));
    vbar->setPageStep(int(std::min<qsizetype>(page, INT_MAX)));
    const qsizetype top = lines > 0 ? _wrapped.first_visual_line(std::min(_top, lines - 1)) + _top_wrapped
                                    : _top_wrapped;
    {
        const QSignalBlocker quiet(vbar);
        vbar->setValue(int(std::min<qsizetype>(top, INT_MAX)));
    }
    // Lines wrap at the viewport's width: nothing is ever wider.
    horizontalScrollBar()->setRange(0, 0);
    horizontalScrollBar()->setPageStep(viewport()->width());
    _adjusting = false;
    _set_top_visual_line(vbar->value());
}

void DetailedLogView::_set_top_visual_line(int visual_line) {
    const WrappedLineCounts::VisualPlace place = _wrapped.place_of_visual_line(std::max(0, visual_line));
    _set_top(place.line, place.wrapped);
}

void DetailedLogView::_set_top(qsizetype line, qsizetype wrapped) {
    // The bar's range first takes in the lines measured so far, as the
    // plain-text view's follows each measure at once: it bounds the top.
    _settle_scroll_bars();
    QScrollBar* vbar = verticalScrollBar();
    const qsizetype lines = _shown().line_count();
    const qsizetype last = std::max<qsizetype>(0, lines - 1);
    line = std::clamp<qsizetype>(line, 0, last);
    wrapped = std::max<qsizetype>(0, wrapped);
    const qsizetype new_top = (lines > 0 ? _wrapped.first_visual_line(line) : 0) + wrapped;
    const qsizetype max_top = vbar->maximum();
    if (new_top > max_top) {
        const WrappedLineCounts::VisualPlace place = _wrapped.place_of_visual_line(max_top);
        line = std::min(place.line, last);
        wrapped = place.wrapped;
    }
    const auto tell_bar = [vbar](qsizetype value) {
        const QSignalBlocker quiet(vbar);
        vbar->setValue(int(std::min<qsizetype>(value, INT_MAX)));
    };
    tell_bar(new_top);
    if (line == _top && wrapped == _top_wrapped) return;
    if (lines > 0 && viewport()->updatesEnabled() && viewport()->isVisible()) {
        // The plain-text view scrolls its viewport by whole pixels and keeps
        // what is left over for the next scroll; it walks from the old top to
        // the new one to find the distance, measuring the lines between.
        const qreal real_dy =
            -_line_geometry(line).y() + _vertical_offset() - _vertical_offset_at(line, wrapped);
        const int dy = int(real_dy);
        _top_fracture = dy != 0 ? real_dy - dy : 0;
        _top = line;
        _top_wrapped = wrapped;
        tell_bar(_wrapped.first_visual_line(line) + wrapped);
    } else {
        _top = line;
        _top_wrapped = wrapped;
        _top_fracture = 0;
    }
    viewport()->update();
}

void DetailedLogView::scrollContentsBy(int, int) {
    _set_top_visual_line(verticalScrollBar()->value());
    _settle_scroll_bars();
}

bool DetailedLogView::_at_bottom() const {
    // The last line's bottom, its margin with it, is inside the viewport.
    const qsizetype lines = _shown().line_count();
    if (lines == 0) return true;
    return _line_geometry(lines - 1).bottom() - _vertical_offset() <= viewport()->rect().bottom();
}

LogPlace DetailedLogView::_end() const {
    // The end of the last line, as `log_end` finds it, but from the kept
    // lines: a tick asks for it several times, and its last block would
    // otherwise be written out each time.
    const qsizetype lines = _shown().line_count();
    return lines == 0 ? LogPlace{} : LogPlace{lines - 1, _line_length(lines - 1)};
}

void DetailedLogView::_ensure_end_visible() { _ensure_visible(_end()); }

void DetailedLogView::_ensure_visible(LogPlace place) {
    // As a text view makes its cursor visible: nothing if the cursor's
    // rectangle is inside the viewport, else the least scroll that brings its
    // visual line to the bottom (or to the top, were it above).
    const qsizetype lines = _shown().line_count();
    if (lines == 0 || place.line < 0 || place.line >= lines || !isVisible()) return;
    const std::shared_ptr<const QTextLayout> layout = _layout_line(place.line);
    const int column = int(std::clamp<qsizetype>(place.column, 0, layout->text().size()));
    const QTextLine cursor_line = layout->lineForTextPosition(column);
    if (!cursor_line.isValid()) return;
    const QRectF geometry = _line_geometry(place.line);
    const QRect visible = viewport()->rect();
    // The cursor's rectangle with the room a text control leaves for direction marks.
    const QRect cursor = QRectF(cursor_line.cursorToX(column) - 4, geometry.top() + cursor_line.y(), 1 + 8,
                                cursor_line.height())
                             .toRect()
                             .translated(-horizontalScrollBar()->value(), -int(_vertical_offset()));
    if (cursor.top() >= visible.top() && cursor.bottom() <= visible.bottom()) return;

    const QRectF shown = QRectF(visible).translated(horizontalScrollBar()->value(), _vertical_offset());
    const QRectF natural = cursor_line.naturalTextRect();
    const QRectF cursor_rect = natural.translated(geometry.topLeft());
    if (cursor_rect.bottom() >= shown.bottom()) {
        const qreal height = shown.height();
        qreal h = natural.bottom();
        qsizetype line = place.line;
        qsizetype below = place.line;
        while (h < height && line > 0) {
            below = line;
            --line;
            h += _line_height(line);
        }
        const qreal voffset = _vertical_offset_at(line, 0);
        const LineShape& shape = _shape(line);
        qsizetype wrapped = 0;
        while (wrapped < shape.count() && h - voffset - shape.rows[size_t(wrapped)].first > height) ++wrapped;
        if (wrapped >= shape.count()) {
            line = below;
            wrapped = 0;
        }
        _set_top(line, wrapped);
    } else if (cursor_rect.top() < shown.top()) {
        _set_top(place.line, cursor_line.lineNumber());
    }
}

void DetailedLogView::_on_scroll_action(int action) {
    if (action == QAbstractSlider::SliderPageStepAdd) _page(true);
    if (action == QAbstractSlider::SliderPageStepSub) _page(false);
    _settle_scroll_bars();
}

void DetailedLogView::_page(bool down) {
    // A page as a plain-text view turns one: down to the first visual line
    // that did not fit whole, up so that the old top is the first line below.
    const qsizetype lines = _shown().line_count();
    if (lines == 0) return;
    const qreal voffset = _vertical_offset();
    const qreal height = QRectF(viewport()->rect()).height();
    qsizetype line = _top;
    if (down) {
        const qreal bottom = voffset + height;
        qreal h = 0;
        qreal line_height = _line_height(line);
        while (h + line_height <= bottom) {
            if (line + 1 >= lines) return;  // the end is on screen: the bar's own step stands
            h += line_height;
            ++line;
            line_height = _line_height(line);
        }
        const LineShape& shape = _shape(line);
        const qreal below_top = bottom - h;
        qsizetype wrapped = 0;
        while (wrapped < shape.count() - 1 && shape.rows[size_t(wrapped)].second <= below_top) ++wrapped;
        _set_top(line, wrapped);
        return;
    }
    const qreal top = voffset - height;
    qreal h = 0;
    while (h >= top) {
        if (line == 0) break;
        --line;
        h -= _line_height(line);
    }
    const LineShape& shape = _shape(line);
    const qreal below_top = top - h;
    qsizetype wrapped = 0;
    while (wrapped < shape.count() && shape.rows[size_t(wrapped)].first < below_top) ++wrapped;
    if (wrapped == shape.count()) {
        if (line + 1 < lines && line + 1 != _top) {
            ++line;
            wrapped = 0;
        } else {
            --wrapped;
        }
    }
    _set_top(line, wrapped);
}

void DetailedLogView::resizeEvent(QResizeEvent* e) {
    // A new width lays the document out anew: every line counts as one
    // again until it is measured at that width.
    if (e->oldSize().width() != e->size().width()) {
        _wrapped.clear();
        _forget_layouts();
        _document_width = viewport()->width();
        _widest_laid_out = 0;
        // The plain-text view keeps its top on the same visual line of the
        // same paragraph, which it lays out again at once: counted as one
        // line, the top's wrapped line would fall to the next paragraph.
        if (_top < _shown().line_count()) _shape(_top);
    }
    _adjust_scroll_bars();
    _settle_scroll_bars();
    viewport()->update();
}

void DetailedLogView::showEvent(QShowEvent*) {
    if (_end_owed_on_show) {
        _end_owed_on_show = false;
        _ensure_end_visible();
    }
    _adjust_scroll_bars();
    _settle_scroll_bars();
}

void DetailedLogView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::ApplicationFontChange) {
        // The lines are laid out anew in the new font; their counts, and the
        // document's width, stand until each is measured again, as in a
        // document whose font changed.
        _forget_layouts();
        _widest_laid_out = 0;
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

    const qsizetype lines = _shown().line_count();
    for (qsizetype line = _top; line < lines; ++line) {
        const std::shared_ptr<const QTextLayout> layout = _layout_line(line);
        const qreal height = _line_height(line);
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
    _settle_scroll_bars();
}

// --- places ------------------------------------------------------------------------

LogPlace DetailedLogView::place_at(QPointF viewport_point) const {
    const qsizetype lines = _shown().line_count();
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
    const std::shared_ptr<const QTextLayout> layout = _layout_line(line);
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
    // As a text view tells its cursor's rectangle: the line placed by the
    // walk from the top line, in viewport coordinates.
    const qsizetype lines = _shown().line_count();
    if (lines == 0 || place.line < 0 || place.line >= lines) return {};
    const QRectF geometry = _line_geometry(place.line);
    const std::shared_ptr<const QTextLayout> layout = _layout_line(place.line);
    const QTextLine text_line = layout->lineForTextPosition(int(place.column));
    if (!text_line.isValid()) return {};
    const qreal x = text_line.cursorToX(int(place.column)) - horizontalScrollBar()->value();
    return QRectF(x, geometry.top() + text_line.y(), 1, text_line.height())
        .toRect()
        .translated(0, -int(_vertical_offset()));
}

std::pair<qsizetype, qsizetype> DetailedLogView::visual_line_bounds(LogPlace place) const {
    if (place.line < 0 || place.line >= _shown().line_count()) return {0, 0};
    const std::shared_ptr<const QTextLayout> layout = _layout_line(place.line);
    const QString& text = layout->text();
    const int column = int(std::clamp<qsizetype>(place.column, 0, text.size()));
    const QTextLine line = layout->lineForTextPosition(column);
    if (!line.isValid()) return {0, text.size()};
    const qsizetype start = line.textStart();
    qsizetype end = std::min<qsizetype>(start + line.textLength(), text.size());
    if (line.lineNumber() < layout->lineCount() - 1 && end > start && text.at(end - 1).isSpace()) --end;
    return {start, end};
}

}  // namespace kestrune
