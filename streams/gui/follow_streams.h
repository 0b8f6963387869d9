#pragma once
// Follow Stream from the main window: the two entries (Follow TCP Stream,
// Follow UDP Stream) the window puts in its Analyze menu and its context
// menus, and the windows they open over the window's store. A window reads
// the store's frames as it shows them; a CLEAR closes them all. What this
// needs of the main window, which sits above it, comes through FollowHost.
#include "records/packet_store.h"
#include "streams/transport_layers.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace kestrune {

class FollowStreamWindow;

struct FollowHost {
    // The parent of every Follow Stream window.
    QWidget* window = nullptr;
    // The packets taken in, shown and followed on the GUI thread.
    const PacketStore* store = nullptr;
    // The store row of the views' pick, or -1.
    std::function<qsizetype()> picked_row;
    // The packet at that store row becomes the views' pick.
    std::function<void(qsizetype)> pick_packet;
    std::function<bool()> dark_mode;
    // A message on the status bar.
    std::function<void(const QString&)> say;
    // Sets the display filter; none yet: "Filter on this stream" is off.
    std::function<void(const QString&)> apply_filter;
};

class FollowStreams final : public QObject {
    Q_OBJECT
public:
    FollowStreams(FollowHost host, QObject* parent);

    // The entries, with their shortcuts (Ctrl+Alt+Shift+T, Ctrl+Alt+Shift+U,
    // as in the Wireshark GUI): the views' pick's stream.
    QAction* follow_tcp = nullptr;
    QAction* follow_udp = nullptr;
    void add_entries(QMenu& menu) const;
    // The same two for the packet in store row `row` (a Statistics table's
    // row's first packet).
    void add_packet_entries(QMenu& menu, qsizetype row);

    // Follows the stream of the packet in store row `row`; none, with a
    // message on the status bar, when the packet has no such layer.
    FollowStreamWindow* follow_packet(qsizetype row, streams::Transport transport);
    // What "Filter on this stream" does with its filter, once the main
    // window has a display filter to set.
    void set_apply_filter(std::function<void(const QString&)> apply) { _host.apply_filter = std::move(apply); }
    // The theme changed: every window takes its colours.
    void theme_changed();
    // CLEAR, before the store is emptied: what the windows show is gone.
    void store_cleared();

    // The windows open now.
    QList<QPointer<FollowStreamWindow>> windows;

private:
    FollowHost _host;
};

}  // namespace kestrune
