// The detailed log's view against a read-only QPlainTextEdit holding the same
// text: the same pixels, the same scrolling, the same selections and copies.
#include "detailed_log/gui/detailed_log_view.h"
#include "detailed_log/log_writer.h"
#include "tests/support/test_support.h"
#include "window/themes.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kestrune {
namespace {

QString block_of(qsizetype row) {
    PacketBlockFields fields;
    fields.time = QStringLiteral("12:00:%1.%2")
                      .arg(row % 60, 2, 10, QLatin1Char('0'))
                      .arg(row % 1000, 3, 10, QLatin1Char('0'));
    // The same test on row % 3 fills the ICMP type and code further down; the two must stay in
    // step, or a TCP block would carry ICMP fields.
    fields.protocol = row % 3 == 0 ? QStringLiteral("ICMP") : QStringLiteral("TCP");
    fields.src_ep = QStringLiteral("10.0.0.%1:%2").arg(row % 250).arg(1000 + row);
    fields.dst_ep = QStringLiteral("[fe80::%1]:443").arg(row, 0, 16);
    fields.length = 60 + row;
    // With the next test this gives three shapes of block: row 4 has both MAC addresses, row 2
    // only the source, and odd rows neither.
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
    // Owns both views, which become its children through the layout. The two pointers below own
    // nothing and are good as long as the Pair lives.
    QWidget window;
    QPlainTextEdit* edit = nullptr;
    DetailedLogView* view = nullptr;

    // Builds the two views with equal font, size and style, and returns once the window is
    // exposed, so text added afterwards meets views that are already shown. The tests then drive
    // the edit as the reference and expect the view to match it.
    explicit Pair(bool dark, int width = 800) {
        const QString& sheet = dark ? kDarkStyleSheet : kLightStyleSheet;
        window.setStyleSheet(sheet);
        auto* layout = new QVBoxLayout(&window);
        edit = new QPlainTextEdit;
        edit->setReadOnly(true);
        // Keeps the edit's document from recording an undo step for the text appended to it.
        edit->setUndoRedoEnabled(false);
        // Left automatic, the direction would be chosen per paragraph from its text; here it is
        // fixed for the whole document.
        QTextOption option = edit->document()->defaultTextOption();
        option.setTextDirection(Qt::LeftToRight);
        edit->document()->setDefaultTextOption(option);
        // The view gets the function, not text: append_packets() later tells it only which rows
        // have come.
        view = new DetailedLogView(block_of);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(view)}) {
            w->setFont(QFont(QStringLiteral("Courier"), 9));
            // 800 is wide enough that no line wraps, as in the window.
            w->setFixedSize(width, 300);
            layout->addWidget(w);
        }
        // The rule names the view's class, written with "--" for "::" as style sheets require. The
        // edit gets the same rule with its own class name put in, since a selector for the other
        // class would not match it and the two would be styled differently.
        const QString rule = plain_text_view_rule(sheet);
        edit->setStyleSheet(QString(rule).replace(QStringLiteral("kestrune--DetailedLogView"),
                                                  QStringLiteral("QPlainTextEdit")));
        view->setStyleSheet(rule);
        window.show();
        // A non-fatal check, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, test::kEventWaitMs));
    }

    // Gives both views the same event text. Unlike packets(), it does not move the edit's cursor,
    // so whether the edit scrolls depends on where it stood.
    void event(const QString& text) {
        edit->appendPlainText(text);
        view->append_event(text);
    }
    // Adds the rows from `from` up to but not including `to`. The edit takes them as one string
    // with a newline between blocks; appendPlainText() itself starts the new paragraph, so none
    // goes in front. An empty range would still hand the edit an empty string, which it adds as a
    // paragraph, so callers pass at least one row.
    void packets(qsizetype from, qsizetype to) {
        QString blocks;
        for (qsizetype row = from; row < to; ++row) {
            if (!blocks.isEmpty()) blocks += u'\n';
            blocks += block_of(row);
        }
        edit->appendPlainText(blocks);
        // Takes the edit to its end wherever it was scrolled to, and drops its selection. The view
        // is expected to go to its end by itself in append_packets(); the steps that add packets
        // while scrolled up compare just that.
        edit->moveCursor(QTextCursor::End);
        view->append_packets(from, to);
    }
    // Puts an event before the packets and another in their middle: fill(7) adds rows 0 to 2, then
    // the second event, then rows 3 to 6. It takes at least 2 packets, as with 1 the first half
    // would be empty.
    void fill(qsizetype packets_count) {
        event(QStringLiteral("[07:00:00] Monitoring started on eth0 🎯\u2028and a line after it"));
        packets(0, packets_count / 2);
        // The \r\n pair, U+2029 and the lone \r each start a new paragraph in the edit, so this
        // one event becomes four. The no-break space comes back from toPlainText() as a plain
        // space, which the view has to copy too.
        event(QStringLiteral("[07:00:01] a line\r\nwith breaks\u2029and\u00a0more\rlone\u000bvt"));
        packets(packets_count / 2, packets_count);
    }
};

