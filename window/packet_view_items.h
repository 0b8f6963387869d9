#pragma once
// The packet table's cells and the packet list's items. They keep no text of
// their own: each reads its packet's row in the window's `captured` when the
// view asks for its text, so that a held packet is not stored three times
// over. A row never moves: rows are only appended, and CLEAR removes the
// cells and items together with the rows.
#include "records/packet_records.h"

#include <QList>
#include <QListWidgetItem>
#include <QString>
#include <QTableWidgetItem>

#include <cstddef>

namespace kestrune {

// "#{number}  [{time}]  {protocol}  {source} → {destination}  ({length} bytes)",
// the number with at least four digits.
QString packet_list_text(qsizetype number, const PacketRow& row);

// A cell finds its row and column through the table (both kept by the table
// for every cell) and the rows through the window that holds the table: no
// field of its own, eleven cells a packet.
//
// Cells come from a pool of their own size: a general allocation of one
// rounds it up by a quarter, and a long capture holds eleven a packet. The
// table creates and deletes them on the GUI thread only.
class PacketTableCell final : public QTableWidgetItem {
public:
    PacketTableCell() : QTableWidgetItem(UserType) {}
    QVariant data(int role) const override;

    static void* operator new(std::size_t size);
    static void operator delete(void* cell, std::size_t size);
};

class PacketListItem final : public QListWidgetItem {
public:
    PacketListItem(const QList<PacketRow>& rows, int row) : QListWidgetItem(nullptr, UserType), _rows(rows), _row(row) {}
    QVariant data(int role) const override;

private:
    const QList<PacketRow>& _rows;
    int _row;
};

}  // namespace kestrune
