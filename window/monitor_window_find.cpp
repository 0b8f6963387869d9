// Finding packets and taking them out: Find Packet and its bar, the Go
// menu, the table's sort and Export Packets, each an object of its own made
// here with its menu entries and given the views.
#include "window/export_packets_dialog.h"
#include "window/find_bar.h"
#include "window/go_to_packet.h"
#include "window/monitor_window.h"
#include "window/packet_navigation.h"
#include "window/packet_views.h"
#include "window/table_sort.h"

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kestrune {

PacketViews MonitorWindow::_packet_views() {
    return {store,
            tabs,
            tabs->indexOf(table->parentWidget()),
            table,
            packet_list,
            [this] { return statusBar(); },
            qobject_cast<QVBoxLayout*>(centralWidget()->layout()),
            [this] { _flush_views(); },
            [this]() -> const DisplayedRows& { return _displayed_rows; }};
}

void MonitorWindow::_build_find_menus(QMenu* file_menu, QMenu* edit_menu) {
    _table_sort = new TableSort(table, captured);
    _find_bar = new FindBar(_packet_views());
    _go_to_packet = new GoToPacket(_packet_views());

    // After Export, before the separator above Exit.
    QAction* after_export = file_menu->actions().value(2);
    file_menu->insertAction(after_export, _act(QStringLiteral("Export Packets…"), QString(),
                                               &MonitorWindow::_open_export_packets));

    edit_menu->addSeparator();
    edit_menu->addAction(_act(QStringLiteral("Find Packet…"), QStringLiteral("Ctrl+F"), [this] { _find_bar->open(); }));
    edit_menu->addAction(_act(QStringLiteral("Find Next"), QStringLiteral("F3"), [this] { _find_bar->find_next(); }));
    edit_menu->addAction(
        _act(QStringLiteral("Find Previous"), QStringLiteral("Shift+F3"), [this] { _find_bar->find_previous(); }));

    QMenu* go_menu = menuBar()->addMenu(QStringLiteral("Go"));
    go_menu->addAction(
        _act(QStringLiteral("Go to Packet…"), QStringLiteral("Ctrl+G"), [this] { _go_to_packet->open(); }));
    go_menu->addSeparator();
    // Ctrl+Home and Ctrl+End are the packet views' own: a text field (the
    // log, the viewer, the address) keeps them for its own start and end.
    QAction* first =
        _act(QStringLiteral("First Packet"), QStringLiteral("Ctrl+Home"), [this] { _go_to_packet->first_packet(); });
    QAction* last =
        _act(QStringLiteral("Last Packet"), QStringLiteral("Ctrl+End"), [this] { _go_to_packet->last_packet(); });
    for (QAction* action : {first, last}) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        table->addAction(action);
        packet_list->addAction(action);
        go_menu->addAction(action);
    }
}

void MonitorWindow::_open_export_packets() {
    if (!_export_packets) _export_packets = new ExportPacketsDialog(_packet_views(), this);
    _export_packets->open_for_window();
}

}  // namespace kestrune