// Grabs both widgets and counts the pixels that differ. Pending events run first, so that layouts
// and scroll bars still waiting are settled in both. The size check is fatal because pixel() needs
// coordinates inside the image, but it leaves only this helper, not the test that called it.
void expect_same_pixels(QWidget* a, QWidget* b, const char* where) {
    QApplication::processEvents();
    const QImage left = a->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage right = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(left.size(), right.size()) << where;
    int differing = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x)
            if (left.pixel(x, y) != right.pixel(x, y)) ++differing;
    // The images are named by `where` alone: runs of one test with another theme or width write to
    // the same names, and the last failure is the one kept.
    if (differing) {
        left.save(QStringLiteral("/tmp/log_view_expected_%1.png").arg(where));
        right.save(QStringLiteral("/tmp/log_view_actual_%1.png").arg(where));
    }
    EXPECT_EQ(differing, 0) << where;
}

// A viewport point for a cell, right only while the view is scrolled to its top in the unzoomed
// font. It lies 2 px into the column, nearer its left edge, so a click puts the cursor before that
// character: at(12, 4) is x = 4 + 84 + 2 = 90, y = 4 + 60 + 7 = 71. Lines are rows on screen, not
// paragraphs, so row 1 is still the first event, after its line separator.
QPoint at(int column, int line) {
    // Columns of the monospace font (7 px) and lines (15 px) below the margin.
    return QPoint(4 + column * 7 + 2, 4 + line * 15 + 7);
}

// Checks the text by both ways out of the view: as one string, and in the parts handed to a
// callback, which must join up to the same text with nothing lost or added between them.
TEST(DetailedLogView, TextIsThePlainTextEditsToTheCharacter) {
    Pair pair(true);
    pair.fill(7);
    EXPECT_EQ(pair.view->toPlainText(), pair.edit->toPlainText());
    QString streamed;
    pair.view->write_plain_text([&](QStringView part) { streamed += part; });
    EXPECT_EQ(streamed, pair.edit->toPlainText());
}

// Both themes, at the window's width and at one where a packet block's long
// line wraps (below about 620 px).
class DetailedLogViewLook : public ::testing::TestWithParam<std::tuple<bool, int>> {
protected:
    bool dark() const { return std::get<0>(GetParam()); }
    int width() const { return std::get<1>(GetParam()); }
};

// The maximum and page step are compared along with the value, since equal values alone would not
// show that both views count the same number of visual lines.
void expect_same_scroll_bar(QAbstractScrollArea* edit, QAbstractScrollArea* view, const char* where) {
    EXPECT_EQ(view->verticalScrollBar()->value(), edit->verticalScrollBar()->value()) << where;
    EXPECT_EQ(view->verticalScrollBar()->maximum(), edit->verticalScrollBar()->maximum()) << where;
    EXPECT_EQ(view->verticalScrollBar()->pageStep(), edit->verticalScrollBar()->pageStep()) << where;
}

// Runs the action to its end on the edit, then on the view. It sees only their common base class,
// so neither can be treated differently.
void on_both(Pair& pair, const std::function<void(QAbstractScrollArea*)>& act) {
    for (QAbstractScrollArea* area :
         {static_cast<QAbstractScrollArea*>(pair.edit), static_cast<QAbstractScrollArea*>(pair.view)})
        act(area);
}

// Makes the same selection in both. A LogPlace is a paragraph number and a column in it; the edit
// wants one position in the document, so the column is added to the start of that paragraph. The
// line must exist, as findBlockByNumber() gives an invalid block for a number past the end.
void select_on_both(Pair& pair, LogPlace from, LogPlace to) {
    const auto position = [&](LogPlace place) {
        return pair.edit->document()->findBlockByNumber(int(place.line)).position() + int(place.column);
    };
    QTextCursor cursor = pair.edit->textCursor();
    cursor.setPosition(position(from));
    // KeepAnchor leaves the anchor at `from` and moves only the cursor; without it the selection
    // would collapse to an empty one at `to`.
    cursor.setPosition(position(to), QTextCursor::KeepAnchor);
    pair.edit->setTextCursor(cursor);
    pair.view->set_selection(from, to);
}

