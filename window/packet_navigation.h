#pragma once
// What Find, Go to packet and Export Packets share: the packets shown in
// the list's order, which of them is picked, and picking one as a click on
// it does.
#include "records/displayed_rows.h"

#include <cstdint>
#include <optional>

namespace kestrune {

class MonitorWindow;

// The packets the views show: every held one until a display filter is
// applied, then its matches.
const DisplayedRows& displayed_rows(const MonitorWindow& window);
// The place in the list of the packet picked now; none when none is.
std::optional<std::size_t> picked_position(const MonitorWindow& window);
// The store row of the packet picked now.
std::optional<std::uint32_t> picked_store_row(const MonitorWindow& window);
// Picks the packet at `position` of the list in every view, as a click on
// it does in the view in front: the table when its tab is in front, else the list.
void pick_position(MonitorWindow& window, std::size_t position);

}  // namespace kestrune
