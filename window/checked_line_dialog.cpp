#include "window/checked_line_dialog.h"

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

CheckedLineDialog::CheckedLineDialog(const Texts& texts, Checker checker, bool empty_accepted,
                                     QWidget* parent)
    : QDialog(parent), _checker(std::move(checker)), _empty_accepted(empty_accepted) {
    setWindowTitle(texts.title);
    auto* root = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    _line_edit = new QLineEdit(this);
    _line_edit->setPlaceholderText(texts.placeholder);
    _line_edit->setMaxLength(texts.max_length);
    _line_edit->setMinimumWidth(320);
    _problem_label = new QLabel(this);
    _problem_label->setStyleSheet(QStringLiteral("color: #d13438;"));
    // The problem quotes what was typed: never read as markup.
    _problem_label->setTextFormat(Qt::PlainText);
    row->addWidget(_line_edit, 1);
    row->addWidget(_problem_label);
    root->addLayout(row);
    root->addWidget(new QLabel(texts.note, this));
    _buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    root->addWidget(_buttons);
    connect(_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    _slow_check = new QTimer(this);
    _slow_check->setSingleShot(true);
    _slow_check->setInterval(kSlowCheckMs);
    connect(_slow_check, &QTimer::timeout, this, [this] {
        if (_owed) _problem_label->setText(QStringLiteral("checking…"));
    });
    connect(_line_edit, &QLineEdit::textChanged, this, &CheckedLineDialog::_check);
}

void CheckedLineDialog::edit(const QString& current) {
    _line_edit->setText(current);
    _check();
    open();
}

QString CheckedLineDialog::line() const { return _line_edit->text().trimmed(); }

void CheckedLineDialog::_check() {
    const QString text = line();
    if (_owed) {
        _owed = false;
        _checker.cancel();
    }
    if (text.isEmpty()) {
        // An empty line is nothing wrong, whether or not OK takes it.
        _show(QString(), _empty_accepted);
        return;
    }
    if (const std::optional<QString> problem = _checker.check(text)) {
        _show(*problem, problem->isEmpty());
        return;
    }
    // What stands beside the line stays until the new answer replaces it.
    _owed = true;
    _buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    _slow_check->start();
}

void CheckedLineDialog::answer(const QString& checked, const std::optional<QString>& problem) {
    if (!_owed || checked != line()) return;
    _owed = false;
    _show(problem.value_or(QString()), !problem);
}

void CheckedLineDialog::_show(const QString& problem, bool acceptable) {
    _slow_check->stop();
    _problem_label->setText(problem);
    _buttons->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

}  // namespace kestrune
