// The packet table and list are views over the held rows; they must look
// exactly as the table widget and list widget they replace looked holding
// the same rows, in both themes, scrolled anywhere, with a row picked.
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QScrollBar>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace kestrune::test {
namespace {

constexpr int kRows = 400;

// The packet table as the window built it before it became a view.
QTableWidget* table_widget_of(const PacketRowList& rows) {
    auto* table = new QTableWidget(0, kColumnCount);
    QStringList titles;
    for (QStringView name : kColumnNames) titles << name.toString();
    table->setHorizontalHeaderLabels(titles);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const int widths[] = {130, 90, 200, 200, 90, 90, 80, 150, 150, 100, 100};
    for (int column = 0; column < kColumnCount; ++column) table->setColumnWidth(column, widths[column]);
    table->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        const auto texts = column_texts(rows.at(row));
        for (int column = 0; column < kColumnCount; ++column)
            table->setItem(row, column, new QTableWidgetItem(texts[std::size_t(column)]));
    }
    return table;
}

QListWidget* list_widget_of(const PacketRowList& rows) {
    auto* list = new QListWidget;
    list->setUniformItemSizes(true);
    for (int row = 0; row < rows.size(); ++row) list->addItem(packet_list_text(row + 1, rows.at(row)));
    return list;
}

class ViewsRenderTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        parts().auto_switch() = false;
        for (int i = 0; i < kRows; ++i) {
            PacketEvent event = tcp_event(i, 60 + i % 1400);
            if (i % 3 == 1) {
                event.protocol = PacketProtocol::ICMP;
                event.src_port = event.dst_port = std::nullopt;
                event.icmp_type = quint8(i % 9);
                event.icmp_code = 0;
                event.mac_src.reset();
                event.mac_dst.reset();
            }
            if (i % 5 == 2) event.src_ip = address("2001:db8::1:0:0:" + QString::number(i));
            parts().on_packet(event);
        }
        parts().flush_views();
        // Today's widget lives in a tab of the same window, so that it is
        // styled by the same sheet and drawn in the same active window.
        reference_page = new QWidget;
        reference_tab = parts().tabs()->addTab(reference_page, QStringLiteral("reference"));
    }

    // Brings `view` to the front with the keyboard focus, picks `row`,
    // scrolls to `scroll` (0 top, 1 middle, 2 end) and draws it. Each is
    // picked while shown: a view that is hidden when its current row
    // changes scrolls to that row once it is shown.
    template <typename View, typename Pick>
    QImage draw(View* view, int tab, int row, int scroll, Pick pick) {
        parts().tabs()->setCurrentIndex(tab);
        view->setFocus();
        QCoreApplication::processEvents();
        pick(view, row);
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(scroll == 0 ? 0 : scroll == 1 ? bar->maximum() / 2 : bar->maximum());
        QCoreApplication::processEvents();
        return view->grab().toImage();
    }

    // The view and the widget picked and scrolled alike: equal pixels, or
    // the first that differs.
    template <typename View, typename Widget, typename Pick>
    void expect_same_pixels(View* view, int view_tab, Widget* widget, int row, int scroll, Pick pick,
                            const char* what) {
        const QImage drawn = draw(view, view_tab, row, scroll, pick);
        const QImage expected = draw(widget, reference_tab, row, scroll, pick);
        ASSERT_EQ(drawn.size(), expected.size()) << what;
        ASSERT_FALSE(drawn.isNull()) << what;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != expected.pixel(x, y)) {
                    ADD_FAILURE() << what << ", " << (parts().dark_mode() ? "dark" : "light") << ", row "
                                  << row << ", scroll " << scroll << ": first differing pixel at " << x << ","
                                  << y << " (scrolled to " << view->verticalScrollBar()->value() << " and "
                                  << widget->verticalScrollBar()->value() << ")";
                    return;
                }
    }

    QWidget* reference_page = nullptr;
    int reference_tab = -1;
};

struct Case {
    int row;     // the row picked
    int scroll;  // 0 top, 1 middle, 2 end
};
const Case kCases[] = {{3, 0}, {kRows / 2, 1}, {kRows - 1, 2}, {kRows - 2, 0}};

TEST_F(ViewsRenderTest, TheTableLooksAsTheTableWidgetDid) {
    QTableWidget* widget = table_widget_of(parts().captured());
    widget->setParent(reference_page);
    parts().tabs()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    widget->setGeometry(QRect(QPoint(0, 0), parts().table()->size()));
    ASSERT_GT(parts().table()->height(), 100);
    const auto pick = [](QTableView* table, int row) { table->selectRow(row); };
    for (bool dark : {false, true}) {
        parts().dark_mode() = dark;
        window->apply_theme();
        for (const Case& c : kCases)
            expect_same_pixels(parts().table(), 1, widget, c.row, c.scroll, pick, "table");
    }
}

TEST_F(ViewsRenderTest, TheListLooksAsTheListWidgetDid) {
    QListWidget* widget = list_widget_of(parts().captured());
    widget->setParent(reference_page);
    parts().tabs()->setCurrentIndex(parts().packets_tab_index());
    QCoreApplication::processEvents();
    widget->setGeometry(QRect(QPoint(0, 0), parts().packet_list()->size()));
    ASSERT_GT(parts().packet_list()->height(), 100);
    const auto pick = [](auto* list, int row) { list->setCurrentRow(row); };
    for (bool dark : {false, true}) {
        parts().dark_mode() = dark;
        window->apply_theme();
        for (const Case& c : kCases)
            expect_same_pixels(parts().packet_list(), parts().packets_tab_index(), widget, c.row, c.scroll,
                               pick, "list");
    }
}

