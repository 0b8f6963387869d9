// The detailed log's view: its selection and input, the mouse gestures, keys,
// edit slots, clipboard and context menu of a read-only plain-text view.
#include "detailed_log/gui/detailed_log_view.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextDocumentWriter>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>
#include <new>

namespace kestrune {
namespace {

// The memory the system could still give, or -1 when it does not say.
qint64 available_memory_bytes() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly)) return -1;
    for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
        if (!line.startsWith("MemAvailable:")) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2) return fields.at(1).toLongLong() * 1024;
    }
    return -1;
}

// A copied selection in the forms a text view's copy offers, in its order:
// HTML, Markdown and OpenDocument text of the selection in the view's font,
// and plain text. The rich forms are made only when a program asks for them.
class SelectionData : public QMimeData {
public:
    SelectionData(QString shown, QFont font) : _shown(std::move(shown)), _font(std::move(font)) {
        _plain = _shown;
        to_plain_characters(_plain);
    }
    QStringList formats() const override {
        return {QStringLiteral("text/html"), QStringLiteral("text/markdown"),
                QStringLiteral("application/vnd.oasis.opendocument.text"), QStringLiteral("text/plain")};
    }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type == QLatin1String("text/plain")) return _plain;
        // The selection as a fragment of a document in the view's font, as
        // a text view's copy makes it.
        QTextDocument document;
        document.setDefaultFont(_font);
        document.setPlainText(_shown);
        QTextCursor all(&document);
        all.select(QTextCursor::Document);
        const QTextDocumentFragment fragment(all);
        if (type == QLatin1String("text/html")) return fragment.toHtml().toUtf8();
        if (type == QLatin1String("text/markdown")) return fragment.toMarkdown().toUtf8();
        if (type == QLatin1String("application/vnd.oasis.opendocument.text")) {
            QBuffer buffer;
            QTextDocumentWriter writer(&buffer, "ODF");
            writer.write(fragment);
            return buffer.data();
        }
        return {};
    }

private:
    QString _shown;
    QString _plain;
    QFont _font;
};

// A selection for the X11 selection clipboard, in the same forms, its text
// made only when another program asks for it: a selection can hold the whole
// of a long run.
class LazySelectionData : public QMimeData {
public:
    LazySelectionData(const DetailedLogView* view, LogPlace start, LogPlace end, quint64 generation,
                      const quint64* current_generation)
        : _view(view), _start(start), _end(end), _generation(generation), _current(current_generation) {}
    QStringList formats() const override { return SelectionData({}, {}).formats(); }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        // A log cleared since no longer holds the text that was selected.
        if (!_view || *_current != _generation) return {};
        const SelectionData data(
            log_text_between(
                _view->shown_entries(), _start, _end,
                [view = _view.data()](qsizetype entry) { return view->entry_text(entry); },
                LogCharacters::kShown),
            _view->font());
        if (type == QLatin1String("text/plain")) return data.text();
        return data.data(type);
    }

private:
    QPointer<const DetailedLogView> _view;
    LogPlace _start;
    LogPlace _end;
    quint64 _generation;
    const quint64* _current;
};

}  // namespace

// --- selection ------------------------------------------------------------------------

void DetailedLogView::set_selection(LogPlace anchor, LogPlace position) {
    const LogPlace old_anchor = _anchor;
    const LogPlace old_position = _position;
    _anchor = anchor;
    _position = position;
    _selection_changed(true);
    _ensure_visible(_position);
    _place_cursor_change(old_anchor, old_position);
    viewport()->update();
}

void DetailedLogView::_place_cursor_change(LogPlace old_anchor, LogPlace old_position) {
    // A text view places the ends of its old and its new selection and its
    // cursor, to repaint them; each placing walks from the top line and lays
    // out (so counts) the lines it passes, and the scroll bar shows them.
    // Placing a line a second time walks the same lines again and measures
    // nothing new: each line is placed once.
    if (!isVisible()) return;
    qsizetype lines[] = {std::min(old_anchor, old_position).line, std::max(old_anchor, old_position).line,
                         selection_start().line, selection_end().line, _position.line};
    std::sort(std::begin(lines), std::end(lines));
    const qsizetype* const distinct_end = std::unique(std::begin(lines), std::end(lines));
    for (const qsizetype* line = std::begin(lines); line != distinct_end; ++line)
        if (*line < _shown().line_count()) _line_geometry(*line);
    _settle_scroll_bars();
}

QString DetailedLogView::selected_text() const {
    return log_text_between(_shown(), selection_start(), selection_end(),
                            [this](qsizetype entry) { return entry_text(entry); });
}

