#pragma once
// The detailed log's view: it holds the log as a list of entries (event lines
// as text, packet blocks as the index of their row) and lays out and paints
// only the lines on screen, each block's text made again by the writer when
// it is drawn. It looks and behaves as a read-only QPlainTextEdit holding the
// same text: the same layout of every line (font, pitch, wrapping, document
// margin), the same style sheet rules through its frame and palette, scrolling
// in lines, and the same selection gestures, keys, context menu and edit slots.
// One difference: a paragraph wider than the view wraps as there, but is one
// scroll step, where the plain-text view steps through its wrapped lines.
// The slots and the text view's accessors keep Qt's names (copy, selectAll,
// toPlainText...): the Edit menu calls them by name on the focused widget.
#include "detailed_log/log_entries.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QString>
#include <QStringView>
#include <QTextOption>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QTextLayout;

namespace kestrune {

class DetailedLogView : public QAbstractScrollArea {
    Q_OBJECT
    // As a text view names it, for what reads the text by name.
    Q_PROPERTY(QString plainText READ toPlainText)
public:
    // The writer's text of the block of a row, as `packet_block` gives it.
    using BlockText = std::function<QString(qsizetype row)>;
    explicit DetailedLogView(BlockText block_text, QWidget* parent = nullptr);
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
    const LogEntries& entries() const { return _entries; }
    // An entry's text, its breaks as line feeds, and the text of one line.
    QString entry_text(qsizetype entry) const;
    QString line_text(qsizetype line) const;

    // The selection, as a text cursor's anchor and position.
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
    // The line at the top of the viewport.
    qsizetype top_line() const;
    // Where a viewport point falls, and the rectangle of a place (viewport coordinates).
    LogPlace place_at(QPointF viewport_point) const;
    QRect place_rect(LogPlace place) const;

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
    std::unique_ptr<QTextLayout> _layout_line(qsizetype line) const;
    // The height a line takes in the document (the last also takes the bottom margin).
    qreal _line_height(qsizetype line) const;
    qreal _margin() const { return _document_margin; }
    // The document's y at the viewport's top.
    qreal _vertical_offset() const;

    // Tells assistive technology of the entries from `first_entry` on.
    void _tell_inserted(qsizetype first_entry);
    void _adjust_scroll_bars();
    void _set_top_line(qsizetype line);
    void _scroll_to_end();
    bool _at_bottom() const;
    void _page(bool down);
    void _on_scroll_action(int action);

    // Moves the position; without `keep_anchor` the anchor follows and the
    // word and line of a double or triple click are forgotten.
    void _set_cursor(LogPlace place, bool keep_anchor = false);
    void _selection_changed(bool force = false);
    void _set_clipboard_selection();
    Range _word_at(LogPlace place) const;
    Range _line_at(LogPlace place) const;
    void _extend_wordwise(LogPlace suggested, qreal mouse_x);
    void _extend_linewise(LogPlace suggested);
    QPointF _to_document(QPointF viewport_point) const;
    void _start_drag();

    BlockText _block_text;
    LogEntries _entries;
    QTextOption _text_option;
    qreal _document_margin = 4;
    qsizetype _top = 0;
    // Entry lines already split, for the entries on screen.
    mutable std::unordered_map<qsizetype, QStringList> _line_cache;
    // Line heights measured at the current width and font.
    mutable std::unordered_map<qsizetype, qreal> _height_cache;
    mutable int _height_cache_width = -1;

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
