#include "window/packet_navigation.h"

#include "window/packet_views.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrune {

std::optional<std::size_t> picked_position(const PacketViews& views) {
    const int row = views.packet_list->currentRow();
    if (row < 0) return std::nullopt;
    return std::size_t(row);
}

std::optional<std::uint32_t> picked_store_row(const PacketViews& views) {
    const auto position = picked_position(views);
    const std::size_t held = std::size_t(views.store.size());
    const DisplayedRows& shown = views.displayed();
    if (!position || *position >= shown.count(held)) return std::nullopt;
    return shown.store_row(*position);
}

void pick_position(const PacketViews& views, std::size_t position) {
    views.flush_views();
    const DisplayedRows& shown = views.displayed();
    if (position >= shown.count(std::size_t(views.store.size()))) return;
    if (views.tabs->currentIndex() == views.table_tab) {
        const int table_row = views.table->packet_model()->position_of(shown.store_row(position));
        if (table_row >= 0) {
            views.table->selectRow(table_row);
            return;
        }
    }
    views.packet_list->setCurrentRow(int(position));
}

void add_bar_above_tabs(const PacketViews& views, QWidget* bar) {
    bar->hide();
    views.parts->insertWidget(views.parts->indexOf(views.tabs), bar);
}

}  // namespace kestrune
