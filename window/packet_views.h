#pragma once
// The packet table and the packet list: views over the window's held rows.
// Their models keep no text of their own: each answers from `captured` when
// the view asks, for the rows on screen only, so that a held packet costs
// the views nothing. The models show the rows the display filter leaves
// shown (DisplayedRows: all of them when none is applied) up to a count the
// window moves on once per display tick; rows are only appended, CLEAR
// empties the models together with the rows, and a new display filter
// shows its rows afresh.
#include "names/captured_names.h"
#include "records/displayed_rows.h"
#include "records/packet_store.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QListView>
#include <QString>
#include <QTableView>

#include <cstdint>
#include <vector>

class QTimer;

namespace kestrune {

// "#{number}  [{time}]  {protocol}  {source} → {destination}  ({length} bytes)",
// the number with at least four digits.
// With `names`, an address the capture's DNS named shows as its name.
QString packet_list_text(qsizetype number, const PacketRow& row, const names::CapturedNames* names = nullptr);

// What both models share: the rows, which of them the views show, and how
// many. A view's row is a position among the shown rows.
class ShownRows {
public:
    ShownRows(const PacketRowList& rows, const DisplayedRows& displayed) : _rows(rows), _displayed(displayed) {}
    int shown() const { return _shown; }
    bool holds(int row) const {
        return row >= 0 && row < _shown && qsizetype(_displayed.store_row(std::size_t(row))) < _rows.size();
    }
    const PacketRowList& rows() const { return _rows; }
    // View, Show Names from Captured DNS: the addresses show as the names
    // in `names` (which outlives the model), or as themselves with none.
    void show_names(const names::CapturedNames* names) { _names = names; }
    // The held row that view row `row` (holds(row)) shows.
    qsizetype store_row(int row) const { return qsizetype(_displayed.store_row(std::size_t(row))); }

protected:
    const PacketRowList& _rows;
    const DisplayedRows& _displayed;
    int _shown = 0;
    const names::CapturedNames* _names = nullptr;
};

class PacketTableModel final : public QAbstractTableModel, public ShownRows {
public:
    PacketTableModel(const PacketRowList& rows, const DisplayedRows& displayed, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The views show the first `count` rows: the new ones are inserted.
    void show_rows(int count);
    // The rows were cleared.
    void show_none();
    // The names shown changed: the address cells are drawn again.
    void redraw_addresses();
    // Other rows are shown, `count` of them.
    void show_afresh(int count);

    // The order the table shows its rows in: the store row at each position,
    // or the shown rows' capture order when empty (window/table_sort.h keeps
    // it). A new order is a layout change, and the selection and current
    // cell stay on their packets. New rows come at the bottom, then sorted
    // into their places; other rows shown afresh come in capture order.
    void set_order(std::vector<std::uint32_t> order);
    const std::vector<std::uint32_t>& order() const { return _order; }
    std::uint32_t store_row(int position) const {
        return _order.empty() ? std::uint32_t(ShownRows::store_row(position)) : _order[std::size_t(position)];
    }
    // Where the table shows store row `row`; -1 when it does not.
    int position_of(std::uint32_t row) const;

private:
    std::vector<std::uint32_t> _order;
};

class PacketListModel final : public QAbstractListModel, public ShownRows {
public:
    PacketListModel(const PacketRowList& rows, const DisplayedRows& displayed, QObject* parent);
    // The index Qt's list model gives, without asking the model's row and
    // column counts first: the list's layout asks for the index of every row
    // it holds each time rows are added.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void show_rows(int count);
    void show_none();
    void redraw_addresses();
    void show_afresh(int count);
};

// The packet table: whole-row picks reported as one signal, as the table
// widget it replaces reported them.
class PacketTableView final : public QTableView {
    Q_OBJECT
public:
    PacketTableView(const PacketRowList& rows, const DisplayedRows& displayed);
    PacketTableModel* packet_model() const { return _model; }
    int rowCount() const { return _model->rowCount(); }
    int columnCount() const { return _model->columnCount(); }
    // The row of the current cell; -1 when there is none.
    int currentRow() const { return currentIndex().row(); }
    // The text of a cell as the table shows it; empty outside the table.
    QString text(int row, int column) const;

signals:
    void itemSelectionChanged();

protected:
    // Home and End go to the first and the last packet, as in a packet
    // list; a table would only go to the row's first and last cell.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    PacketTableModel* _model;
};

// The packet list: its current row reported as a number, as the list
// widget it replaces reported it.
class PacketListView final : public QListView {
    Q_OBJECT
public:
    PacketListView(const PacketRowList& rows, const DisplayedRows& displayed);
    PacketListModel* packet_model() const { return _model; }
    int count() const { return _model->rowCount(); }
    int currentRow() const { return currentIndex().row(); }
    // Makes `row` the current row and the only one selected, as a click does.
    void setCurrentRow(int row);
    QString text(int row) const;

    // Shows the first `count` rows. A list on screen lays out every item it
    // holds after each insertion (Qt's list view knows no other way), which
    // at a million items takes tens of milliseconds; with `may_wait`, once a
    // layout has taken kCostlyLayoutMs or more, new rows wait until four
    // times that has passed since the last insertion, so that laying out
    // takes at most a fifth of the time. rows_shown_later() says when they
    // came. Without `may_wait` they are shown at once, waiting ones too.
    void show_rows(int count, bool may_wait);
    // Rows still waiting to be shown.
    bool rows_waiting() const { return _waiting > _model->rowCount(); }
    // The rows were cleared: none shown, none waiting.
    void show_none();
    // Other rows are shown, `count` of them, at once.
    void show_afresh(int count);
    // A hidden list lays out its items when it is next shown, which at ten
    // million items holds up the pick or tab switch that shows it for a
    // third of a second; this lays them out now instead.
    void lay_out_while_hidden();
    static constexpr qint64 kCostlyLayoutMs = 4;

signals:
    void currentRowChanged(int row);
    void rows_shown_later();

private:
    void _insert_now(int count);

    PacketListModel* _model;
    QTimer* _later;
    int _waiting = 0;
    qint64 _layout_ns = 0;  // of the last insertion while on screen
    QElapsedTimer _since_insertion;
};

}  // namespace kestrune
