#include "window/table_sort.h"

#include "window/packet_views.h"

#include <QHeaderView>
#include <QMenu>


namespace kestrune {

TableSort::TableSort(PacketTableView* table, const PacketRowList& rows)
    : QObject(table), _table(table), _rows(rows), _job(new BackgroundJob(this)) {
    QHeaderView* header = table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &TableSort::_on_header_clicked);
    connect(header, &QWidget::customContextMenuRequested, this, &TableSort::_show_header_menu);
    connect(table->packet_model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { _on_rows_inserted(first, last); });
    // Other rows shown (a display filter applied, CLEAR): they come in
    // capture order, and are sorted afresh on the worker.
    connect(table->packet_model(), &QAbstractItemModel::modelReset, this, [this] {
        if (_choice) sort_by(_choice);
    });
}

TableSort::~TableSort() { _job->cancel(); }

bool TableSort::sorting() const { return _job->running(); }

void TableSort::_on_header_clicked(int column) {
    const bool again = _choice && _choice->column == column;
    sort_by(RowOrderChoice{column, again && !_choice->descending});
}

void TableSort::_show_header_menu(const QPoint& pos) {
    QHeaderView* header = _table->horizontalHeader();
    const int column = header->logicalIndexAt(pos);
    QMenu menu(_table);
    QAction* ascending = menu.addAction(QStringLiteral("Sort Ascending"));
    QAction* descending = menu.addAction(QStringLiteral("Sort Descending"));
    QAction* none = menu.addAction(QStringLiteral("No Sort"));
    ascending->setEnabled(column >= 0);
    descending->setEnabled(column >= 0);
    none->setEnabled(_choice.has_value());
    connect(ascending, &QAction::triggered, this, [this, column] { sort_by(RowOrderChoice{column, false}); });
    connect(descending, &QAction::triggered, this, [this, column] { sort_by(RowOrderChoice{column, true}); });
    connect(none, &QAction::triggered, this, [this] { sort_by(std::nullopt); });
    menu.exec(header->viewport()->mapToGlobal(pos));
}

void TableSort::sort_by(std::optional<RowOrderChoice> choice) {
    _job->cancel();
    _choice = choice;
    QHeaderView* header = _table->horizontalHeader();
    if (!choice) {
        header->setSortIndicatorShown(false);
        _show_order({}, false);
        emit sorted();
        return;
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(choice->column, choice->descending ? Qt::DescendingOrder : Qt::AscendingOrder);

    // The worker sorts the rows shown now, in capture order; rows shown
    // meanwhile are taken in when its order comes back.
    PacketTableModel* model = _table->packet_model();
    std::vector<std::uint32_t> shown(std::size_t(model->rowCount()));
    for (std::size_t position = 0; position < shown.size(); ++position)
        shown[position] = model->store_row(int(position));
    std::sort(shown.begin(), shown.end());
    const std::size_t count = shown.size();
    _job->start<std::vector<std::uint32_t>>(
        [rows = _rows.for_reading(), shown = std::move(shown), choice = *choice](const std::atomic_bool& called_off) {
            return sorted_rows(rows, shown, choice, &called_off);
        },
        [this, count](std::vector<std::uint32_t> order) { _take_result(count, std::move(order)); });
}

void TableSort::_take_result(std::size_t rows_sorted, std::vector<std::uint32_t> order) {
    if (!_choice) return;
    // Rows the table took in while the worker sorted go into their places.
    PacketTableModel* model = _table->packet_model();
    if (std::size_t(model->rowCount()) < rows_sorted) return;  // cleared meanwhile: the next rows sort as they come
    std::vector<std::uint32_t> added;
    for (int position = int(rows_sorted); position < model->rowCount(); ++position)
        added.push_back(model->store_row(position));
    std::sort(added.begin(), added.end());
    _show_order(with_rows_added(_rows, order, added, *_choice), false);
    emit sorted();
}

void TableSort::_on_rows_inserted(int first, int last) {
    // While a sort is on the worker, its result takes the new rows in.
    if (!_choice || sorting()) return;
    // A batch as large as a file read in one go is sorted on the worker.
    if (last - first >= kLargestBatchSortedHere) {
        sort_by(_choice);
        return;
    }
    PacketTableModel* model = _table->packet_model();
    const std::vector<std::uint32_t>& shown = model->order();
    if (shown.empty()) {
        // The first rows after CLEAR: sorted among themselves.
        std::vector<std::uint32_t> all;
        for (int position = 0; position < model->rowCount(); ++position) all.push_back(model->store_row(position));
        if (auto order = sorted_rows(_rows, all, *_choice)) _show_order(std::move(*order), true);
        return;
    }
    const std::vector<std::uint32_t> held(shown.begin(), shown.begin() + first);
    const std::vector<std::uint32_t> added(shown.begin() + first, shown.begin() + last + 1);
    _show_order(with_rows_added(_rows, held, added, *_choice), true);
}

void TableSort::_show_order(std::vector<std::uint32_t> order, bool keep_top_row) {
    PacketTableModel* model = _table->packet_model();
    const int top = _table->rowAt(0);
    const std::int64_t top_row = top >= 0 ? std::int64_t(model->store_row(top)) : -1;
    model->set_order(std::move(order));
    if (keep_top_row && top_row >= 0) {
        // The table scrolls by whole rows: the packet at the top stays there.
        const int now = model->position_of(std::uint32_t(top_row));
        if (now >= 0) _table->scrollTo(model->index(now, 0), QAbstractItemView::PositionAtTop);
        return;
    }
    const QModelIndex current = _table->currentIndex();
    if (current.isValid()) _table->scrollTo(current, QAbstractItemView::EnsureVisible);
}

}  // namespace kestrune
