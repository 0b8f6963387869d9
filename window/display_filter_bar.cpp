#include "window/display_filter_bar.h"

#include "display_filter/display_filter.h"
#include "window/elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <variant>

namespace kestrune {
namespace {

// Wireshark's users know a bad filter by this red; the text stays dark on
// it in either theme.
const QString kProblemStyle = QStringLiteral("QLineEdit { background-color: #ffafaf; color: #000000; }");
// A stored entry longer than this is no filter anyone typed.
constexpr qsizetype kLongestStoredFilter = 65536;

// The stored history as far as it is a list of filters that compile.
QStringList stored_history(const QVariant& value) {
    QStringList history;
    for (const QString& entry : value.toStringList()) {
        if (history.size() >= DisplayFilterBar::kHistorySize) break;
        if (entry.trimmed().isEmpty() || entry.size() > kLongestStoredFilter || history.contains(entry))
            continue;
        if (std::holds_alternative<display_filter::FilterError>(
                display_filter::DisplayFilter::compile(entry)))
            continue;
        history << entry;
    }
    return history;
}

}  // namespace

const QString DisplayFilterBar::kHistoryKey = QStringLiteral("display_filter_history");

DisplayFilterBar::DisplayFilterBar(QSettings& settings, QWidget* parent)
    : QWidget(parent),
      _settings(settings),
      _line(new QLineEdit),
      _history_button(new QToolButton),
      _history_menu(new QMenu(this)),
      _clear(new QPushButton(QStringLiteral("✖ Clear"))),
      _message(new ElidedLabel(QString())),
      _history(stored_history(settings.value(kHistoryKey))) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Display filter:")));
    _line->setPlaceholderText(QStringLiteral("Apply a display filter … <Ctrl-/>"));
    _line->setClearButtonEnabled(false);
    layout->addWidget(_line, 1);
    _history_button->setText(QStringLiteral("▾"));
    _history_button->setToolTip(QStringLiteral("Recent display filters"));
    _history_button->setMenu(_history_menu);
    _history_button->setPopupMode(QToolButton::InstantPopup);
    layout->addWidget(_history_button);
    layout->addWidget(_clear);
    // The engine's words are plain text, whatever they quote of the filter,
    // and a long message is cut short rather than widening the window.
    layout->addWidget(_message);
    _fill_history_menu();

    connect(_line, &QLineEdit::returnPressed, this, [this] { emit apply_requested(_line->text()); });
    connect(_line, &QLineEdit::textChanged, this, &DisplayFilterBar::text_edited);
    connect(_clear, &QPushButton::clicked, this, &DisplayFilterBar::clear_requested);
    connect(_history_menu, &QMenu::aboutToShow, this, &DisplayFilterBar::_fill_history_menu);
}

QString DisplayFilterBar::text() const { return _line->text(); }
void DisplayFilterBar::set_text(const QString& text) { _line->setText(text); }

void DisplayFilterBar::show_problem(const QString& message, int column) {
    _problem = true;
    _line->setStyleSheet(kProblemStyle);
    _message->setText(message);
    if (column > 0) _line->setCursorPosition(column - 1);
}

void DisplayFilterBar::show_valid() {
    if (!_problem) return;
    _problem = false;
    _line->setStyleSheet(QString());
    _message->clear();
}

QString DisplayFilterBar::problem_text() const { return _message->text(); }

void DisplayFilterBar::remember(const QString& expression) {
    if (expression.trimmed().isEmpty()) return;
    _history.removeAll(expression);
    _history.prepend(expression);
    while (_history.size() > kHistorySize) _history.removeLast();
    _settings.setValue(kHistoryKey, _history);
    _fill_history_menu();
}

void DisplayFilterBar::focus_line() {
    _line->setFocus(Qt::ShortcutFocusReason);
    _line->selectAll();
}

void DisplayFilterBar::_fill_history_menu() {
    _history_menu->clear();
    for (const QString& expression : _history) {
        // The entry's text is shown as it is: an ampersand is no accelerator.
        QString shown = expression;
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* entry = _history_menu->addAction(shown);
        connect(entry, &QAction::triggered, this, [this, expression] {
            _line->setText(expression);
            emit apply_requested(expression);
        });
    }
    _history_button->setEnabled(!_history.isEmpty());
}

}  // namespace kestrune
