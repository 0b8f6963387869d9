#include "window/packet_views.h"

#include <QItemSelectionModel>
#include <QTimer>

#include <algorithm>

namespace kestrune {
namespace {

bool is_text_role(int role) { return role == Qt::DisplayRole || role == Qt::EditRole; }

// The flags a table widget's and a list widget's items start with: what the
// style draws from them stays the same.
constexpr Qt::ItemFlags kTableCellFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
                                          Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEditable;
constexpr Qt::ItemFlags kListItemFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
                                         Qt::ItemIsDragEnabled;

}  // namespace

QString packet_list_text(qsizetype number, const PacketRow& row, const names::CapturedNames* names) {
    const auto shown = [names](const NetAddress& address) {
        return names ? names->name_or_address(address_text(address)) : address_text(address);
    };
    return QLatin1Char('#') + QString::number(number).rightJustified(4, QLatin1Char('0')) +
           QStringLiteral("  [") + packet_time_text(row.time) + QStringLiteral("]  ") + protocol_name(row.protocol) +
           QStringLiteral("  ") + shown(row.src_ip) + QStringLiteral(" → ") + shown(row.dst_ip) +
           QStringLiteral("  (") + QString::number(row.length) + QStringLiteral(" bytes)");
}

// --- table ------------------------------------------------------------------

PacketTableModel::PacketTableModel(const PacketRowList& rows, const DisplayedRows& displayed, QObject* parent)
    : QAbstractTableModel(parent), ShownRows(rows, displayed) {}

// Under a valid parent there are no rows: these models are flat, and Qt asks the same question of
// cells.
int PacketTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : _shown; }
int PacketTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant PacketTableModel::data(const QModelIndex& index, int role) const {
    if (!is_text_role(role) || !holds(index.row()) || index.column() < 0 || index.column() >= kColumnCount)
        return {};
    constexpr int kSourceColumn = 2, kDestinationColumn = 3;
    const QString text = column_text(_rows.at(store_row(index.row())), index.column());
    const bool address = index.column() == kSourceColumn || index.column() == kDestinationColumn;
    return _names && address ? _names->name_or_address(text) : text;
}

QVariant PacketTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < kColumnCount ? QVariant(kColumnNames[section].toString())
                                                      : QVariant();
    return holds(section) ? QVariant(qsizetype(store_row(section)) + 1) : QVariant();
}

Qt::ItemFlags PacketTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? kTableCellFlags : Qt::ItemIsDropEnabled;
}

void PacketTableModel::show_rows(int count) {
    if (count <= _shown) return;
    beginInsertRows({}, _shown, count - 1);
    for (int row = _shown; !_order.empty() && row < count; ++row)
        _order.push_back(std::uint32_t(ShownRows::store_row(row)));
    _shown = count;
    endInsertRows();
}

void PacketTableModel::show_none() { show_afresh(0); }

void PacketTableModel::show_afresh(int count) {
    beginResetModel();
    _shown = count;
    _order.clear();
    endResetModel();
}

void PacketTableModel::redraw_addresses() {
    if (_shown > 0) emit dataChanged(index(0, 2), index(_shown - 1, 3), {Qt::DisplayRole});
}

void PacketTableModel::set_order(std::vector<std::uint32_t> order) {
    if (order.empty() && _order.empty()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Where each store row stands in the new order, to move the selection's
    // and the current cell's indexes along with their packets.
    std::vector<int> new_position(std::size_t(_rows.size()), -1);
    for (std::size_t position = 0; position < std::size_t(_shown); ++position) {
        const std::size_t row = order.empty() ? std::size_t(ShownRows::store_row(int(position))) : order[position];
        if (row < new_position.size()) new_position[row] = int(position);
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const std::uint32_t row = store_row(index.row());
        const int moved = row < new_position.size() ? new_position[row] : -1;
        after << (moved < 0 ? QModelIndex() : createIndex(moved, index.column()));
    }
    _order = std::move(order);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int PacketTableModel::position_of(std::uint32_t row) const {
    if (_order.empty()) {
        const auto position = _displayed.position_of(row, std::size_t(_rows.size()));
        return position && *position < std::size_t(_shown) ? int(*position) : -1;
    }
    const auto found = std::find(_order.begin(), _order.end(), row);
    return found == _order.end() ? -1 : int(found - _order.begin());
}

// --- list -------------------------------------------------------------------

PacketListModel::PacketListModel(const PacketRowList& rows, const DisplayedRows& displayed, QObject* parent)
    : QAbstractListModel(parent), ShownRows(rows, displayed) {}

QModelIndex PacketListModel::index(int row, int column, const QModelIndex& parent) const {
    return !parent.isValid() && column == 0 && row >= 0 && row < _shown ? createIndex(row, column) : QModelIndex();
}

int PacketListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : _shown; }

QVariant PacketListModel::data(const QModelIndex& index, int role) const {
    if (!is_text_role(role) || !holds(index.row()) || index.column() != 0) return {};
    const qsizetype row = store_row(index.row());
    return packet_list_text(row + 1, _rows.at(row), _names);
}

Qt::ItemFlags PacketListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? kListItemFlags : Qt::ItemIsDropEnabled;
}