void DetailedLogView::_set_cursor(LogPlace place, bool keep_anchor) {
    _position = place;
    if (!keep_anchor) {
        _anchor = place;
        _word_on_double_click = {};
        _line_on_triple_click = {};
    }
}

void DetailedLogView::_selection_changed(bool force) {
    const bool available = has_selection();
    if (available != _last_copy_available) {
        _last_copy_available = available;
        emit copyAvailable(available);
        emit selectionChanged();
    } else if (force) {
        emit selectionChanged();
    }
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, int(offset_of(selection_start())),
                                            int(offset_of(selection_end())));
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void DetailedLogView::copy() {
    if (!has_selection()) return;
    // The text is held twice at most (here and in the clipboard's UTF-8 for
    // another program): a selection the memory cannot take is not copied,
    // rather than taking the window down with it.
    const qint64 chars = offset_of(selection_end()) - offset_of(selection_start());
    const qint64 available = available_memory_bytes();
    if (available >= 0 && chars * 5 > available) return;
    try {
        QGuiApplication::clipboard()->setMimeData(new SelectionData(
            log_text_between(
                _shown(), selection_start(), selection_end(),
                [this](qsizetype entry) { return entry_text(entry); }, LogCharacters::kShown),
            font()));
    } catch (const std::bad_alloc&) {
    }
}

void DetailedLogView::selectAll() {
    const LogPlace end = _end();
    const bool changed = _anchor != LogPlace{} || _position != end;
    _anchor = {};
    _position = end;
    _selection_changed(changed);
    viewport()->update();
}

void DetailedLogView::_set_clipboard_selection() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!has_selection() || !clipboard->supportsSelection()) return;
    clipboard->setMimeData(
        new LazySelectionData(this, selection_start(), selection_end(), _generation, &_generation),
        QClipboard::Selection);
}

DetailedLogView::Range DetailedLogView::_word_at(LogPlace place) const {
    // The word a text cursor selects as "the word under the cursor", found by
    // a cursor in a document of that one line: the same rules, to the letter.
    QTextDocument document;
    document.setPlainText(line_text(place.line));
    QTextCursor cursor(&document);
    cursor.setPosition(int(std::min<qsizetype>(place.column, document.characterCount() - 1)));
    cursor.select(QTextCursor::WordUnderCursor);
    return {{place.line, cursor.selectionStart()}, {place.line, cursor.selectionEnd()}};
}

DetailedLogView::Range DetailedLogView::_line_at(LogPlace place) const {
    // The line with its break, as a triple click takes a paragraph.
    if (place.line + 1 < _shown().line_count()) return {{place.line, 0}, {place.line + 1, 0}};
    return {{place.line, 0}, {place.line, _line_length(place.line)}};
}

void DetailedLogView::_extend_wordwise(LogPlace suggested, qreal mouse_x) {
    const Range& word = _word_on_double_click;
    if (!(suggested < word.start) && !(word.end < suggested)) {
        _anchor = word.start;
        _position = word.end;
        return;
    }
    // The word the mouse is over, taken whole once the mouse is past its middle.
    const QString text = line_text(suggested.line);
    QTextDocument document;
    document.setPlainText(text);
    QTextCursor cursor(&document);
    cursor.setPosition(int(std::min<qsizetype>(suggested.column, text.size())));
    if (!cursor.movePosition(QTextCursor::StartOfWord)) return;
    const int word_start = cursor.position();
    if (!cursor.movePosition(QTextCursor::EndOfWord)) return;
    const int word_end = cursor.position();
    if (word_end == word_start) return;
    const std::shared_ptr<const QTextLayout> layout = _layout_line(suggested.line);
    const QTextLine line = layout->lineForTextPosition(word_start);
    if (!line.isValid() || layout->lineForTextPosition(word_end).textStart() != line.textStart()) return;
    const qreal start_x = line.cursorToX(word_start);
    const qreal end_x = line.cursorToX(word_end);
    if (mouse_x < start_x || mouse_x > end_x) return;
    _anchor = suggested < word.end ? word.end : word.start;
    _position = {suggested.line, (mouse_x - start_x < end_x - mouse_x) ? word_start : word_end};
}

void DetailedLogView::_extend_linewise(LogPlace suggested) {
    const Range& line = _line_on_triple_click;
    if (!(suggested < line.start) && !(line.end < suggested)) {
        _anchor = line.start;
        _position = line.end;
        return;
    }
    if (suggested < line.end) {
        _anchor = line.end;
        _position = {suggested.line, 0};
    } else {
        _anchor = line.start;
        _position = _line_at(suggested).end;
    }
}

// --- input -----------------------------------------------------------------------------

