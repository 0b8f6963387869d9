#pragma once
// The Capture menu's "Add Remote Host…": one line for [USER@]HOST[:INTERFACE],
// checked as --remote checks its value at every keystroke; what is wrong
// stands beside the line, and OK takes only a host START can capture on.
#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace kestrune {

class RemoteHostDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemoteHostDialog(QWidget* parent = nullptr);

    // Opens it on an empty line.
    void edit();
    // The host as typed, trimmed.
    QString host() const;

    QLineEdit* host_edit = nullptr;
    QLabel* problem_label = nullptr;  // empty while the line names a host, or is empty
    QDialogButtonBox* buttons = nullptr;

private:
    void _check();
};

}  // namespace kestrune
