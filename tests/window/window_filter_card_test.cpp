// The FILTER card with texts of any length: a long target text is shown cut
// short with an ellipsis and whole in the tool tip, wrapped within the
// screen, never widens the window, and stays whole as the card's text and
// so in the reports.
#include "tests/window/window_fixture.h"
#include "window/elided_label.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

namespace kestrune::test {
namespace {

using FilterCardTest = WindowTest;

// Hovers the card and returns the tool tip it shows; empty if none.
QString hover_tool_tip(QWidget* label) {
    QToolTip::hideText();
    QTest::qWait(10);
    const QPoint inside = label->rect().center();
    QHelpEvent help(QEvent::ToolTip, inside, label->mapToGlobal(inside));
    QCoreApplication::sendEvent(label, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The tool tip's label on screen, or null when none shows.
QLabel* shown_tool_tip() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == QStringLiteral("qtooltip_label"))
            return qobject_cast<QLabel*>(top);
    return nullptr;
}

// What a tool tip's rich text shows, as plain text: zero-width break
// opportunities show as nothing.
QString shown_plain_text(const QString& rich_text) {
    QTextDocument document;
    document.setHtml(rich_text);
    return document.toPlainText().remove(QChar(0x200B));
}

ElidedLabel* filter_card(MonitorWindow& window) {
    auto* card = qobject_cast<ElidedLabel*>(test_access(window).lbl_filter());
    EXPECT_TRUE(card) << "the FILTER card cuts long texts short";
    return card;
}

TEST_F(FilterCardTest, ALongTargetTextNeitherWidensTheWindowNorIsCut) {
    ElidedLabel* card = filter_card(*window);
    ASSERT_TRUE(card);
    QTest::qWait(20);
    const int width = window->width();
    QString long_text;
    for (int i = 0; long_text.size() < 360; ++i) long_text += QStringLiteral("198.51.100.%1,").arg(i % 250);
    long_text.truncate(360);

    parts().ip_edit()->setText(long_text);
    click(parts().btn_apply());
    QTest::qWait(50);  // lets the layout settle, as the bug needed to show
    EXPECT_EQ(window->width(), width);
    EXPECT_LT(window->minimumSizeHint().width(), width);
    EXPECT_EQ(parts().lbl_filter()->text(), long_text);
    EXPECT_EQ(parts().filter_ip(), long_text);
    EXPECT_EQ(parts().report_snapshot().filter_text, long_text);
    EXPECT_TRUE(card->is_elided());
    const QString shown = card->shown_text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(long_text.startsWith(shown.chopped(1)));
    EXPECT_GT(shown.size(), 10) << "the card shows as much as fits";
    EXPECT_LE(card->fontMetrics().horizontalAdvance(shown), card->contentsRect().width());
    EXPECT_FALSE(card->grab().isNull());
    EXPECT_EQ(shown_plain_text(hover_tool_tip(card)), long_text);

    // A wider window shows more of it.
    window->resize(width + 400, window->height());
    ASSERT_TRUE(wait_for([&] { return card->shown_text().size() > shown.size(); }));

    click(parts().btn_clear());
    QTest::qWait(50);
    window->resize(width, window->height());
    QTest::qWait(50);
    EXPECT_EQ(window->width(), width);
    EXPECT_EQ(parts().lbl_filter()->text(), "None");
    EXPECT_FALSE(card->is_elided());
    EXPECT_EQ(hover_tool_tip(card), QString());
}

TEST_F(FilterCardTest, TextsThatFitAreShownWholeWithoutToolTip) {
    ElidedLabel* card = filter_card(*window);
    ASSERT_TRUE(card);
    for (const char* typed : {"10.0.0.5", "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", "<b>198.51.100.1</b>"}) {
        SCOPED_TRACE(typed);
        parts().ip_edit()->setText(QString::fromUtf8(typed));
        click(parts().btn_apply());
        QTest::qWait(20);
        EXPECT_EQ(card->text(), QString::fromUtf8(typed));
        EXPECT_FALSE(card->is_elided());
        EXPECT_EQ(card->shown_text(), QString::fromUtf8(typed));
        EXPECT_EQ(hover_tool_tip(card), QString());
    }
}

// A long text without a place to break it, and one with spaces: the tool tip
// wraps both within the screen, so the whole text can be read.
TEST_F(FilterCardTest, TheToolTipOfALongTextWrapsWithinTheScreen) {
    ElidedLabel* card = filter_card(*window);
    ASSERT_TRUE(card);
    QString addresses;
    for (int i = 0; addresses.size() < 600; ++i) addresses += QStringLiteral("2001:db8::%1,").arg(i, 0, 16);
    QString words;
    for (int i = 0; words.size() < 600; ++i) words += QStringLiteral("198.51.100.%1 ").arg(i % 250);
    for (const QString& typed : {addresses, words.trimmed()}) {
        SCOPED_TRACE(typed.left(20).toStdString());
        parts().ip_edit()->setText(typed);
        click(parts().btn_apply());
        QTest::qWait(20);
        ASSERT_TRUE(card->is_elided());
        const QString tip = hover_tool_tip(card);
        EXPECT_EQ(shown_plain_text(tip), typed.simplified()) << "the whole text, as typed";
        QLabel* label = shown_tool_tip();
        ASSERT_TRUE(label);
        const QRect screen = label->screen()->availableGeometry();
        EXPECT_LE(label->width(), screen.width());
        EXPECT_LE(label->sizeHint().width(), screen.width()) << "no line wider than the screen";
        EXPECT_GE(label->height(), 4 * label->fontMetrics().lineSpacing()) << "the text goes on over lines";
    }
}

// A cut-short text that looks like markup shows in the tool tip as typed.
TEST_F(FilterCardTest, TheToolTipShowsMarkupAsTyped) {
    ElidedLabel* card = filter_card(*window);
    ASSERT_TRUE(card);
    const QString typed = QStringLiteral("<b>bold</b>&amp;") + QString(300, u'x');
    parts().ip_edit()->setText(typed);
    click(parts().btn_apply());
    QTest::qWait(20);
    ASSERT_TRUE(card->is_elided());
    EXPECT_EQ(shown_plain_text(hover_tool_tip(card)), typed) << "tags and entities show as typed";
}

}  // namespace
}  // namespace kestrune::test