// One Pair goes through all the stages, so each starts from the scroll position and selection the
// one before it left.
TEST_P(DetailedLogViewLook, DrawsThePixelsOfThePlainTextEdit) {
    Pair pair(dark(), width());
    expect_same_pixels(pair.edit, pair.view, "empty");
    pair.fill(40);
    expect_same_scroll_bar(pair.edit, pair.view, "end");
    expect_same_pixels(pair.edit, pair.view, "end");
    on_both(pair, [](QAbstractScrollArea* area) { area->verticalScrollBar()->setValue(0); });
    expect_same_scroll_bar(pair.edit, pair.view, "top");
    expect_same_pixels(pair.edit, pair.view, "top");
    // Across the line separator of the first event line: inside that line,
    // and from it on into the block after it.
    select_on_both(pair, {0, 5}, {0, 60});
    expect_same_pixels(pair.edit, pair.view, "selection_across_line_separator");
    select_on_both(pair, {0, 20}, {2, 7});
    expect_same_pixels(pair.edit, pair.view, "selection_from_line_separator_on");
    on_both(pair, [](QAbstractScrollArea* area) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
    });
    expect_same_scroll_bar(pair.edit, pair.view, "middle");
    expect_same_pixels(pair.edit, pair.view, "middle");
    // A selection from inside one block to inside a later one, not focused and focused.
    const int top = int(pair.view->top_line());
    select_on_both(pair, {top + 2, 5}, {top + 14, 20});
    expect_same_pixels(pair.edit, pair.view, "selection");
    // Only one widget of a window has the focus, so the edit ends up with it and the view has
    // gained and lost it. The selection must look the same in both all the same.
    pair.view->setFocus();
    pair.edit->setFocus();
    expect_same_pixels(pair.edit, pair.view, "selection_focused");
}

// The plain-text view scrolls by visual line: its bar counts the lines a
// wrapped paragraph takes once laid out, and its top may be any of them.
TEST_P(DetailedLogViewLook, ScrollsByVisualLineAsThePlainTextEditDoes) {
    // These helpers return steps instead of acting, because the table of steps is built before the
    // Pair exists. What a step needs is therefore copied into its closure, not held by reference.
    const auto keys = [](std::vector<Qt::Key> pressed) {
        return [pressed](Pair& pair) {
            // Sent to each view without moving the focus between them: a
            // text view lays out lines when it gains or loses the focus.
            on_both(pair, [&](QAbstractScrollArea* area) {
                for (Qt::Key key : pressed) QTest::keyClick(area, key);
            });
        };
    };
    const auto to_value = [](double share) {
        return [share](Pair& pair) {
            on_both(pair, [&](QAbstractScrollArea* area) {
                area->verticalScrollBar()->setValue(int(area->verticalScrollBar()->maximum() * share));
            });
        };
    };
    // A delta of 120 is one notch of the wheel, positive for up. The event goes to the viewport,
    // as a real one would, and with Ctrl it zooms instead of scrolling.
    const auto wheel = [](int delta, Qt::KeyboardModifiers modifiers = {}) {
        return [delta, modifiers](Pair& pair) {
            on_both(pair, [&](QAbstractScrollArea* area) {
                const QPoint middle = area->viewport()->rect().center();
                QWheelEvent event(middle, area->viewport()->mapToGlobal(middle), {}, {0, delta}, Qt::NoButton,
                                  modifiers, Qt::NoScrollPhase, false);
                QApplication::sendEvent(area->viewport(), &event);
            });
        };
    };
    const auto tick = [](qsizetype packets) {
        return [packets](Pair& pair) {
            // Takes the count of entries the view holds as the next row. The rows need not follow
            // the last packet without a gap, since block_of() can make the text of any row.
            const qsizetype next = pair.view->entries().entry_count();
            pair.packets(next, next + packets);
        };
    };
    // The order matters: a step starts from the place, the font and the laid-out lines its
    // predecessors left, so moving or adding one changes what the later ones test.
    const std::pair<const char*, std::function<void(Pair&)>> steps[] = {
        {"top", to_value(0)},
        {"down three", keys({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down})},
        {"wheel down", wheel(-120)},
        {"page down", keys({Qt::Key_PageDown})},
        {"page down again", keys({Qt::Key_PageDown})},
        {"page up", keys({Qt::Key_PageUp})},
        {"up", keys({Qt::Key_Up})},
        {"a third of the way", to_value(0.33)},
        {"wheel up", wheel(120)},
        {"a tick while up", tick(3)},
        {"page up from there", keys({Qt::Key_PageUp})},
        {"near the end", to_value(0.97)},
        {"a tick near the end", tick(2)},
        {"end", keys({Qt::Key_End})},
        {"a tick at the end", tick(5)},
        {"an event at the end", [](Pair& pair) { pair.event(QStringLiteral("[07:00:02] an event")); }},
        {"up once at the end", keys({Qt::Key_Up})},
        // A larger font: lines already counted keep their count until laid out again.
        {"zoomed in", wheel(120, Qt::ControlModifier)},
        {"page up zoomed", keys({Qt::Key_PageUp})},
        {"a tick zoomed", tick(2)},
    };
    Pair pair(dark(), width());
    pair.fill(30);
    bool inside_a_wrapped_line = false;
    for (const auto& [name, step] : steps) {
        step(pair);
        QApplication::processEvents();
        // top_wrapped_line() above 0 means that the top row is not the first of its paragraph. It
        // is remembered over all steps, so that the final check proves the narrow runs met this
        // case and the wide runs never did.
        inside_a_wrapped_line = inside_a_wrapped_line || pair.view->top_wrapped_line() > 0;
        expect_same_scroll_bar(pair.edit, pair.view, name);
        expect_same_pixels(pair.edit, pair.view, name);
    }
    // At the narrow width some steps leave the top inside a wrapped paragraph.
    EXPECT_EQ(inside_a_wrapped_line, width() < 620);
}

