#pragma once
// The statistics tables as models over the tallies' own lists: a row is an
// index into the list, so a million endpoints cost a million integers here
// and the view asks only for the rows it shows. Sorting sorts the indices.
#include "insight/traffic_insight.h"
#include "statistics/conversation_tally.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

namespace kestrune {

class StatisticsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StatisticsTableModel(QStringList columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    // The list grew to `entries` (entries never move) and its totals may
    // have changed: new rows are added, the order kept.
    void refresh(qsizetype entries);
    // The list was emptied.
    void reset_rows();
    // The store index of the first packet of the entry on `row`.
    virtual qsizetype first_packet(int row) const = 0;
    // Every row as CSV, the header first, in the order shown.
    QString csv() const;

protected:
    // The cell's text, and the number it sorts by (text order when none).
    virtual QString text(qsizetype entry, int column) const = 0;
    virtual std::optional<double> number(qsizetype entry, int column) const = 0;
    qsizetype entry(int row) const { return _order[std::size_t(row)]; }
    // The columns after the `fixed` ones, that come and go, become `titles`.
    void _set_extra_columns(int fixed, const QStringList& titles);
    // The texts of `column` changed: sorted again when the rows are sorted
    // by it (and that sort is quick), else its cells are drawn again.
    void _column_changed(int column);
    // Sorts again when the sort column lies in the range and sorting is quick,
    // else redraws the range.
    void _sort_again_or_redraw(int first_column, int last_column);

private:
    void _sort_order();
    static constexpr qint64 kLongSortMs = 20;
    qint64 _last_sort_ms = 0;
    QStringList _columns;
    std::vector<qsizetype> _order;
    int _sort_column = -1;
    Qt::SortOrder _sort_direction = Qt::AscendingOrder;
};

class ConversationOwners;

// What the capture tells beyond its counts, for the tables' Name and
// Application columns: `results` outlives the models; `names_shown` follows
// View, Show Names from Captured DNS.
struct InsightColumns {
    const InsightResults* results = nullptr;
    bool names_shown = false;
};

class ConversationModel final : public StatisticsTableModel {
    Q_OBJECT
public:
    // `with_ports`: the TCP/UDP tab, with the transport and the two ports.
    ConversationModel(const ConversationList& list, bool with_ports, QObject* parent = nullptr);
    qsizetype first_packet(int row) const override { return _list[std::size_t(entry(row))].first_packet; }
    // The TCP/UDP tab's last column, "Process", while `owners` shows it.
    void follow_owners(const ConversationOwners* owners);
    // Answers came, or the column came or went.
    void owners_changed();
    // "Name A" and "Name B" while names are shown (not for hardware
    // addresses); on the TCP/UDP tab, after "Process", "Application"
    // (nDPI's) once any conversation of the capture has one.
    void follow_insight(InsightColumns insight, bool hardware_addresses = false);
    // New results came, or names were turned on or off.
    void insight_changed(bool names_shown);

protected:
    QString text(qsizetype entry, int column) const override;
    std::optional<double> number(qsizetype entry, int column) const override;

private:
    void _choose_extras();
    int _field(int column) const;
    const ConversationList& _list;
    bool _with_ports;
    const ConversationOwners* _owners = nullptr;
    InsightColumns _insight;
    bool _hardware = false;
    std::vector<int> _extras;  // the fields of the columns past the fixed ones
};

class EndpointModel final : public StatisticsTableModel {
    Q_OBJECT
public:
    // `with_ports`: TCP and UDP endpoints, with their protocol and port
    // before the address's counts.
    explicit EndpointModel(const EndpointList& list, QObject* parent = nullptr, bool with_ports = false);
    qsizetype first_packet(int row) const override { return _list[std::size_t(entry(row))].first_packet; }
    // A last column "Name" while names are shown.
    void follow_insight(InsightColumns insight);
    void insight_changed(bool names_shown);

protected:
    QString text(qsizetype entry, int column) const override;
    std::optional<double> number(qsizetype entry, int column) const override;

private:
    // The column as an address endpoint's: the protocol and port columns of
    // a TCP or UDP endpoint's table come to -1 and -2.
    int counts_column(int column) const;

    const EndpointList& _list;
    bool _with_ports = false;
    InsightColumns _insight;
    bool _name_column = false;
};

}  // namespace kestrune
