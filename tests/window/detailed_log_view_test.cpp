// The detailed log's view against a read-only QPlainTextEdit holding the same
// text: the same pixels, the same scrolling, the same selections and copies.
#include "window/detailed_log_view.h"
#include "detailed_log/log_writer.h"
#include "window/themes.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace kestrune {
namespace {

QString block_of(qsizetype row) {
    PacketBlockFields fields;
    fields.time = QStringLiteral("12:00:%1.%2")
                      .arg(row % 60, 2, 10, QLatin1Char('0'))
                      .arg(row % 1000, 3, 10, QLatin1Char('0'));
    fields.protocol = row % 3 == 0 ? QStringLiteral("ICMP") : QStringLiteral("TCP");
    fields.src_ep = QStringLiteral("10.0.0.%1:%2").arg(row % 250).arg(1000 + row);
    fields.dst_ep = QStringLiteral("[fe80::%1]:443").arg(row, 0, 16);
    fields.length = 60 + row;
    if (row % 2 == 0)
        fields.mac_src = QStringLiteral("aa:bb:cc:dd:ee:%1").arg(row % 100, 2, 10, QLatin1Char('0'));
    if (row % 4 == 0) fields.mac_dst = QStringLiteral("11:22:33:44:55:66");
    if (row % 3 == 0) {
        fields.icmp_type = 8;
        fields.icmp_code = 0;
    }
    return packet_block(fields);
}

// Both views side by side under one window sheet, each with its own rule,
// as the window styles the log.
struct Pair {
    // Owns both views: the layout makes them its children, so the two pointers below are valid as
    // long as the window is.
    QWidget window;
    QPlainTextEdit* edit = nullptr;
    DetailedLogView* view = nullptr;

    explicit Pair(bool dark) {
        const QString& sheet = dark ? kDarkStyleSheet : kLightStyleSheet;
        window.setStyleSheet(sheet);
        auto* layout = new QVBoxLayout(&window);
        edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        edit->setUndoRedoEnabled(false);
        // Left to itself, Qt would choose each paragraph's direction from its characters; fixing
        // it keeps the edit's lines aligned to the left.
        QTextOption option = edit->document()->defaultTextOption();
        option.setTextDirection(Qt::LeftToRight);
        edit->document()->setDefaultTextOption(option);
        view = new DetailedLogView(block_of);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(view)}) {
            w->setFont(QFont(QStringLiteral("Courier"), 9));
            // Wide enough that no line wraps, as in the window.
            w->setFixedSize(800, 300);
            layout->addWidget(w);
        }
        // The rule's selector names the view's class, with "--" for "::" as Qt style sheets write
        // namespaces. Swapping in the edit's class name gives both widgets the same declarations.
        const QString rule = plain_text_view_rule(sheet);
        edit->setStyleSheet(QString(rule).replace(QStringLiteral("kestrune--DetailedLogView"),
                                                  QStringLiteral("QPlainTextEdit")));
        view->setStyleSheet(rule);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void event(const QString& text) {
        edit->appendPlainText(text);
        view->append_event(text);
    }
    // Appends the rows from `from` up to but not including `to`. The edit gets them in one call,
    // joined by line breaks with none at the end, because appendPlainText starts a new paragraph
    // by itself. The range must not be empty: the edit would still gain an empty paragraph.
    void packets(qsizetype from, qsizetype to) {
        QString blocks;
        for (qsizetype row = from; row < to; ++row) {
            if (!blocks.isEmpty()) blocks += u'\n';
            blocks += block_of(row);
        }
        edit->appendPlainText(blocks);
        // Appending scrolls the edit only if it was already at the bottom; moving the cursor
        // brings the end into view in any case.
        edit->moveCursor(QTextCursor::End);
        view->append_packets(from, to);
    }
    // Needs at least two packets, so that neither half is empty; 7 splits into rows 0 to 2 and 3
    // to 6.
    void fill(qsizetype packets_count) {
        event(QStringLiteral("[07:00:00] Monitoring started on eth0 🎯"));
        packets(0, packets_count / 2);
        // Characters a text document treats specially: "\r\n" and U+2029 each start a new
        // paragraph, so this one event becomes three, and the no-break space comes back from
        // toPlainText as a plain space.
        event(QStringLiteral("[07:00:01] a line\r\nwith breaks\u2029and\u00a0more"));
        packets(packets_count / 2, packets_count);
    }
};