// Four runs, named like dark_800 and light_480; test names may hold only letters, digits and
// underscores, hence the naming function.
INSTANTIATE_TEST_SUITE_P(BothThemesTwoWidths, DetailedLogViewLook,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(800, 480)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "dark" : "light") + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// A gesture done on a viewport; `line` is a line's top in pixels once the
// view is at its top, so each gesture points at the same text in both views.
struct Gesture {
    const char* name;
    // Mouse events go to the viewport and key presses to the view itself, so a gesture is given
    // both.
    std::function<void(QWidget* viewport, QWidget* view)> act;
};


// PageDown in a log whose lines wrap, pressed as soon as the text has come:
// the scroll bar that the text brings narrows the viewport only after the
// keys, and each view lays its lines out anew at the new width with the
// top where the pages left it, inside a wrapped line or not.
TEST(DetailedLogView, PagesDownAWrappedLogAsThePlainTextEditDoes) {
    for (int width : {480, 330}) {
        for (int presses = 1; presses <= 8; ++presses) {
            const std::string where = "page_down_" + std::to_string(width) + "_" + std::to_string(presses);
            // A new Pair for each number of presses, because the result depends on which lines
            // were laid out before the width changed.
            Pair pair(false, width);
            pair.fill(30);
            // Nothing between fill() and these keys may process events: the scroll bar would then
            // appear first, and the pages would be counted at the final width.
            on_both(pair, [&](QAbstractScrollArea* area) {
                area->verticalScrollBar()->setValue(0);
                area->setFocus();
                for (int i = 0; i < presses; ++i) QTest::keyClick(area, Qt::Key_PageDown);
            });
            expect_same_pixels(pair.edit, pair.view, where.c_str());
            expect_same_scroll_bar(pair.edit, pair.view, where.c_str());
        }
    }
}

TEST(DetailedLogView, ANarrowViewWrapsItsLinesAsThePlainTextEditDoes) {
    // Made 800 wide and narrowed while still empty, so all the text is first laid out at 330.
    Pair pair(false);
    for (QWidget* w : {static_cast<QWidget*>(pair.edit), static_cast<QWidget*>(pair.view)})
        w->setFixedSize(330, 300);
    pair.fill(6);
    for (QAbstractScrollArea* area :
         {static_cast<QAbstractScrollArea*>(pair.edit), static_cast<QAbstractScrollArea*>(pair.view)})
        area->verticalScrollBar()->setValue(0);
    pair.view->set_selection({1, 10}, {3, 4});
    QTextCursor cursor = pair.edit->textCursor();
    cursor.setPosition(pair.edit->document()->findBlockByNumber(1).position() + 10);
    cursor.setPosition(pair.edit->document()->findBlockByNumber(3).position() + 4, QTextCursor::KeepAnchor);
    pair.edit->setTextCursor(cursor);
    // Setting the text cursor can scroll the edit to show it, so it is put back to its top before
    // the comparison.
    pair.edit->verticalScrollBar()->setValue(0);
    expect_same_pixels(pair.edit, pair.view, "narrow_top");
    // A click on a wrapped line's second row finds the same place.
    QTest::mouseClick(pair.view->viewport(), Qt::LeftButton, {}, at(4, 2));
    QTest::mouseClick(pair.edit->viewport(), Qt::LeftButton, {}, at(4, 2));
    // offset_of() turns a place into an offset in the whole text, which is what the edit's cursor
    // position is.
    EXPECT_EQ(pair.view->offset_of(pair.view->cursor_position()), pair.edit->textCursor().position());
}

