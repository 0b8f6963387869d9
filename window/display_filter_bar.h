#pragma once
// The display filter bar above the tabs: one line for a display filter in
// Wireshark's language, checked as it is typed (red, with the engine's
// message beside it, while it does not compile), applied by Enter, emptied
// by Clear, and a drop-down of the last filters applied, kept in the
// settings store.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace kestrune {

class ElidedLabel;

class DisplayFilterBar final : public QWidget {
    Q_OBJECT
public:
    // The history is read from `settings`, and written there at each change.
    explicit DisplayFilterBar(QSettings& settings, QWidget* parent = nullptr);

    QString text() const;
    void set_text(const QString& text);
    // Shows why the text does not compile: the message beside the line, the
    // line red and its cursor where the engine stopped (1-based; 0: nowhere).
    void show_problem(const QString& message, int column);
    // The text compiles: the line as the theme draws it, no message.
    void show_valid();
    bool shows_problem() const { return _problem; }
    // The message beside the line; empty while the text compiles.
    QString problem_text() const;
    // Puts `expression` first in the history (once; at most kHistorySize kept).
    void remember(const QString& expression);
    const QStringList& history() const { return _history; }
    // Focus on the line, its text selected: Ctrl+/.
    void focus_line();

    QLineEdit* line() const { return _line; }
    QPushButton* clear_button() const { return _clear; }
    QToolButton* history_button() const { return _history_button; }

    static constexpr int kHistorySize = 20;
    // The settings key of the history, a list of texts, latest first.
    static const QString kHistoryKey;

signals:
    // Enter in the line, or a filter picked from the history.
    void apply_requested(const QString& text);
    void clear_requested();
    // The text changed by typing or by set_text.
    void text_edited(const QString& text);

private:
    void _fill_history_menu();

    QSettings& _settings;
    QLineEdit* _line;
    QToolButton* _history_button;
    QMenu* _history_menu;
    QPushButton* _clear;
    ElidedLabel* _message;
    QStringList _history;
    bool _problem = false;
};

}  // namespace kestrune
