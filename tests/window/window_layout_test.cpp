// The window as it opens: state, texts, table set-up, and where extra room goes.
#include "detailed_log/gui/detailed_log_view.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

namespace kestrune::test {
namespace {

using LayoutTest = WindowTest;

// The title label that _card puts above a card's body.
QLabel* card_title(QLabel* body) {
    // The body's parent is the card itself, and its first layout item is the title. The cast gives
    // null when that item holds something other than a QLabel, so callers check the result before
    // using it.
    return qobject_cast<QLabel*>(body->parentWidget()->layout()->itemAt(0)->widget());
}

TEST_F(LayoutTest, OpensIdleWithEmptyViews) {
    MonitorWindow& w = *window;
    EXPECT_EQ(w.windowTitle(), "Kestrune");
    EXPECT_EQ(w.size(), QSize(1400, 860));
    EXPECT_FALSE(parts().sniffer());
    EXPECT_TRUE(parts().captured().isEmpty());
    EXPECT_TRUE(parts().payloads().isEmpty());
    EXPECT_FALSE(parts().filter_ip());
    EXPECT_EQ(parts().packet_count(), 0);
    EXPECT_FALSE(parts().syncing());
    EXPECT_TRUE(parts().auto_switch());

    EXPECT_TRUE(parts().ip_edit()->text().isEmpty());
    EXPECT_EQ(parts().ip_edit()->placeholderText(), "All Traffic");
    EXPECT_EQ(parts().ip_edit()->width(), 220);
    const std::pair<QPushButton*, const char*> buttons[] = {
        {parts().btn_apply(), "🔍 Apply"},
        {parts().btn_clear(), "✖ Clear"},
        {parts().btn_start(), "▶ START"},
        {parts().btn_stop(), "⬛ STOP"},
        {parts().btn_log_clear(), "🗑 CLEAR"},
        {parts().btn_copy_hex(), "📋 Copy Hex"},
        {parts().btn_copy_layers(), "📋 Copy Layers"},
        {parts().btn_save_raw(), "💾 Save Raw"}};
    // Seven of the eight buttons must be enabled. The expected state is the comparison itself: it
    // is false for STOP alone, as there is no capture to stop yet.
    for (const auto& [button, text] : buttons) {
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
        EXPECT_EQ(button->isEnabled(), button != parts().btn_stop()) << text;
    }

    EXPECT_EQ(parts().lbl_packets_big()->text(), "0");
    EXPECT_EQ(parts().lbl_packets_big()->styleSheet(), "font-size:22px; font-weight:700;");
    EXPECT_EQ(parts().lbl_filter()->text(), "None");
    EXPECT_EQ(parts().lbl_status()->text(), "IDLE");
    const std::pair<QLabel*, const char*> cards[] = {{parts().lbl_packets_big(), "📦 PACKETS"},
                                                     {parts().lbl_filter(), "🎯 FILTER"},
                                                     {parts().lbl_status(), "⚡ STATUS"}};
    for (const auto& [body, title] : cards) {
        QLabel* label = card_title(body);
        // Stops the test here, since the next lines would dereference a null label.
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), QString::fromUtf8(title));
        EXPECT_EQ(label->styleSheet(), "font-size:11px; font-weight:700; color:#00cc88;");
        EXPECT_EQ(body->parentWidget()->layout()->contentsMargins(), QMargins(12, 8, 12, 8));
    }

    // The count is asserted first because the lines below read the tabs by index.
    ASSERT_EQ(parts().tabs()->count(), 3);
    EXPECT_EQ(parts().tabs()->tabText(0), "📝 DETAILED LOG");
    EXPECT_EQ(parts().tabs()->tabText(1), "📊 PACKET TABLE");
    EXPECT_EQ(parts().tabs()->tabText(2), "📦 PACKETS (0)");
    EXPECT_EQ(parts().packets_tab_index(), 2);
    EXPECT_EQ(parts().tabs()->currentIndex(), 0);

    // The parameter is `auto*` so that the same checks serve the console and the two QTextEdit
    // views without a common base type.
    auto expect_read_only_courier = [](auto* view) {
        EXPECT_TRUE(view->isReadOnly());
        EXPECT_FALSE(view->isUndoRedoEnabled());
        EXPECT_TRUE(view->toPlainText().isEmpty());
        // QFont::family() gives the family that was asked for, not the one the system resolved it
        // to, so this holds on a machine without Courier too.
        EXPECT_EQ(view->font().family(), "Courier");
        EXPECT_EQ(view->font().pointSize(), 9);
    };
    expect_read_only_courier(parts().console());
    for (QTextEdit* view : {parts().layers_view(), parts().hex_view()})
        expect_read_only_courier(view);
    EXPECT_EQ(parts().packet_list()->count(), 0);
    EXPECT_EQ(status_text(), "Ready");
}