TEST(DetailedLogView, TheCursorFollowsTheEndWhetherABlockOrAnEventIsLast) {
    // A block ends with an empty line, an event may be empty or end with text:
    // the cursor left at the end stays at the very end of the text.
    Pair pair(true);
    // Works out the end anew at each call, from the entries held at that moment, so it can be
    // compared again after each append.
    const auto end = [&] {
        return log_end(pair.view->entries(), [&](qsizetype e) { return pair.view->entry_text(e); });
    };
    pair.packets(0, 3);
    EXPECT_EQ(pair.view->cursor_position(), end());
    // Column 0, since the block's last line is empty; after the event with text below, the end is
    // behind that text instead.
    EXPECT_EQ(pair.view->cursor_position().column, 0);
    // The sizes can be compared because a paragraph break and a line separator each count as one
    // character, both as a cursor position and in the plain text.
    EXPECT_EQ(pair.view->offset_of(pair.view->cursor_position()), pair.edit->toPlainText().size());
    pair.event(QStringLiteral("[07:00:01] ends\u2028with text"));
    EXPECT_EQ(pair.view->cursor_position(), end());
    EXPECT_EQ(pair.view->offset_of(pair.view->cursor_position()), pair.edit->toPlainText().size());
    pair.event(QString());
    EXPECT_EQ(pair.view->cursor_position(), end());
    EXPECT_EQ(pair.view->offset_of(pair.view->cursor_position()), pair.edit->toPlainText().size());
    pair.view->selectAll();
    EXPECT_EQ(pair.view->selection_end(), end());
    EXPECT_EQ(pair.view->selected_text(), pair.edit->toPlainText());
}

TEST(DetailedLogView, ShowsTheEndWhenShownAfterPacketsCameWhileHidden) {
    Pair pair(true);
    pair.fill(4);
    pair.edit->hide();
    pair.view->hide();
    // 26 blocks arrive while neither view is on screen, so neither can rely on painting to bring
    // its layout and scroll range up to date.
    pair.packets(4, 30);
    pair.event(QStringLiteral("[07:00:03] while hidden"));
    pair.edit->show();
    pair.view->show();
    // Compared straight after show(), before the pixel check processes events, so the view must
    // have reached its end by then.
    EXPECT_EQ(pair.view->verticalScrollBar()->value(), pair.edit->verticalScrollBar()->value());
    expect_same_pixels(pair.edit, pair.view, "shown_again");
}

TEST(DetailedLogViewGestures, SelectAndCopyAsThePlainTextEditDoes) {
    const Gesture gestures[] =
        {
            {"drag across blocks",
             [](QWidget* vp, QWidget*) {
        QTest::mousePress(vp, Qt::LeftButton, {}, at(3, 1));
        QTest::mouseMove(vp, at(20, 9));
        QTest::mouseMove(vp, at(12, 12));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(12, 12));
             }},
            {"drag backwards",
             [](QWidget* vp, QWidget*) {
        QTest::mousePress(vp, Qt::LeftButton, {}, at(30, 8));
        QTest::mouseMove(vp, at(5, 2));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(5, 2));
             }},
                  {"double click on a word",
                   [](QWidget* vp, QWidget*) { QTest::mouseDClick(vp, Qt::LeftButton, {}, at(12, 4)); }},
                  {"double click on box drawing",
                   [](QWidget* vp, QWidget*) { QTest::mouseDClick(vp, Qt::LeftButton, {}, at(30, 1)); }},
                  {"double click then drag by words",
                   [](QWidget* vp, QWidget*) {
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(12, 4));
        QTest::mouseMove(vp, at(25, 5));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(25, 5));
                   }},
        {"triple click takes the line",
         [](QWidget* vp, QWidget*) {
        // Text views take a press at the same place soon after a double click as a triple click,
        // so nothing that waits may come between the two.
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(12, 4));
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(12, 4));
         }},
        {"triple click then drag by lines",
         [](QWidget* vp, QWidget*) {
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(12, 4));
        QTest::mousePress(vp, Qt::LeftButton, {}, at(12, 4));
        QTest::mouseMove(vp, at(2, 7));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(2, 7));
         }},
        {"click then shift-click",
         [](QWidget* vp, QWidget*) {
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(6, 3));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, at(9, 11));
         }},
        {"double click then shift-click",
         [](QWidget* vp, QWidget*) {
        QTest::mouseDClick(vp, Qt::LeftButton, {}, at(12, 4));
        QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, at(4, 9));
         }},
        {"click inside a selection drops it",
         [](QWidget* vp, QWidget*) {
        QTest::mousePress(vp, Qt::LeftButton, {}, at(3, 1));
        QTest::mouseMove(vp, at(20, 3));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(20, 3));
        // Waits past the double-click interval so that the next click stands alone and is not
        // joined to the press before it.
        QTest::qWait(QApplication::doubleClickInterval() + 20);
        QTest::mouseClick(vp, Qt::LeftButton, {}, at(10, 2));
         }},
        {"past the last text of a line",
         [](QWidget* vp, QWidget*) {
        // The text of row 0 ends near column 40, so a press at column 70 is right of it and has to
        // be placed at the end of that row.
        QTest::mousePress(vp, Qt::LeftButton, {}, at(70, 0));
        QTest::mouseMove(vp, at(95, 2));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(95, 2));
         }},
        {"select all",
         [](QWidget*, QWidget* view) { QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier); }},
        };
    // At the window's width, and where blocks wrap: there each click and
    // drag also lays out the lines a text view walks over to place it.
    for (const int width : {800, 480}) {
        SCOPED_TRACE(width);
        // All gestures of one width share this Pair, so the loop below resets scroll position,
        // focus, selection and clipboard before each.
        Pair pair(true, width);
        pair.fill(6);
        // The scroll bar the text came with is shown before either view is
        // touched, so that both are laid out anew at the new width alike.
        QApplication::processEvents();
        for (const Gesture& gesture : gestures) {
            SCOPED_TRACE(gesture.name);
            QStringList copied;
            for (QAbstractScrollArea* area : {static_cast<QAbstractScrollArea*>(pair.edit),
                                              static_cast<QAbstractScrollArea*>(pair.view)}) {
                // at() gives the right text only from the top, and the gesture before may have
                // scrolled.
                area->verticalScrollBar()->setValue(0);
                area->setFocus();
                // Each starts from nothing selected.
                QTest::mouseClick(area->viewport(), Qt::LeftButton, {}, at(0, 20));
                // Without this wait the resetting click and the first press of the gesture could
                // be taken for a double click.
                QTest::qWait(QApplication::doubleClickInterval() + 20);
                // A marker: Ctrl+C with nothing selected leaves the clipboard alone, so reading
                // "before" back means that nothing was copied. The check below expects that
                // exactly for gestures with "drops" in their name, so renaming one can change what
                // is expected of it.
                QGuiApplication::clipboard()->setText(QStringLiteral("before"));
                gesture.act(area->viewport(), area);
                QTest::keyClick(area, Qt::Key_C, Qt::ControlModifier);
                // The edit comes first in the loop, so copied.at(0) is the expected text and
                // copied.at(1) the view's.
                copied << QGuiApplication::clipboard()->text();
            }
            EXPECT_EQ(copied.at(1).toStdString(), copied.at(0).toStdString());
            // Every gesture but the one that drops a selection leaves one to copy.
            EXPECT_EQ(copied.at(0) == QStringLiteral("before"), QString(gesture.name).contains("drops"))
                << copied.at(0).toStdString();
            expect_same_scroll_bar(pair.edit, pair.view, "gesture");
            expect_same_pixels(pair.edit, pair.view, "gesture");
        }
    }
}

