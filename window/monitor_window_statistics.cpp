// The Statistics menu, between View and Help, and what its windows
// (statistics/gui/statistics_windows) are given of this window.
#include "window/monitor_window.h"

#include "records/displayed_rows.h"
#include "statistics/gui/statistics_windows.h"
#include "streams/gui/follow_streams.h"
#include "window/insight_feed.h"
#include "window/packet_views.h"

#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace kestrune {

// The four windows have no shortcuts: the menus' own keys stay theirs alone.
void MonitorWindow::_build_statistics_menu() {
    StatisticsHost host;
    host.window = this;
    host.store = &store;
    host.memory_limit = [this] { return _memory_limit(); };
    host.at_memory_limit = [this] { _statistics_at_memory_limit(); };
    host.dark_mode = [this] { return dark_mode; };
    host.capturing = [this] { return btn_stop && btn_stop->isEnabled(); };
    host.pick_packet = [this](qsizetype packet) { _pick_packet(packet); };
    host.packet_entries = [this](QMenu& menu, qsizetype packet) {
        _follow_streams->add_packet_entries(menu, packet);
    };
    host.log = [this](const QString& message) { log(message); };
    host.insight = &_insight->shown;
    host.names_shown = [this] { return _insight->names_shown(); };
    host.insight_wanted = [this] { _insight->refresh_now(); };
    statistics_windows = new StatisticsWindows(std::move(host));
    connect(_insight, &InsightFeed::changed, statistics_windows, &StatisticsWindows::insight_changed);
    QMenu* menu = menuBar()->addMenu(QStringLiteral("Statistics"));
    StatisticsWindows* windows = statistics_windows;
    menu->addAction(QStringLiteral("Protocol Hierarchy"), windows,
                    &StatisticsWindows::show_protocol_hierarchy);
    menu->addAction(QStringLiteral("Conversations"), windows, &StatisticsWindows::show_conversations);
    menu->addAction(QStringLiteral("Endpoints"), windows, &StatisticsWindows::show_endpoints);
    menu->addAction(QStringLiteral("I/O Graph"), windows, &StatisticsWindows::show_io_graph);
}

void MonitorWindow::_pick_packet(qsizetype packet) {
    _flush_views();
    if (packet < 0) return;
    // A packet the display filter hides is not picked; a sorted table has
    // it at its sorted place.
    const int shown = table->packet_model()->position_of(DisplayedRows::StoreRow(packet));
    if (shown < 0 || shown >= table->rowCount()) return;
    table->selectRow(shown);
    table->scrollTo(table->model()->index(shown, 0));
}

}  // namespace kestrune
