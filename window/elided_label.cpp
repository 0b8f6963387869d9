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

// A run of this many characters without white space is broken anywhere in
// the tool tip: it may be the whole text (an address list without spaces).
constexpr int kLongestUnbrokenRun = 24;

// The tool tip of `text`: rich text, since Qt wraps a tip only when it is
// rich text, with the text escaped so that nothing in it is read as markup.
// A long run without white space gets a zero-width space after each of its
// characters, places to break that show as nothing; without them it stays
// one line, cut off at the screen's edge.
QString wrapping_tool_tip(const QString& text) {
    QString breakable;
    breakable.reserve(text.size() * 2);
    qsizetype run_start = 0;
    const auto end_run = [&](qsizetype end) {
        const QStringView run = QStringView(text).sliced(run_start, end - run_start);
        if (run.size() <= kLongestUnbrokenRun) {
            breakable += run;
            return;
        }
        for (qsizetype i = 0; i < run.size(); ++i) {
            breakable += run[i];
            // Never between the two halves of a character outside the BMP.
            if (run[i].isHighSurrogate() && i + 1 < run.size()) continue;
            breakable += QChar(0x200B);
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSpace()) continue;
        end_run(i);
        breakable += text[i];
        run_start = i + 1;
    }
    end_run(text.size());
    return Qt::convertFromPlainText(breakable, Qt::WhiteSpaceNormal);
}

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
            QToolTip::showText(help->globalPos(), wrapping_tool_tip(text()), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QLabel::event(event);
}

}  // namespace kestrune