TEST(DetailedLogViewGestures, CopyOffersTheFormsAndTextsOfTheTextViewsCopy) {
    Pair pair(true);
    pair.fill(3);
    QTextCursor cursor = pair.edit->textCursor();
    cursor.setPosition(pair.edit->document()->findBlockByNumber(1).position() + 3);
    cursor.setPosition(pair.edit->document()->findBlockByNumber(28).position() + 9, QTextCursor::KeepAnchor);
    pair.edit->setTextCursor(cursor);
    pair.view->set_selection({1, 3}, {28, 9});
    std::vector<std::pair<QStringList, QByteArray>> copied;
    for (QAbstractScrollArea* area :
         {static_cast<QAbstractScrollArea*>(pair.edit), static_cast<QAbstractScrollArea*>(pair.view)}) {
        // Called by name, since the common base class has no copy() of its own.
        QMetaObject::invokeMethod(area, "copy");
        // The clipboard owns this object and replaces it at the next copy, so everything to
        // compare is taken out of it within the loop.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        copied.emplace_back(data->formats(), data->data(QStringLiteral("text/html")));
        // The plain text and the Markdown are added to the list of formats, so that one comparison
        // covers all three. The HTML is kept apart as bytes.
        copied.back().first << data->text() << QString::fromUtf8(data->data(QStringLiteral("text/markdown")));
        // For this format only its presence is checked; its bytes are not compared.
        EXPECT_FALSE(data->data(QStringLiteral("application/vnd.oasis.opendocument.text")).isEmpty());
    }
    EXPECT_EQ(copied.at(1).first.join(u'|').toStdString(), copied.at(0).first.join(u'|').toStdString());
    EXPECT_EQ(copied.at(1).second.toStdString(), copied.at(0).second.toStdString());
}

