#pragma once
// A dialog of one line that is checked at every keystroke: what is wrong
// with the line stands beside it, and OK takes only a line that passes. The
// Capture menu's "Capture Filter…" and "Add Remote Host…" are two of them,
// each with its own texts and checker (capture_menu.cpp).
//
// A checker may answer at once (the remote host's syntax) or later, off the
// GUI thread (a capture filter compiled in a process of its own): each
// keystroke drops the answer still owed for the line before it, and OK waits
// for the answer on the line as it stands.
#include <QDialog>

#include <functional>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace kestrune {

class MonitorWindowTestAccess;

class CheckedLineDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString placeholder;
        QString note;  // under the line
        int max_length = 0;
    };
    // Judges a line that is not empty (trimmed): returns its problem (an
    // empty text when there is none), or nothing when the answer comes later
    // through `answer`. `cancel` drops an answer still owed.
    struct Checker {
        std::function<std::optional<QString>(const QString& line)> check;
        std::function<void()> cancel = [] {};
    };
    // `empty_accepted`: OK takes an empty line (it means "none").
    CheckedLineDialog(const Texts& texts, Checker checker, bool empty_accepted, QWidget* parent = nullptr);

    // Opens it on `current` (empty: an empty line).
    void edit(const QString& current);
    // The line as typed, trimmed.
    QString line() const;
    // The line's answer is owed.
    bool checking() const { return _owed; }
    // A later answer for `checked`; passed over when the line has changed since.
    void answer(const QString& checked, const std::optional<QString>& problem);

private:
    friend class MonitorWindowTestAccess;
    void _check();
    void _show(const QString& problem, bool acceptable);

    Checker _checker;
    bool _empty_accepted = false;
    bool _owed = false;
    QLineEdit* _line_edit = nullptr;
    QLabel* _problem_label = nullptr;  // the line's problem, empty while it passes
    QDialogButtonBox* _buttons = nullptr;
    QTimer* _slow_check = nullptr;  // says so beside the line when an answer takes long
};

}  // namespace kestrune
