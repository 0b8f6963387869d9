#include "window/packet_navigation.h"

#include "window/monitor_window.h"
#include "window/packet_views.h"

#include <QTabWidget>

namespace kestrune {
namespace {

constexpr int kPacketTableTab = 1;

}  // namespace

const DisplayedRows& displayed_rows(const MonitorWindow&) {
    // Every held packet is shown.
    static const DisplayedRows all;
    return all;
}

std::optional<std::size_t> picked_position(const MonitorWindow& window) {
    const int row = window.packet_list->currentRow();
    if (row < 0) return std::nullopt;
    return std::size_t(row);
}

std::optional<std::uint32_t> picked_store_row(const MonitorWindow& window) {
    const auto position = picked_position(window);
    const std::size_t held = std::size_t(window.store.size());
    const DisplayedRows& shown = displayed_rows(window);
    if (!position || *position >= shown.count(held)) return std::nullopt;
    return shown.store_row(*position);
}

void pick_position(MonitorWindow& window, std::size_t position) {
    window._flush_views();
    const DisplayedRows& shown = displayed_rows(window);
    if (position >= shown.count(std::size_t(window.store.size()))) return;
    if (window.tabs->currentIndex() == kPacketTableTab) {
        const int table_row = window.table->packet_model()->position_of(shown.store_row(position));
        if (table_row >= 0) {
            window.table->selectRow(table_row);
            return;
        }
    }
    window.packet_list->setCurrentRow(int(position));
}

}  // namespace kestrune