TEST(DetailedLogViewGestures, KeysScrollAsThePlainTextEditDoes) {
    const std::vector<std::pair<const char*, std::vector<QKeyCombination>>> cases = {
        {"down", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}},
        {"up from below", {Qt::Key_PageDown, Qt::Key_Up}},
        {"page down twice", {Qt::Key_PageDown, Qt::Key_PageDown}},
        {"page down and up", {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp}},
        {"end", {Qt::Key_End}},
        {"end then home", {Qt::Key_End, Qt::Key_Home}},
        {"space and shift space", {Qt::Key_Space, Qt::Key_Space, Qt::ShiftModifier | Qt::Key_Space}},
        {"ctrl end and ctrl home", {Qt::ControlModifier | Qt::Key_End, Qt::ControlModifier | Qt::Key_Home}},
        {"page up at the top", {Qt::Key_PageUp}},
        {"page down at the end", {Qt::Key_End, Qt::Key_PageDown}},
    };
    Pair pair(false);
    pair.fill(30);
    for (const auto& [name, keys] : cases) {
        SCOPED_TRACE(name);
        std::vector<int> tops;
        for (QAbstractScrollArea* area :
             {static_cast<QAbstractScrollArea*>(pair.edit), static_cast<QAbstractScrollArea*>(pair.view)}) {
            // Every case starts from the top, so the cases do not depend on their order although
            // they share one Pair.
            area->verticalScrollBar()->setValue(0);
            area->setFocus();
            for (QKeyCombination key : keys) QTest::keyClick(area, key.key(), key.keyboardModifiers());
            tops.push_back(area->verticalScrollBar()->value());
        }
        EXPECT_EQ(tops.at(1), tops.at(0));
    }
    expect_same_pixels(pair.edit, pair.view, "keys");

    // The wheel scrolls, and zooms with Ctrl.
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        for (QAbstractScrollArea* area :
             {static_cast<QAbstractScrollArea*>(pair.edit), static_cast<QAbstractScrollArea*>(pair.view)}) {
            // Starts away from both ends, so the notch has room to scroll. The plain wheel comes
            // first; the Ctrl round then changes the font size, which stays changed for the pixel
            // check at the end.
            area->verticalScrollBar()->setValue(40);
            const QPoint middle = area->viewport()->rect().center();
            QWheelEvent wheel(middle, area->viewport()->mapToGlobal(middle), {}, {0, -120}, Qt::NoButton,
                              modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(area->viewport(), &wheel);
        }
        EXPECT_EQ(pair.view->verticalScrollBar()->value(), pair.edit->verticalScrollBar()->value());
        EXPECT_EQ(pair.view->font().pointSizeF(), pair.edit->font().pointSizeF());
    }
    expect_same_pixels(pair.edit, pair.view, "zoomed");
}

TEST(DetailedLogViewGestures, TheContextMenuIsTheReadOnlyTextViewsMenu) {
    Pair pair(true);
    pair.fill(2);
    // Opens the context menu by an event and returns its entries as text: "--" for a separator,
    // and " (disabled)" after an entry that cannot be chosen. If no menu opens, the list is empty;
    // the check on the edit's list keeps two empty lists from passing as equal.
    auto menu_of = [](QAbstractScrollArea* area) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                area->viewport()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(area->viewport(), &event);
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QStringList entries;
        if (!menu) return entries;
        for (QAction* action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("--")
                                              : action->text() + (action->isEnabled() ? "" : " (disabled)"));
        // Closed before returning, with events processed, so that the next call does not find this
        // menu as the active popup.
        menu->close();
        QApplication::processEvents();
        return entries;
    };
    const QStringList unselected = menu_of(pair.edit);
    ASSERT_FALSE(unselected.isEmpty());
    EXPECT_EQ(menu_of(pair.view), unselected);
    // The second comparison is made with text selected, since Copy is enabled only then.
    pair.edit->selectAll();
    pair.view->selectAll();
    EXPECT_EQ(menu_of(pair.view), menu_of(pair.edit));

    // Its Select All and Copy act on the view.
    pair.view->set_selection({1, 2}, {1, 6});
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            pair.view->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(pair.view->viewport(), &event);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // Relies on the order of a read-only text view's menu, Copy first and Select All last. The
    // menu stays open until both have been triggered, because the pointer is used again.
    menu->actions().constFirst()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), pair.view->selected_text());
    menu->actions().constLast()->trigger();
    menu->close();
    EXPECT_EQ(pair.view->selected_text(), pair.view->toPlainText());
}

TEST(DetailedLogViewGestures, TheEditSlotsAreThoseOfAReadOnlyTextView) {
    Pair pair(true);
    pair.fill(2);
    // indexOfSlot() wants the signature with its parentheses and gives -1 for a slot that does not
    // exist, while invokeMethod() below takes the bare name.
    for (const char* slot : {"undo()", "redo()", "cut()", "copy()", "paste()", "selectAll()"})
        EXPECT_GE(pair.view->metaObject()->indexOfSlot(slot), 0) << slot;
    // Something is selected and the clipboard holds a known text, so a slot that did act would
    // show: cut would remove text or replace the clipboard, and paste would insert "pasted". copy
    // and selectAll are left out of the calls because they are meant to act.
    pair.view->set_selection({1, 0}, {2, 3});
    const QString before = pair.view->toPlainText();
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    for (const char* slot : {"undo", "redo", "cut", "paste"}) QMetaObject::invokeMethod(pair.view, slot);
    EXPECT_EQ(pair.view->toPlainText(), before);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pasted"));
}

