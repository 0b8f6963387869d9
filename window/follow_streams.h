#pragma once
// Follow Stream from the main window: the Analyze menu's Follow entries
// (Ctrl+Alt+Shift+T, Ctrl+Alt+Shift+U, as in the Wireshark GUI), the same
// entries in the table's, the list's and the Conversations window's context
// menus, and the windows they open over the window's store. A window reads
// the store's frames as it shows them; CLEAR closes them all.
#include "streams/transport_layers.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;

namespace kestrune {

class FollowStreamWindow;
class MonitorWindow;

class FollowStreams final : public QObject {
    Q_OBJECT
public:
    // Adds the Analyze menu to `window`'s menu bar, and the list's context menu.
    explicit FollowStreams(MonitorWindow& window);

    // Follows the stream of the table's current packet; none without one,
    // or when that packet has no such layer (the status bar says so).
    FollowStreamWindow* follow_current(streams::Transport transport);
    // Follows the stream of the packet in store row `row`.
    FollowStreamWindow* follow_packet(qsizetype row, streams::Transport transport);
    // The two entries, for a context menu to hold.
    void add_entries(QMenu& menu) const;
    // The two entries for the packet in store row `row` (a Statistics
    // table's row's first packet).
    void add_packet_entries(QMenu& menu, qsizetype row);
    // CLEAR, before the store is emptied: what the windows show is gone.
    void store_cleared();

    QAction* follow_tcp = nullptr;
    QAction* follow_udp = nullptr;
    // The windows open now.
    QList<QPointer<FollowStreamWindow>> windows;
    // What "Filter on this stream" does with its filter.
    std::function<void(const QString&)> apply_filter;

private:
    void _select(std::uint64_t frame);

    MonitorWindow& _window;
};

}  // namespace kestrune