void PacketListModel::show_rows(int count) {
    if (count <= _shown) return;
    beginInsertRows({}, _shown, count - 1);
    _shown = count;
    endInsertRows();
}

void PacketListModel::show_none() { show_afresh(0); }

void PacketListModel::show_afresh(int count) {
    beginResetModel();
    _shown = count;
    endResetModel();
}

void PacketListModel::redraw_addresses() {
    if (_shown > 0) emit dataChanged(index(0, 0), index(_shown - 1, 0), {Qt::DisplayRole});
}

// --- views ------------------------------------------------------------------

PacketTableView::PacketTableView(const PacketRowList& rows, const DisplayedRows& displayed)
    : _model(new PacketTableModel(rows, displayed, this)) {
    setModel(_model);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PacketTableView::itemSelectionChanged);
}

QModelIndex PacketTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if ((action == MoveHome || action == MoveEnd) && _model->rowCount() > 0) {
        const int column = std::max(currentIndex().column(), 0);
        return _model->index(action == MoveHome ? 0 : _model->rowCount() - 1, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

QString PacketTableView::text(int row, int column) const {
    return _model->data(_model->index(row, column), Qt::DisplayRole).toString();
}

PacketListView::PacketListView(const PacketRowList& rows, const DisplayedRows& displayed)
    : _model(new PacketListModel(rows, displayed, this)), _later(new QTimer(this)) {
    setModel(_model);
    _later->setSingleShot(true);
    connect(_later, &QTimer::timeout, this, [this] {
        _insert_now(_waiting);
        emit rows_shown_later();
    });
    // Every change of the current item, as the list widget reported it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { emit currentRowChanged(current.row()); });
}

void PacketListView::setCurrentRow(int row) {
    // A list in single selection, as this one is, selects its current row.
    selectionModel()->setCurrentIndex(_model->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

void PacketListView::show_rows(int count, bool may_wait) {
    // Noted before any return, so a call that is put off still raises the count the timer will
    // insert.
    _waiting = std::max(_waiting, count);
    if (count <= _model->rowCount()) return;
    // A hidden list does not wait, since an insertion then costs no layout on the spot.
    if (may_wait && isVisible() && _layout_ns >= kCostlyLayoutMs * 1000000) {
        // Four times the last layout, in whole milliseconds: a layout of 20 ms makes 80 ms due,
        // and with 30 ms gone since the last insertion the timer is set to 50 ms.
        const qint64 due_ms = 4 * _layout_ns / 1000000;
        const qint64 waited_ms = _since_insertion.elapsed();
        if (waited_ms < due_ms) {
            // A running timer is not restarted, or a steady stream of packets would keep pushing
            // the insertion back.
            if (!_later->isActive()) _later->start(int(due_ms - waited_ms));
            return;
        }
    }
    _insert_now(count);
}

void PacketListView::show_none() {
    _later->stop();
    // Without this, `std::max` would keep the old count: after 500 cleared rows, a request for 3
    // new ones would show 500.
    _waiting = 0;
    _layout_ns = 0;
    _model->show_none();
}

void PacketListView::show_afresh(int count) {
    _later->stop();
    _waiting = count;
    _layout_ns = 0;
    _model->show_afresh(count);
    _since_insertion.restart();
}

void PacketListView::_insert_now(int count) {
    // Whatever was waiting goes in now, so a pending timeout has nothing left to do.
    _later->stop();
    _waiting = std::max(_waiting, count);
    if (_waiting <= _model->rowCount()) return;
    _model->show_rows(_waiting);
    _since_insertion.restart();
    if (!isVisible()) {
        // Laid out once shown, at the cost it then has.
        _layout_ns = 0;
        return;
    }
    // The layout the insertion asks for, done now so that its cost is known.
    QElapsedTimer layout;
    layout.start();
    // Qt would otherwise lay the items out later, from the event loop, and the time measured here
    // would miss it.
    executeDelayedItemsLayout();
    _layout_ns = layout.nsecsElapsed();
}

void PacketListView::lay_out_while_hidden() {
    if (!isVisible()) executeDelayedItemsLayout();
}

QString PacketListView::text(int row) const {
    return _model->data(_model->index(row, 0), Qt::DisplayRole).toString();
}

}  // namespace kestrune
