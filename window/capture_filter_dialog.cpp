/*
 * Lets the user type one capture filter and hands it back trimmed. Each change of the text runs
 * `_check`, which shows the filter's problem beside the line and decides whether OK can be
 * pressed. `edit` fills the line and opens the dialog without waiting for an answer, so a caller
 * learns the outcome from QDialog's signals and then reads `expression`.
 */
#include "window/capture_filter_dialog.h"

#include "capture/capture_choices.h"
#include "capture/capture_filter_check.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrune {

CaptureFilterDialog::CaptureFilterDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Capture Filter"));
    auto* root = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    expression_edit = new QLineEdit(this);
    expression_edit->setPlaceholderText(QStringLiteral("Every frame (e.g. tcp port 443)"));
    expression_edit->setMaxLength(int(kMaxFilterChoiceLength));
    expression_edit->setMinimumWidth(320);
    problem_label = new QLabel(this);
    problem_label->setStyleSheet(QStringLiteral("color: #d13438;"));
    row->addWidget(expression_edit, 1);
    row->addWidget(problem_label);
    root->addLayout(row);
    root->addWidget(new QLabel(QStringLiteral("Applies from the next START."), this));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    root->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(expression_edit, &QLineEdit::textChanged, this, &CaptureFilterDialog::_check);
}

void CaptureFilterDialog::edit(const QString& current) {
    expression_edit->setText(current);
    // QLineEdit emits textChanged only when the text differs, so opening on the text already in
    // the line would otherwise leave the message and the OK button unchecked.
    _check();
    open();
}

QString CaptureFilterDialog::expression() const { return expression_edit->text().trimmed(); }

void CaptureFilterDialog::_check() {
    // Compiling an expression takes libpcap well under a millisecond: it
    // keeps up with typing.
    const QString text = expression();
    // The test is on the trimmed text: three spaces count as empty, are not compiled, and leave OK
    // enabled.
    const std::optional<QString> problem = text.isEmpty() ? std::nullopt : capture_filter_problem(text);
    problem_label->setText(problem.value_or(QString()));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!problem);
}

}  // namespace kestrune
