// The Analyze menu's Follow entries, the same entries in the table's and
// the list's context menus, and what Follow Stream (streams/gui/follow_streams)
// is given of this window.
#include "window/monitor_window.h"

#include "streams/gui/follow_streams.h"
#include "window/packet_views.h"

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace kestrune {
namespace {

constexpr int kFollowMessageMs = 4000;

}  // namespace

void MonitorWindow::_build_follow_menu() {
    FollowHost host;
    host.window = this;
    host.store = &store;
    // The table's row is a place among the rows shown, in the table's
    // order (sorted or not); the store row is what Follow Stream reads.
    host.picked_row = [this] {
        _flush_views();
        const int position = table->currentRow();
        if (position < 0 || position >= table->rowCount()) return qsizetype(-1);
        return qsizetype(table->packet_model()->store_row(position));
    };
    host.apply_filter = [this](const QString& filter) { apply_display_filter(filter); };
    host.pick_packet = [this](qsizetype packet) { _pick_packet(packet); };
    host.dark_mode = [this] { return dark_mode; };
    host.say = [this](const QString& message) { statusBar()->showMessage(message, kFollowMessageMs); };
    _follow_streams = new FollowStreams(std::move(host), this);
    QMenu* follow = menuBar()->addMenu(QStringLiteral("Analyze"))->addMenu(QStringLiteral("Follow"));
    follow->addActions({_follow_streams->follow_tcp, _follow_streams->follow_udp});
    connect(dark_mode_action, &QAction::triggered, _follow_streams, &FollowStreams::theme_changed);

    packet_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(packet_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(packet_list);
        _follow_streams->add_entries(menu);
        menu.exec(packet_list->viewport()->mapToGlobal(pos));
    });
}

}  // namespace kestrune