TEST(DetailedLogViewAccessibility, TellsWhatTheTextViewTells) {
    Pair pair(true);
    pair.fill(3);
    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(pair.edit);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(pair.view);
    ASSERT_TRUE(edit && view);
    EXPECT_EQ(view->role(), edit->role());
    EXPECT_TRUE(view->state().readOnly);
    EXPECT_TRUE(view->state().multiLine);
    QAccessibleTextInterface* edit_text = edit->textInterface();
    QAccessibleTextInterface* view_text = view->textInterface();
    ASSERT_TRUE(edit_text && view_text);
    ASSERT_EQ(view_text->characterCount(), edit_text->characterCount());
    const int count = edit_text->characterCount();
    // The first range stops just before the line separator at offset 40 and the second runs across
    // it; the others take the end and the whole text.
    for (const auto& [from, to] : {std::pair{0, 40}, {35, 400}, {count - 200, count}, {0, count}})
        EXPECT_EQ(view_text->text(from, to).toStdString(), edit_text->text(from, to).toStdString())
            << from << ".." << to;
    for (int offset : {0, 50, 333, count - 3}) {
        int edit_start = 0, edit_end = 0, view_start = 0, view_end = 0;
        // Line texts are compared without the white space around them. The word lookup that
        // follows writes to the same four variables, so the comparison of starts after it is about
        // words, not lines.
        EXPECT_EQ(
            view_text->textAtOffset(offset, QAccessible::LineBoundary, &view_start, &view_end).trimmed(),
            edit_text->textAtOffset(offset, QAccessible::LineBoundary, &edit_start, &edit_end).trimmed());
        EXPECT_EQ(view_text->textAtOffset(offset, QAccessible::WordBoundary, &view_start, &view_end),
                  edit_text->textAtOffset(offset, QAccessible::WordBoundary, &edit_start, &edit_end));
        EXPECT_EQ(view_start, edit_start);
    }
    pair.view->verticalScrollBar()->setValue(0);
    view_text->setSelection(0, 120, 260);
    int start = 0, end = 0;
    view_text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(120, 260));
    // Offsets 120 to 260 are 140 characters, and mid() takes a length, not an end.
    EXPECT_EQ(pair.view->selected_text(), pair.edit->toPlainText().mid(120, 140));
    // There and back through screen coordinates: the centre of character 300 must lead to offset
    // 300, not to the one after it.
    EXPECT_EQ(view_text->offsetAtPoint(view_text->characterRect(300).center()), 300);
}

TEST(DetailedLogViewSelection, ASelectionStaysOnItsTextWhilePacketsComeAfterIt) {
    Pair pair(true);
    pair.fill(4);
    pair.view->setFocus();
    QTest::keyClick(pair.view, Qt::Key_A, Qt::ControlModifier);
    const QString all_before = pair.view->selected_text();
    // The selection reaches the very end, just where the next packets are added: it must not grow
    // with them, nor be dropped when the view scrolls on.
    pair.view->set_selection(
        {3, 2}, log_end(pair.view->entries(), [&](qsizetype e) { return pair.view->entry_text(e); }));
    const QString tail = pair.view->selected_text();
    pair.packets(4, 40);
    pair.event(QStringLiteral("[07:00:02] later"));
    EXPECT_EQ(pair.view->selected_text(), tail);
    QTest::keyClick(pair.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tail);
    EXPECT_TRUE(all_before.endsWith(tail));
    // The view went on to its end meanwhile, as at every tick.
    EXPECT_EQ(pair.view->verticalScrollBar()->value(), pair.edit->verticalScrollBar()->value());
}

TEST(DetailedLogViewSelection, CopiesASelectionOfMoreThan100MB) {
    // The view stands alone here, without a window or an edit beside it, and is never shown.
    DetailedLogView view(block_of);
    constexpr qsizetype kPackets = 150'000;  // about 730 characters, 1.5 KB of UTF-16, each
    view.append_event(QStringLiteral("[07:00:00] start"));
    view.append_packets(0, kPackets);
    view.selectAll();
    view.copy();
    const QString copied = QGuiApplication::clipboard()->text();
    // 150,000 blocks of about 730 characters at 2 bytes come to some 219 million bytes, well over
    // the 104,857,600 asked for.
    EXPECT_GT(copied.size() * qsizetype(sizeof(QChar)), qsizetype(100) << 20);
    // Ties the view's own character count to what a copy of everything really gives, line breaks
    // between entries included.
    EXPECT_EQ(copied.size(), view.entries().char_count());
    EXPECT_TRUE(copied.endsWith(block_of(kPackets - 1)));
    // Lets go of the clipboard's text, so that it does not stay in memory for the tests that
    // follow.
    QGuiApplication::clipboard()->clear();
}

}  // namespace
}  // namespace kestrune
