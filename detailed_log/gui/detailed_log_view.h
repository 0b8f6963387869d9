#pragma once
// The detailed log's view: it holds the log as a list of entries (event lines
// as text, packet blocks as the index of their row) and lays out and paints
// only the lines on screen, each block's text made again by the writer when
// it is drawn. It looks and behaves as a read-only QPlainTextEdit holding the
// same text: the same layout of every line (font, pitch, wrapping, document
// margin), the same style sheet rules through its frame and palette, scrolling
// by visual line as that view scrolls (a wrapped line counted as one until it
// has been laid out), and the same selection gestures, keys, context menu and
// edit slots.
// The slots and the text view's accessors keep Qt's names (copy, selectAll,
// toPlainText...): the Edit menu calls them by name on the focused widget.
#include "detailed_log/displayed_log_entries.h"
#include "detailed_log/log_entries.h"
#include "detailed_log/wrapped_lines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <QTextOption>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class QTextLayout;

namespace kestrune {

class DetailedLogView : public QAbstractScrollArea {
    Q_OBJECT
    // As a text view names it, for what reads the text by name.
    Q_PROPERTY(QString plainText READ toPlainText)
public:
    // The writer's text of the block of a row, as `packet_block` gives it.
    using BlockText = std::function<QString(qsizetype row)>;
    // What that text takes, `with_line_feeds` of it measured, given without
    // making it: every packet is measured at intake and few are drawn.
    using BlockMeasure = std::function<LogTextMeasure(qsizetype row)>;
    explicit DetailedLogView(BlockText block_text, QWidget* parent = nullptr);
    DetailedLogView(BlockText block_text, BlockMeasure block_measure, QWidget* parent = nullptr);
    ~DetailedLogView() override;

    // One entry each, as appendPlainText would add them. An event keeps the
    // view at its bottom when it was there; packet blocks always bring it to
    // the end, as the display tick does.
    void append_event(const QString& text);
    void append_packets(qsizetype first_row, qsizetype end_row);
    void clear();

    // A read-only view without an undo history, as a text view would say.
    bool isReadOnly() const { return true; }
    bool isUndoRedoEnabled() const { return false; }

    // The plain text: the entries joined by line feeds.
    QString toPlainText() const;
    // The same text handed over entry by entry, never held whole.
    void write_plain_text(const std::function<void(QStringView)>& sink) const;
    // Every entry of the log, whatever the view shows.
    const LogEntries& entries() const { return _all_entries; }
    // The entries the view shows: all of them, or the event lines and the
    // blocks of the rows a display filter leaves shown.
    const LogEntryIndex& shown_entries() const { return _shown(); }
    // Shows only the blocks of the rows `rows` shows (and every event line),
    // or every entry when it shows every row; `rows` must outlive the view
    // or the next call. The view goes to the log's end, as at a new block.
    // When `rows` changes, show_rows is called again, or for rows added at
    // its end, the next append_packets takes them.
    void show_rows(const DisplayedRows& rows);
    // The plain text of every entry, shown or not, as toPlainText gives it
    // when no filter is applied.
    QString all_plain_text() const;
    // An entry's text, its breaks as line feeds, and the text of one line.
    QString entry_text(qsizetype entry) const;
    QString line_text(qsizetype line) const;

    // The selection, as a text cursor's anchor and position; setting it
    // shows its position, as setting a text view's cursor does.
    bool has_selection() const { return _anchor != _position; }
    LogPlace selection_start() const { return std::min(_anchor, _position); }
    LogPlace selection_end() const { return std::max(_anchor, _position); }
    void set_selection(LogPlace anchor, LogPlace position);
    // The selection's moving end, where a text cursor's position would be.
    LogPlace cursor_position() const { return _position; }
    QString selected_text() const;
    // Offsets in the plain text, for the accessible text interface.
    qsizetype offset_of(LogPlace place) const;
    LogPlace place_of(qsizetype offset) const;
    // The line at the top of the viewport, and which of its wrapped lines is there.
    qsizetype top_line() const;
    qsizetype top_wrapped_line() const { return _top_wrapped; }
    // Brings the start of `line` to the top, as far as the scroll bar goes.
    void scroll_to_line(qsizetype line);
    // Where a viewport point falls, and the rectangle of a place (viewport coordinates).
    LogPlace place_at(QPointF viewport_point) const;
    QRect place_rect(LogPlace place) const;
    // The columns where the visual line around `place` starts and ends, as a
    // text cursor moves to the start and the end of a line (the space or
    // line separator that ends a wrapped line left out).
    std::pair<qsizetype, qsizetype> visual_line_bounds(LogPlace place) const;

public slots:
    void copy();
    void selectAll();
    // Edit commands that a read-only text view takes and ignores.
    void undo() {}
    void redo() {}
    void cut() {}
    void paste() {}

signals:
    void selectionChanged();
    void copyAvailable(bool yes);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    struct Range {
        LogPlace start;
        LogPlace end;
        bool empty() const { return !(start < end); }
    };