// Packets arriving while the operator has picked a row far up: the pick
// stays where it is, and the list still goes to its last item each tick.
TEST_F(ViewsRenderTest, APickFarUpHoldsWhilePacketsArrive) {
    parts().tabs()->setCurrentIndex(parts().packets_tab_index());
    QCoreApplication::processEvents();
    parts().packet_list()->setCurrentRow(10);
    for (int burst = 0; burst < 3; ++burst) {
        for (int i = 0; i < 500; ++i) parts().on_packet(tcp_event(kRows + burst * 500 + i));
        parts().flush_views();
        QCoreApplication::processEvents();
        EXPECT_EQ(parts().packet_list()->currentRow(), 10);
        EXPECT_EQ(parts().table()->currentRow(), 10);
        EXPECT_EQ(parts().table()->selectionModel()->selectedRows().size(), 1);
        QScrollBar* bar = parts().packet_list()->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum()) << "burst " << burst;
    }
    EXPECT_EQ(parts().packet_list()->count(), kRows + 1500);
}

// A burst into an empty list: the first packet is picked and the list ends
// at its last item, not at the picked first one.
TEST_F(ViewsRenderTest, ABurstIntoAnEmptyListEndsAtItsLastItem) {
    parts().tabs()->setCurrentIndex(parts().packets_tab_index());
    window->clear_log();
    QCoreApplication::processEvents();
    for (int i = 0; i < 3000; ++i) parts().on_packet(tcp_event(i));
    parts().flush_views();
    QCoreApplication::processEvents();
    EXPECT_EQ(parts().packet_list()->currentRow(), 0);
    QScrollBar* bar = parts().packet_list()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// CLEAR while a tick still owes the views packets: nothing of them is left
// anywhere, and the next packet is #0001 and the list's current row.
TEST_F(ViewsRenderTest, ClearWithATickOwedLeavesNothingAndNumberingRestarts) {
    for (int i = 0; i < 700; ++i) parts().on_packet(tcp_event(i));
    window->clear_log();
    EXPECT_EQ(parts().table()->rowCount(), 0);
    EXPECT_EQ(parts().packet_list()->count(), 0);
    EXPECT_TRUE(parts().captured().isEmpty());
    EXPECT_EQ(parts().store().memory_bytes(), 0u);
    parts().on_packet(tcp_event(9));
    parts().flush_views();
    ASSERT_EQ(parts().table()->rowCount(), 1);
    EXPECT_TRUE(parts().packet_list()->text(0).startsWith("#0001  ["));
    EXPECT_EQ(parts().packet_list()->currentRow(), 0);
    EXPECT_EQ(parts().table()->text(0, 4), port_text(tcp_event(9).src_port));
}

// A list on screen that holds a million rows lays all of them out after each
// insertion: at the display tick new rows then wait, so that laying out
// takes a fifth of the time at most, and come by themselves soon after; a
// read shows them at once.
TEST(PacketListPacing, ACostlyListLetsTickRowsWaitAndShowsThemSoon) {
    PacketRowList rows;
    const PacketRow row = test::shown_row(u"12:00:00.000", u"UDP", u"192.0.2.1", u"192.0.2.2", u"53", u"53", 60);
    for (int i = 0; i < 1000100; ++i) rows.append(row);
    const DisplayedRows every_row;
    PacketListView list(rows, every_row);
    list.setUniformItemSizes(true);
    list.resize(400, 300);
    list.show();
    QCoreApplication::processEvents();
    list.show_rows(1000000, false);
    ASSERT_EQ(list.count(), 1000000);
    int later = 0;
    QObject::connect(&list, &PacketListView::rows_shown_later, [&] { ++later; });

    list.show_rows(1000050, true);
    EXPECT_EQ(list.count(), 1000000) << "the layout of a million rows took under "
                                     << PacketListView::kCostlyLayoutMs << " ms";
    EXPECT_TRUE(list.rows_waiting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return later == 1; }, kEventWaitMs));
    EXPECT_EQ(list.count(), 1000050);
    EXPECT_FALSE(list.rows_waiting());

    list.show_rows(1000100, false);
    EXPECT_EQ(list.count(), 1000100);
    list.show_none();
    EXPECT_EQ(list.count(), 0);
    list.show_rows(1, true);
    EXPECT_EQ(list.count(), 1) << "an empty list never waits";
}

// The list model's own index() answers as Qt's list model does, for rows
// and columns inside and outside it and under a parent.
TEST(PacketListModel, IndexIsThatOfQtsListModel) {
    const PacketRow row = test::shown_row(u"12:00:00.000", u"UDP", u"192.0.2.1", u"192.0.2.2", u"53", u"53", 60);
    PacketRowList rows;
    for (int i = 0; i < 6; ++i) rows.append(row);
    const DisplayedRows every_row;
    PacketListModel model(rows, every_row, nullptr);
    model.show_rows(5);
    QStringListModel reference(QStringList(5, QStringLiteral("x")));
    for (const bool under_parent : {false, true}) {
        for (int r = -1; r <= 6; ++r) {
            for (int column = -1; column <= 1; ++column) {
                const QModelIndex parent = under_parent ? model.index(0, 0) : QModelIndex();
                const QModelIndex reference_parent = under_parent ? reference.index(0, 0) : QModelIndex();
                const QModelIndex got = model.index(r, column, parent);
                const QModelIndex expected = reference.index(r, column, reference_parent);
                ASSERT_EQ(got.isValid(), expected.isValid()) << r << "," << column << " parent " << under_parent;
                if (!got.isValid()) continue;
                EXPECT_EQ(got.row(), r);
                EXPECT_EQ(got.column(), column);
                EXPECT_EQ(got.model(), &model);
                EXPECT_EQ(model.data(got, Qt::DisplayRole).toString(), packet_list_text(r + 1, row));
            }
        }
    }
}

}  // namespace
}  // namespace kestrune::test
