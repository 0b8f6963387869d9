#pragma once
// The packet table sorted by a click on a column's header, as in the Wireshark
// GUI: a first click sorts ascending, the next descending; the header's
// context menu sorts either way or goes back to capture order ("No Sort").
// The sort runs on a worker over a copy of the rows, so a million rows never
// hold the window up; the order then shown keeps the selection on its
// packet. While sorted, each display tick's new rows go into their places,
// and the rows on screen stay where they are.
//
// Only the table sorts: the list and the log keep capture order.
#include "records/row_order.h"
#include "window/background_job.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrune {

class PacketTableView;

class TableSort final : public QObject {
    Q_OBJECT
public:
    TableSort(PacketTableView* table, const PacketRowList& rows);
    ~TableSort() override;

    // Sorts by `choice`, or goes back to capture order when none.
    void sort_by(std::optional<RowOrderChoice> choice);
    const std::optional<RowOrderChoice>& choice() const { return _choice; }
    // A sort is being made on the worker.
    bool sorting() const;

signals:
    // The table shows the order of the latest choice.
    void sorted();

private:
    void _on_header_clicked(int column);
    void _show_header_menu(const QPoint& pos);
    void _on_rows_inserted(int first, int last);
    // Shows `order`, keeping the top row on screen (for live rows) or the
    // current row in sight (for a new sort).
    void _show_order(std::vector<std::uint32_t> order, bool keep_top_row);
    void _take_result(std::size_t rows_sorted, std::vector<std::uint32_t> order);
    // More new rows than this at once wait for the worker's sort: placed
    // here, they would hold the window up for tens of milliseconds.
    static constexpr int kLargestBatchSortedHere = 65536;

    PacketTableView* _table;
    const PacketRowList& _rows;
    std::optional<RowOrderChoice> _choice;
    BackgroundJob* _job;
};

}  // namespace kestrune