TEST_F(LayoutTest, PacketTableIsSetUpForWholeRowsWithoutEditing) {
    kestrune::PacketTableView* table = parts().table();
    EXPECT_EQ(table->rowCount(), 0);
    // A different count ends the test here: the loop below indexes `titles` and `widths` from 0 to
    // 10.
    ASSERT_EQ(table->columnCount(), 11);
    const QStringList titles = {"Time",    "Protocol", "Source IP", "Dest IP",   "Src Port", "Dst Port",
                                "Length",  "MAC Src",  "MAC Dst",   "ICMP Type", "ICMP Code"};
    const int widths[] = {130, 90, 200, 200, 90, 90, 80, 150, 150, 100, 100};
    for (int column = 0; column < 11; ++column) {
        EXPECT_EQ(table->model()->headerData(column, Qt::Horizontal).toString(), titles[column]);
        EXPECT_EQ(table->columnWidth(column), widths[column]) << column;
        // Interactive sections keep the width they were given until the user drags them; a
        // stretching mode would override the widths checked above.
        EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(column), QHeaderView::Interactive);
    }
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->contextMenuPolicy(), Qt::CustomContextMenu);

    // A double-click on a cell opens no editor.
    take_in(tcp_event(1));
    // The table sits on tab 1 and has to be the current page for its cell to be laid out and
    // clickable. The packet taken in just before provides row 0; without it the double-click would
    // hit no cell and prove nothing.
    parts().tabs()->setCurrentIndex(1);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 2)).center());
    // Qt's item views create a cell's editor as a child of the viewport, by default a QLineEdit
    // for text, so finding none means no editing began.
    EXPECT_TRUE(table->viewport()->findChildren<QLineEdit*>().isEmpty());
}

// Sizes are measured once, then the window grows in one direction at a time, so each gain can be
// traced to a single resize.
TEST_F(LayoutTest, ExtraWidthGoesToTheViewerAndExtraHeightToTheTabs) {
    MonitorWindow& w = *window;
    // The packets page must be showing before anything is measured, because a hidden page need not
    // have its final layout.
    parts().tabs()->setCurrentIndex(parts().packets_tab_index());
    // The list is a direct child of the splitter, and the viewer is the pane at index 1. Wrapping
    // the list in another widget would make this cast null.
    auto* splitter = qobject_cast<QSplitter*>(parts().packet_list()->parentWidget());
    ASSERT_TRUE(splitter);
    QWidget* viewer = splitter->widget(1);
    QWidget* controls = parts().ip_edit()->parentWidget();
    // Two steps up: the label's parent is its card, and the card's parent is the widget that holds
    // the cards.
    QWidget* cards = parts().lbl_filter()->parentWidget()->parentWidget();
    // Runs the event loop for 50 ms so that pending layout work ends before the starting sizes are
    // read.
    auto settle = [] { QTest::qWait(50); };
    settle();
    const int list_width = parts().packet_list()->width();
    const int viewer_width = viewer->width();
    const int tabs_height = parts().tabs()->height();
    const int controls_height = controls->height();
    const int cards_height = cards->height();

    w.resize(1700, 860);
    // Waits only for some growth; the exact share is checked afterwards, so a wrong split fails
    // with both numbers instead of a timeout.
    ASSERT_TRUE(wait_for([&] { return viewer->width() > viewer_width; }));
    EXPECT_EQ(parts().packet_list()->width(), list_width);
    // 1700 - 1400 = 300: the viewer takes the whole gain.
    EXPECT_EQ(viewer->width(), viewer_width + 300);

    w.resize(1700, 1100);
    ASSERT_TRUE(wait_for([&] { return parts().tabs()->height() > tabs_height; }));
    // 1100 - 860 = 240, all of it for the tabs, while the controls and cards above keep their
    // heights.
    EXPECT_EQ(parts().tabs()->height(), tabs_height + 240);
    EXPECT_EQ(controls->height(), controls_height);
    EXPECT_EQ(cards->height(), cards_height);
    // The two text views share the viewer's extra height.
    EXPECT_LE(std::abs(parts().layers_view()->height() - parts().hex_view()->height()), 1);
}

}  // namespace
}  // namespace kestrune::test
