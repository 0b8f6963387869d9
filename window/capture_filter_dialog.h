#pragma once
// The Capture menu's filter entry: one line for a capture filter in
// tcpdump's syntax, which libpcap checks at every keystroke; its message
// stands beside the line, and OK takes only what compiles (or nothing,
// which means every frame).
#include <QDialog>

#include <optional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace kestrune {

class CaptureFilterDialog : public QDialog {
    Q_OBJECT
public:
    explicit CaptureFilterDialog(QWidget* parent = nullptr);

    // Opens it on `current` (empty: none).
    void edit(const QString& current);
    // The expression as typed, trimmed.
    QString expression() const;

    QLineEdit* expression_edit = nullptr;
    QLabel* problem_label = nullptr;  // libpcap's message, empty while the line compiles
    QDialogButtonBox* buttons = nullptr;

private:
    void _check();
};

}  // namespace kestrune