    // The lines of one entry, made once and kept while the entry is on screen.
    const QStringList& _entry_lines(qsizetype entry) const;
    qsizetype _line_length(qsizetype line) const { return line_text(line).size(); }
    // A line laid out as a plain-text document lays out its paragraph.
    // Laid out once and kept while the width and the font stand (a few
    // screens' worth): a tick measures its new lines, paints them and places
    // the caret among them, and shaping a line, its emoji above all, is most
    // of what drawing it costs.
    std::shared_ptr<const QTextLayout> _layout_line(qsizetype line) const;
    std::unique_ptr<QTextLayout> _new_layout(qsizetype line) const;
    // The shapes and layouts kept are forgotten: a new width or font.
    void _forget_layouts() const;
    void _check_layout_width() const;
    // What the scrolling needs of a laid-out line: its height in the document
    // (the last line also takes the bottom margin) and the top and bottom of
    // each of its visual lines. Measuring a line records how many visual
    // lines it takes, as laying out a paragraph does in a plain-text document.
    struct LineShape {
        qreal height = 0;
        qreal width = 0;  // of the widest visual line's text
        std::vector<std::pair<qreal, qreal>> rows;
        qsizetype count() const { return qsizetype(rows.size()); }
    };
    // Kept until the width or the font changes, or the cache fills: a caller
    // measures nothing else while it holds one.
    const LineShape& _shape(qsizetype line) const;
    static LineShape _shape_of(const QTextLayout& layout);
    qreal _line_height(qsizetype line) const;
    qreal _margin() const { return _document_margin; }
    // The document's y at the viewport's top, for a top at `line`'s `wrapped` visual line.
    qreal _vertical_offset_at(qsizetype line, qsizetype wrapped) const;
    // The document's y at the viewport's top.
    qreal _vertical_offset() const;
    // Where `line` lies, measured from the top line's top, reached by walking
    // from the top line as far as a few screens (beyond, a guess), as the
    // plain-text view places a block.
    QRectF _line_geometry(qsizetype line) const;

    // Tells assistive technology of the entries from `first_entry` on.
    void _tell_inserted(qsizetype first_entry);
    qsizetype _visual_line_count() const { return _wrapped.visual_line_count(_shown().line_count()); }
    void _adjust_scroll_bars();
    // A measure changed the count of visual lines: the scroll bars follow at
    // the end of the step that measured (or before it sets the top, which
    // their range bounds), or from the event loop for a measure asked from outside.
    void _note_line_count_changed() const;
    // A line was laid out `width` wide, its margins with it.
    void _note_width(qsizetype line, qreal width) const;
    void _settle_scroll_bars();
    void _set_top_visual_line(int visual_line);
    void _set_top(qsizetype line, qsizetype wrapped);
    // Scrolls as little as shows `place`, as a text view shows its cursor.
    void _ensure_visible(LogPlace place);
    void _ensure_end_visible();
    LogPlace _end() const;
    bool _at_bottom() const;
    void _page(bool down);
    void _on_scroll_action(int action);

    // Moves the position; without `keep_anchor` the anchor follows and the
    // word and line of a double or triple click are forgotten.
    void _set_cursor(LogPlace place, bool keep_anchor = false);
    void _selection_changed(bool force = false);
    void _place_cursor_change(LogPlace old_anchor, LogPlace old_position);
    void _place_selection();
    void _set_clipboard_selection();
    Range _word_at(LogPlace place) const;
    Range _line_at(LogPlace place) const;
    void _extend_wordwise(LogPlace suggested, qreal mouse_x);
    void _extend_linewise(LogPlace suggested);
    QPointF _to_document(QPointF viewport_point) const;
    void _start_drag();

    BlockText _block_text;
    BlockMeasure _block_measure;
    const LogEntryIndex& _shown() const {
        return _filtered ? static_cast<const LogEntryIndex&>(_displayed) : _all_entries;
    }
    LogEntries _all_entries;
    DisplayedLogEntries _displayed;
    const DisplayedRows* _displayed_rows = nullptr;
    bool _filtered = false;
    // What was laid out, cached or selected of the entries shown, which
    // changed wholesale; whether there was a selection.
    bool _forget_shown();
    QTextOption _text_option;
    qreal _document_margin = 4;
    // The top of the viewport: a line, one of its visual lines, and what the
    // pixel scrolling left over when lines are not whole pixels high.
    qsizetype _top = 0;
    qsizetype _top_wrapped = 0;
    qreal _top_fracture = 0;
    // Entry lines already split, for the entries on screen.
    mutable std::unordered_map<qsizetype, QStringList> _line_cache;
    // Line shapes and layouts made at the current width and font, and that width.
    mutable std::unordered_map<qsizetype, LineShape> _shape_cache;
    mutable std::unordered_map<qsizetype, std::shared_ptr<const QTextLayout>> _layout_cache;
    mutable int _laid_out_width = -1;
    // The visual lines of the lines laid out at this width.
    mutable WrappedLineCounts _wrapped;
    mutable bool _line_count_changed = false;
    // The document's width as the plain-text view keeps it, the line that
    // gave it, and the widest line laid out since the last new layout.
    mutable qreal _document_width = 0;
    mutable qsizetype _document_width_line = 0;
    mutable qreal _widest_laid_out = 0;
    mutable qsizetype _widest_laid_out_line = 0;
    mutable bool _settle_posted = false;
    bool _adjusting = false;

    LogPlace _anchor;
    LogPlace _position;
    Range _word_on_double_click;
    Range _line_on_triple_click;
    bool _mouse_pressed = false;
    bool _might_start_drag = false;
    QPoint _mouse_press_pos;
    QPointF _triple_click_point;
    QBasicTimer _triple_click_timer;
    QBasicTimer _auto_scroll_timer;
    bool _last_copy_available = false;
    // The view was hidden when an event line came: it shows its end when shown.
    bool _end_owed_on_show = false;
    // Counts clears, so that a selection handed out before one reads nothing after.
    quint64 _generation = 0;
};

}  // namespace kestrune
