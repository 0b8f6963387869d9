/*
 * Supplies the text of table cells and list items at the moment a view asks for it, from the
 * packet rows held elsewhere. A cell goes from its table to the enclosing window and reads
 * `captured` there, while a list item reads the row list it was given by reference, which must
 * therefore outlive it. Roles other than display and edit go to the Qt base classes. The cells'
 * own new and delete share one pool.
 */
#include "window/packet_view_items.h"

#include "window/monitor_window.h"

#include <QTableWidget>

#include <memory_resource>

namespace kestrune {
namespace {

bool is_text_role(int role) { return role == Qt::DisplayRole || role == Qt::EditRole; }

// The pool takes no lock, so cells must be created and deleted on one thread. Blocks up to the
// size of one cell are pooled.
std::pmr::memory_resource& cell_pool() {
    // Never destroyed: a table that outlives static destruction still
    // returns its cells here.
    static auto* pool = new std::pmr::unsynchronized_pool_resource(
        std::pmr::pool_options{.max_blocks_per_chunk = 4096, .largest_required_pool_block = sizeof(PacketTableCell)});
    return *pool;
}

}  // namespace

QString packet_list_text(qsizetype number, const PacketRow& row) {
    // Concatenated rather than formatted with arg(): a received text that
    // holds "%1" must appear as itself, not be taken for a place marker.
    return QLatin1Char('#') + QString::number(number).rightJustified(4, QLatin1Char('0')) + QStringLiteral("  [") +
           row.time + QStringLiteral("]  ") + row.protocol + QStringLiteral("  ") + row.src_ip +
           QStringLiteral(" → ") + row.dst_ip + QStringLiteral("  (") + QString::number(row.length) +
           QStringLiteral(" bytes)");
}

QVariant PacketTableCell::data(int role) const {
    if (!is_text_role(role)) return QTableWidgetItem::data(role);
    const QTableWidget* table = tableWidget();
    const auto* window = table ? qobject_cast<const MonitorWindow*>(table->window()) : nullptr;
    // A cell not yet in a table, or whose table is not inside a `MonitorWindow`, has no rows to
    // read and gives an empty text.
    if (!window) return QString();
    const int row_index = row();
    const int column_index = column();
    if (row_index < 0 || row_index >= window->captured.size() || column_index < 0 || column_index >= kColumnCount)
        return QString();
    return column_texts(window->captured.at(row_index))[column_index];
}

void* PacketTableCell::operator new(std::size_t size) {
    return cell_pool().allocate(size, alignof(PacketTableCell));
}

void PacketTableCell::operator delete(void* cell, std::size_t size) {
    // Size and alignment must be those given to `allocate`, or the block would go back to the
    // wrong pool.
    cell_pool().deallocate(cell, size, alignof(PacketTableCell));
}

QVariant PacketListItem::data(int role) const {
    if (!is_text_role(role)) return QListWidgetItem::data(role);
    if (_row < 0 || _row >= _rows.size()) return QString();
    return packet_list_text(_row + 1, _rows.at(_row));
}

}  // namespace kestrune
