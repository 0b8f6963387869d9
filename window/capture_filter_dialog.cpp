/*
 * Lets a capture filter be typed into one line and enables OK from the answer to that line. Each
 * edit runs `_check`, which turns OK off, passes the trimmed text to the `CaptureFilterCheck` and
 * starts a timer; the checker's `checked` signal then reaches `_show_answer`, which stops the
 * timer and sets the message and OK. An empty line goes straight to `_show_answer` without the
 * checker. Both ends use `expression()`, so the text sent and the text compared are trimmed alike.
 */
#include "window/capture_filter_dialog.h"

#include "capture/capture_choices.h"
#include "capture/capture_filter_check.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrune {
namespace {

// An answer comes within milliseconds for what people type; only a check
// that takes longer than this is shown as one.
constexpr int kSlowCheckMs = 300;

}  // namespace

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
    // libpcap's message quotes what was typed: never read as markup.
    problem_label->setTextFormat(Qt::PlainText);
    row->addWidget(expression_edit, 1);
    row->addWidget(problem_label);
    root->addLayout(row);
    root->addWidget(new QLabel(QStringLiteral("Applies from the next START."), this));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    root->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    _filter_check = new CaptureFilterCheck(this);
    connect(_filter_check, &CaptureFilterCheck::checked, this, &CaptureFilterDialog::_show_answer);
    _slow_check = new QTimer(this);
    _slow_check->setSingleShot(true);
    _slow_check->setInterval(kSlowCheckMs);
    connect(_slow_check, &QTimer::timeout, this, [this] {
        // A timeout with no check pending must not write over the answer beside the line.
        if (checking()) problem_label->setText(QStringLiteral("checking…"));
    });
    connect(expression_edit, &QLineEdit::textChanged, this, &CaptureFilterDialog::_check);
}

void CaptureFilterDialog::edit(const QString& current) {
    expression_edit->setText(current);
    // `setText` emits `textChanged` only when the text differs, so reopening on the same text, or
    // on an empty line, would otherwise run no check.
    _check();
    open();
}

QString CaptureFilterDialog::expression() const { return expression_edit->text().trimmed(); }

bool CaptureFilterDialog::checking() const { return _filter_check->checking(); }

void CaptureFilterDialog::_check() {
    const QString text = expression();
    if (text.isEmpty()) {
        _filter_check->cancel();
        _show_answer(text, std::nullopt);
        return;
    }
    // What stands beside the line stays until the new answer replaces it.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    _filter_check->check(text);
    // Starting a running timer begins its 300 ms again, so the wait counts from the latest
    // keystroke.
    _slow_check->start();
}

void CaptureFilterDialog::_show_answer(const QString& expression_checked, const std::optional<QString>& problem) {
    // An answer for "tcp" is dropped once the line reads "tcp port", but still counts for "tcp "
    // because of the trimming.
    if (expression_checked != expression()) return;
    _slow_check->stop();
    problem_label->setText(problem.value_or(QString()));
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!problem);
}

}  // namespace kestrune
