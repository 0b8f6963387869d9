/*
 * Assistive technology reads and selects the log's text here through Qt's accessible text
 * interface. The object keeps no text or selection of its own: each call asks the view, turning an
 * int offset into a LogPlace with place_of and a place back into an offset with offset_of.
 * textAtOffset does the boundary work, and the calls for the text before and after an offset are
 * built on it. detailed_log_accessible creates the object for the one class it knows.
 */
#include "detailed_log/gui/detailed_log_accessible.h"

#include "detailed_log/gui/detailed_log_view.h"

#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <climits>

namespace kestrune {
namespace {

// The interface speaks in int offsets; a log past 2^31 characters is told
// as ending there.
int as_int(qsizetype value) { return int(std::min<qsizetype>(value, INT_MAX)); }

class DetailedLogAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The role is that of a text field, as for other text widgets; state() adds that it is
    // read-only.
    explicit DetailedLogAccessible(DetailedLogView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The conversion to the text base must come before the pointer becomes void*: with two
        // base classes that part lies at another address than `this`, and the caller casts the
        // void* straight back to the text interface.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        // The value is the entire log as one string, so its cost grows with the log; the offset
        // calls below fetch ranges.
        if (kind == QAccessible::Value) return view()->toPlainText();
        return QAccessibleWidget::text(kind);
    }

    // --- the text interface, in offsets of the plain text ---------------------
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // The view has one selection, so index 0 is the only valid one. Both outputs are already 0
        // for the calls that return here.
        if (index != 0 || !view()->has_selection()) return;
        *start = as_int(view()->offset_of(view()->selection_start()));
        *end = as_int(view()->offset_of(view()->selection_end()));
    }
    int selectionCount() const override { return view()->has_selection() ? 1 : 0; }
    // With a single selection in the view, adding one replaces the current one.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0) return;
        // Removing collapses the selection onto its moving end, so the cursor stays where it was.
        const LogPlace at = view()->place_of(cursorPosition());
        view()->set_selection(at, at);
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        // The end goes second, so it becomes the moving end that cursorPosition reports.
        view()->set_selection(view()->place_of(start), view()->place_of(end));
    }
    int cursorPosition() const override {
        // The selection's moving end, as a text cursor's position is.
        return as_int(view()->offset_of(view()->cursor_position()));
    }
    void setCursorPosition(int position) override {
        const LogPlace at = view()->place_of(position);
        view()->set_selection(at, at);
    }
    QString text(int start, int end) const override {
        // An empty or reversed range gives an empty string before any place is looked up.
        if (end <= start) return {};
        return log_text_between(
            view()->shown_entries(), view()->place_of(start), view()->place_of(end),
            [this](qsizetype entry) { return view()->entry_text(entry); }, LogCharacters::kShown);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        // The unit around the offset is found first, then the unit holding the character just
        // before it: if the first begins at 20, offset 19 is asked about. Locals take the first
        // result, so that the caller's outputs stay -1 when there is nothing before.
        int at_start = 0, at_end = 0;
        textAtOffset(offset, type, &at_start, &at_end);
        *start = *end = -1;
        // Covers both a unit that begins the text and an offset textAtOffset refused, which leaves
        // -1 here.
        if (at_start <= 0) return {};
        return textAtOffset(at_start - 1, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        int at_start = 0, at_end = 0;
        textAtOffset(offset, type, &at_start, &at_end);
        *start = *end = -1;
        // A negative end means the offset was refused; an end at the character count means no text
        // follows.
        if (at_end < 0 || at_end >= characterCount()) return {};
        return textAtOffset(at_end, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        // Qt's boundary rules for text views (characters, words, sentences,
        // lines), run by a cursor in a document of the one line around the
        // offset: the log can hold hundreds of millions of characters.
        *start = *end = -1;
        const int count = characterCount();
        // The offset equal to the count is allowed, since a cursor can stand after the last
        // character.
        if (offset < 0 || offset > count) return {};
        if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = count;
            return text(0, count);
        }
        const LogPlace place = view()->place_of(offset);
        // Bounds found within the line are relative to its first character. For offset 130 at
        // column 10 the line starts at 120, so bounds 4 and 12 become 124 and 132.
        const int line_start = int(offset - place.column);
        if (type == QAccessible::LineBoundary) {
            // A line as the view shows it: wrapped, and broken at a line separator.
            const auto [from, to] = view()->visual_line_bounds(place);
            *start = line_start + int(from);
            *end = line_start + int(to);
            return text(*start, *end);
        }
        QTextDocument line;
        line.setPlainText(view()->line_text(place.line));
        QTextCursor cursor(&line);
        cursor.setPosition(int(place.column));
        // The helper moves the cursor by the boundary type and returns positions in the one-line
        // document, so a unit found here cannot reach into a neighbouring line.
        const auto [from, to] = QAccessible::qAccessibleTextBoundaryHelper(cursor, type);
        *start = line_start + from;
        *end = line_start + to;
        return text(*start, *end);
    }
    int characterCount() const override { return as_int(view()->shown_entries().char_count()); }
    QRect characterRect(int offset) const override {
        QRect rect = view()->place_rect(view()->place_of(offset));
        // A null rectangle from the view is answered as such, before mapping to the screen could
        // give it a position.
        if (rect.isNull()) return {};
        const QString line = view()->line_text(view()->place_of(offset).line);
        const qsizetype column = view()->place_of(offset).column;
        // At the end of a line there is no character to measure, so the rectangle keeps the width
        // the view gave it.
        if (column < line.size()) rect.setWidth(view()->fontMetrics().horizontalAdvance(line.at(column)));
        // The view's rectangle is in viewport coordinates, while the interface expects screen
        // coordinates; only the corner needs mapping.
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        // Points on the scroll bars or outside the widget belong to no character, so they are
        // refused before the view is asked for a place.
        if (!view()->viewport()->rect().contains(local)) return -1;
        return as_int(view()->offset_of(view()->place_at(local)));
    }
    void scrollToSubstring(int start, int) override {
        // Only the line of the start is brought into view; the end of the range is ignored.
        view()->scroll_to_line(view()->place_of(start).line);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        // No formatting is reported: the whole text is one run with no attributes, whatever the
        // offset.
        Q_UNUSED(offset);
        return {};
    }

private:
    // The cast holds because the constructor accepts nothing but a DetailedLogView.
    DetailedLogView* view() const { return static_cast<DetailedLogView*>(widget()); }
};

}  // namespace

QAccessibleInterface* detailed_log_accessible(const QString& class_name, QObject* object) {
    // Has the form of a QAccessible factory: a null result lets Qt try another one. The class name
    // must match exactly, and this check is what makes the cast below valid.
    if (class_name != QLatin1String("kestrune::DetailedLogView") || !object || !object->isWidgetType())
        return nullptr;
    return new DetailedLogAccessible(static_cast<DetailedLogView*>(object));
}

}  // namespace kestrune
