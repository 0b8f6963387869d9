/*
 * Asks for one remote host and lets OK through only while parse_remote_target accepts the line. A
 * change to the text runs _check, which sets the problem label and the OK button together, so the
 * two cannot disagree. A caller opens the dialog with edit() and reads host() once it is accepted.
 */
#include "window/remote_host_dialog.h"

#include "capture/capture_choices.h"
#include "capture/remote_capture_command.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrune {

RemoteHostDialog::RemoteHostDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Add Remote Host"));
    auto* root = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    host_edit = new QLineEdit(this);
    host_edit->setPlaceholderText(QStringLiteral("[USER@]HOST[:INTERFACE] (e.g. ops@web1:eth0)"));
    host_edit->setMaxLength(int(kMaxRemoteHostChoiceLength));
    host_edit->setMinimumWidth(320);
    problem_label = new QLabel(this);
    problem_label->setStyleSheet(QStringLiteral("color: #d13438;"));
    row->addWidget(host_edit, 1);
    row->addWidget(problem_label);
    root->addLayout(row);
    root->addWidget(new QLabel(
        QStringLiteral("Applies from the next START, which then captures on the ticked hosts over ssh."),
        this));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    root->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(host_edit, &QLineEdit::textChanged, this, &RemoteHostDialog::_check);
}

// open() returns at once, so the answer comes through QDialog's signals and not from this call.
void RemoteHostDialog::edit() {
    host_edit->clear();
    // clear() sends textChanged only if there was text; on a line already empty, OK would start
    // enabled without this call.
    _check();
    open();
}

QString RemoteHostDialog::host() const { return host_edit->text().trimmed(); }

void RemoteHostDialog::_check() {
    // An empty line is no host, but nothing is wrong with it yet.
    const QString text = host();
    QString problem;
    if (!text.isEmpty()) {
        const auto parsed = parse_remote_target(text);
        // A QString in the parse result is the reason for refusal; otherwise the host was
        // understood.
        if (const QString* why = std::get_if<QString>(&parsed)) problem = *why;
    }
    problem_label->setText(problem);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!text.isEmpty() && problem.isEmpty());
}

}  // namespace kestrune
