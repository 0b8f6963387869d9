#pragma once
// The Capture menu's filter entry: one line for a capture filter in
// tcpdump's syntax, which libpcap checks at every keystroke; its message
// stands beside the line, and OK takes only what compiles (or nothing,
// which means every frame). The check runs off the GUI thread
// (capture/capture_filter_check.h): each keystroke ends the check before
// it, and OK waits for the answer on the line as it stands.
#include <QDialog>

#include <optional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace kestrune {

class CaptureFilterCheck;

class CaptureFilterDialog : public QDialog {
    Q_OBJECT
public:
    explicit CaptureFilterDialog(QWidget* parent = nullptr);

    // Opens it on `current` (empty: none).
    void edit(const QString& current);
    // The expression as typed, trimmed.
    QString expression() const;

    // The line's check has not answered yet.
    bool checking() const;

    QLineEdit* expression_edit = nullptr;
    QLabel* problem_label = nullptr;  // libpcap's message, empty while the line compiles
    QDialogButtonBox* buttons = nullptr;

private:
    void _check();
    void _show_answer(const QString& expression, const std::optional<QString>& problem);

    CaptureFilterCheck* _filter_check = nullptr;
    QTimer* _slow_check = nullptr;  // says so beside the line when a check takes long
};

}  // namespace kestrune