bool DetailedLogView::event(QEvent* e) {
    if (e->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard the menu opens where the text cursor is.
        const QPoint at = place_rect(_position).center();
        QContextMenuEvent moved(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        moved.setAccepted(e->isAccepted());
        const bool result = QAbstractScrollArea::event(&moved);
        e->setAccepted(moved.isAccepted());
        return result;
    }
    return QAbstractScrollArea::event(e);
}

void DetailedLogView::keyPressEvent(QKeyEvent* e) {
    // A read-only text view's keys: select all, copy, and scrolling.
    if (e == QKeySequence::SelectAll) {
        e->accept();
        selectAll();
        _set_clipboard_selection();
        return;
    }
    if (e == QKeySequence::Copy) {
        e->accept();
        copy();
        return;
    }
    QScrollBar* vbar = verticalScrollBar();
    if (e->key() == Qt::Key_Space) {
        e->accept();
        vbar->triggerAction((e->modifiers() & Qt::ShiftModifier) ? QAbstractSlider::SliderPageStepSub
                                                                 : QAbstractSlider::SliderPageStepAdd);
        return;
    }
    if (e->modifiers() == Qt::NoModifier && (e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
        e->accept();
        vbar->triggerAction(e->key() == Qt::Key_Home ? QAbstractSlider::SliderToMinimum
                                                     : QAbstractSlider::SliderToMaximum);
        return;
    }
    e->ignore();
    QAbstractScrollArea::keyPressEvent(e);
}

void DetailedLogView::wheelEvent(QWheelEvent* e) {
    // With Ctrl the wheel zooms the text, as in a read-only text view.
    if (e->modifiers() & Qt::ControlModifier) {
        const float delta = e->angleDelta().y() / 120.f;
        QFont zoomed = font();
        const qreal size = zoomed.pointSizeF() + delta;
        if (delta != 0 && size > 0) {
            zoomed.setPointSizeF(size);
            setFont(zoomed);
        }
        return;
    }
    QAbstractScrollArea::wheelEvent(e);
}

void DetailedLogView::mousePressEvent(QMouseEvent* e) {
    const QPointF pos = _to_document(e->position());
    _mouse_press_pos = pos.toPoint();
    _might_start_drag = false;
    if (!(e->button() & Qt::LeftButton)) {
        e->ignore();
        return;
    }
    const LogPlace old_anchor = _anchor;
    const LogPlace old_position = _position;
    _mouse_pressed = true;
    if (_triple_click_timer.isActive() &&
        (pos - _triple_click_point).toPoint().manhattanLength() < QApplication::startDragDistance()) {
        const Range line = _line_at(_position);
        _anchor = line.start;
        _position = line.end;
        _line_on_triple_click = line;
        _triple_click_timer.stop();
    } else {
        const LogPlace place = place_at(e->position());
        if (e->modifiers() == Qt::ShiftModifier) {
            if (!_line_on_triple_click.empty())
                _extend_linewise(place);
            else if (!_word_on_double_click.empty())
                _extend_wordwise(place, pos.x());
            else
                _set_cursor(place, true);
        } else {
            if (has_selection() && !(place < selection_start()) && !(selection_end() < place)) {
                _might_start_drag = true;
                return;
            }
            _set_cursor(place);
        }
    }
    _selection_changed(old_anchor != _anchor || old_position != _position);
    _place_cursor_change(old_anchor, old_position);
    viewport()->update();
}

void DetailedLogView::mouseMoveEvent(QMouseEvent* e) {
    if (e->buttons() & Qt::LeftButton) {
        if (e->source() == Qt::MouseEventNotSynthesized) {
            if (viewport()->rect().contains(e->position().toPoint()))
                _auto_scroll_timer.stop();
            else if (!_auto_scroll_timer.isActive())
                _auto_scroll_timer.start(100, this);
        }
        if (!(_mouse_pressed || _might_start_drag || !_word_on_double_click.empty() ||
              !_line_on_triple_click.empty()))
            return;
        const QPointF pos = _to_document(e->position());
        if (_might_start_drag) {
            if ((pos.toPoint() - _mouse_press_pos).manhattanLength() > QApplication::startDragDistance())
                _start_drag();
            return;
        }
        const LogPlace place = place_at(e->position());
        const LogPlace old_anchor = _anchor;
        const LogPlace old_position = _position;
        if (!_line_on_triple_click.empty())
            _extend_linewise(place);
        else if (!_word_on_double_click.empty())
            _extend_wordwise(place, pos.x());
        else if (_mouse_pressed)
            _set_cursor(place, true);
        _selection_changed(true);
        _place_cursor_change(old_anchor, old_position);
        viewport()->update();
    }
}

void DetailedLogView::mouseReleaseEvent(QMouseEvent* e) {
    if (_might_start_drag && (e->button() & Qt::LeftButton)) {
        _mouse_pressed = false;
        _set_cursor(place_at(e->position()));
        _selection_changed();
        viewport()->update();
    }
    if (_mouse_pressed) {
        _mouse_pressed = false;
        _set_clipboard_selection();
        _selection_changed(true);
    }
    if (e->source() == Qt::MouseEventNotSynthesized && _auto_scroll_timer.isActive())
        _auto_scroll_timer.stop();
}

void DetailedLogView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    _might_start_drag = false;
    const LogPlace old_anchor = _anchor;
    const LogPlace old_position = _position;
    const LogPlace place = place_at(e->position());
    _set_cursor(place);
    if (_shown().line_count() > 0 && _line_length(place.line) > 0) {
        const Range word = _word_at(place);
        _anchor = word.start;
        _position = word.end;
    }
    _word_on_double_click = {_anchor, _position};
    _triple_click_point = _to_document(e->position());
    _triple_click_timer.start(QApplication::doubleClickInterval(), this);
    _selection_changed(true);
    _place_cursor_change(old_anchor, old_position);
    _set_clipboard_selection();
    viewport()->update();
}

void DetailedLogView::_start_drag() {
    _mouse_pressed = false;
    if (!has_selection()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(
        new SelectionData(log_text_between(
                              _shown(), selection_start(), selection_end(),
                              [this](qsizetype entry) { return entry_text(entry); }, LogCharacters::kShown),
                          font()));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void DetailedLogView::timerEvent(QTimerEvent* e) {
    if (e->timerId() == _triple_click_timer.timerId()) {
        _triple_click_timer.stop();
        return;
    }
    if (e->timerId() != _auto_scroll_timer.timerId()) {
        QAbstractScrollArea::timerEvent(e);
        return;
    }
    // Selecting past the edge scrolls, the faster the farther the mouse is.
    const QRect visible = viewport()->rect();
    const QPoint global = QCursor::pos();
    const QPoint pos = viewport()->mapFromGlobal(global);
    QMouseEvent move(QEvent::MouseMove, pos, viewport()->mapTo(viewport()->topLevelWidget(), pos), global,
                     Qt::LeftButton, Qt::LeftButton, QGuiApplication::keyboardModifiers());
    mouseMoveEvent(&move);
    const int delta_y = std::max(pos.y() - visible.top(), visible.bottom() - pos.y()) - visible.height();
    int delta = std::max(delta_y,
                         std::max(pos.x() - visible.left(), visible.right() - pos.x()) - visible.width());
    if (delta >= 0) {
        delta = std::max(delta, 7);
        _auto_scroll_timer.start(4900 / (delta * delta), this);
        if (delta_y > 0)
            verticalScrollBar()->triggerAction(pos.y() < visible.center().y()
                                                   ? QAbstractSlider::SliderSingleStepSub
                                                   : QAbstractSlider::SliderSingleStepAdd);
    }
}

void DetailedLogView::contextMenuEvent(QContextMenuEvent* e) {
    // The standard menu of a read-only plain-text view, made by one: its
    // texts, shortcut hints and icons are Qt's own (a hint is left out when
    // the window already has that shortcut). Its actions then act here.
    QPlainTextEdit model;
    model.setReadOnly(true);
    QMenu* menu = model.createStandardContextMenu();
    if (!menu) return;
    for (QObject* child : model.children())
        for (QAction* action : menu->actions()) QObject::disconnect(action, nullptr, child, nullptr);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-copy")) {
            action->setEnabled(has_selection());
            connect(action, &QAction::triggered, this, &DetailedLogView::copy);
        } else if (action->objectName() == QLatin1String("select-all")) {
            action->setEnabled(_shown().entry_count() > 0);
            connect(action, &QAction::triggered, this, &DetailedLogView::selectAll);
        }
    }
    menu->setParent(this, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void DetailedLogView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    _place_selection();
    if (has_selection()) viewport()->update();  // the selection takes the active colours
}

void DetailedLogView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    _place_selection();
    if (has_selection()) viewport()->update();
}

void DetailedLogView::_place_selection() {
    // A text view repaints its selection (or its cursor) when the focus comes
    // or goes, and places it to do so, with what that placing lays out.
    if (!isVisible() || _shown().line_count() == 0) return;
    _line_geometry(selection_start().line);
    if (has_selection()) _line_geometry(selection_end().line);
    _settle_scroll_bars();
}

}  // namespace kestrune
