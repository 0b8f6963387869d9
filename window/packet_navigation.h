#pragma once
// What Find, Go to packet and Export Packets are given of the window: the
// store, the views and the status bar; and what they share: the packets
// shown in the list's order, which of them is picked, and picking one as a
// click on it does.
#include "records/displayed_rows.h"
#include "records/packet_store.h"

#include <cstdint>
#include <functional>
#include <optional>

class QStatusBar;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace kestrune {

class PacketListView;
class PacketTableView;

struct PacketViews {
    const PacketStore& store;
    QTabWidget* tabs;
    int table_tab;
    PacketTableView* table;
    PacketListView* packet_list;
    // Asked each time: the window's bar may be made after these parts.
    std::function<QStatusBar*()> status_bar;
    // The window's column of parts, where a bar goes above the tabs.
    QVBoxLayout* parts;
    // Brings the views up to date, as they would be packet by packet.
    std::function<void()> flush_views;
    // The packets the views show: every held one until a display filter is
    // applied, then its matches.
    std::function<const DisplayedRows&()> displayed;
};

// The place in the list of the packet picked now; none when none is.
std::optional<std::size_t> picked_position(const PacketViews& views);
// The store row of the packet picked now.
std::optional<std::uint32_t> picked_store_row(const PacketViews& views);
// Picks the packet at `position` of the list in every view, as a click on
// it does in the view in front: the table when its tab is in front, else the list.
void pick_position(const PacketViews& views, std::size_t position);
// Puts `bar` above the tabs, hidden.
void add_bar_above_tabs(const PacketViews& views, QWidget* bar);

}  // namespace kestrune
