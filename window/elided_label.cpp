#include "window/elided_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace kestrune {
namespace {

// The widest the label asks to be, in average characters: room for any
// IPv6 address, never the width of whatever text was typed.
constexpr int kPreferredCharacters = 40;

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

bool ElidedLabel::is_elided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin();
}

QString ElidedLabel::shown_text() const {
    if (!is_elided()) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

QSize ElidedLabel::sizeHint() const {
    QSize hint = QLabel::sizeHint();
    const QMargins frame = contentsMargins();
    const int widest =
        fontMetrics().averageCharWidth() * kPreferredCharacters + frame.left() + frame.right() + 2 * margin();
    hint.setWidth(std::min(hint.width(), widest));
    return hint;
}

QSize ElidedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    const QMargins frame = contentsMargins();
    // Room for the ellipsis and a character or two before it.
    const int narrowest = fontMetrics().horizontalAdvance(QStringLiteral("W…")) + frame.left() +
                          frame.right() + 2 * margin();
    hint.setWidth(std::min(hint.width(), narrowest));
    return hint;
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (!is_elided()) {
        QLabel::paintEvent(event);
        return;
    }
    // Drawn as QLabel draws plain text, with the shortened text in its place.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown_text(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (is_elided()) {
            // Plain text: a typed text that looks like markup shows as typed.
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text(), Qt::WhiteSpaceNormal), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

}  // namespace kestrune