void expect_same_pixels(QWidget* a, QWidget* b, const char* where) {
    // Lets pending layout, scrolling and style changes take effect before the pictures are taken.
    QApplication::processEvents();
    const QImage left = a->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage right = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // Ends this function on a mismatch, since the loops below use the left image's size to read
    // the right one. The calling test goes on.
    ASSERT_EQ(left.size(), right.size()) << where;
    int differing = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x)
            if (left.pixel(x, y) != right.pixel(x, y)) ++differing;
    if (differing) {
        left.save(QStringLiteral("/tmp/log_view_expected_%1.png").arg(where));
        right.save(QStringLiteral("/tmp/log_view_actual_%1.png").arg(where));
    }
    EXPECT_EQ(differing, 0) << where;
}

TEST(DetailedLogView, TextIsThePlainTextEditsToTheCharacter) {
    Pair pair(true);
    pair.fill(7);
    EXPECT_EQ(pair.view->toPlainText(), pair.edit->toPlainText());
    QString streamed;
    // Only the joined text counts; the parts may be cut anywhere.
    pair.view->write_plain_text([&](QStringView part) { streamed += part; });
    EXPECT_EQ(streamed, pair.edit->toPlainText());
}

class DetailedLogViewLook : public ::testing::TestWithParam<bool> {};

TEST_P(DetailedLogViewLook, DrawsThePixelsOfThePlainTextEdit) {
    Pair pair(GetParam());
    expect_same_pixels(pair.edit, pair.view, "empty");
    pair.fill(40);
    // Checked before the pixels, so that a wrong scroll range shows up as numbers and not just as
    // a differing picture.
    EXPECT_EQ(pair.view->verticalScrollBar()->value(), pair.edit->verticalScrollBar()->value());
    EXPECT_EQ(pair.view->verticalScrollBar()->maximum(), pair.edit->verticalScrollBar()->maximum());
    expect_same_pixels(pair.edit, pair.view, "end");
    for (QAbstractScrollArea* area :
         {static_cast<QAbstractScrollArea*>(pair.edit), static_cast<QAbstractScrollArea*>(pair.view)})
        area->verticalScrollBar()->setValue(0);
    expect_same_pixels(pair.edit, pair.view, "top");
    for (QAbstractScrollArea* area :
         {static_cast<QAbstractScrollArea*>(pair.edit), static_cast<QAbstractScrollArea*>(pair.view)})
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    expect_same_pixels(pair.edit, pair.view, "middle");
    // A selection from inside one block to inside a later one, not focused and focused.
    const int top = pair.edit->verticalScrollBar()->value();
    QTextCursor cursor = pair.edit->textCursor();
    // As no line wraps, the edit's scroll value is the number of its first visible block, so top +
    // 2 is the third block in sight. The position counts through the whole document: the block
    // must have at least as many characters as the offset added, or the cursor would land in a
    // later one.
    cursor.setPosition(pair.edit->document()->findBlockByNumber(top + 2).position() + 5);
    cursor.setPosition(pair.edit->document()->findBlockByNumber(top + 14).position() + 20,
                       QTextCursor::KeepAnchor);
    pair.edit->setTextCursor(cursor);
    // The same two ends as line and column pairs, anchor first.
    pair.view->set_selection({top + 2, 5}, {top + 14, 20});
    expect_same_pixels(pair.edit, pair.view, "selection");
    pair.view->setFocus();
    pair.edit->setFocus();
    expect_same_pixels(pair.edit, pair.view, "selection_focused");
}

INSTANTIATE_TEST_SUITE_P(BothThemes, DetailedLogViewLook, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "dark" : "light"; });

}  // namespace
}  // namespace kestrune
