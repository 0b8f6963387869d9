#pragma once
// Brings the views up to the packets the window holds. The store takes in
// every packet at once; the views (table, list, log, PACKETS card, packets
// tab title, the list's scroll) follow once per display tick, all together,
// and end up exactly as packet-by-packet processing would leave them.
// Whatever reads a view or acts on one calls flush() first; it does nothing
// when no packet is owed.
//
// The views' models read the store themselves, through the displayed rows
// (all of them, or a display filter's matches): the feeder only tells them
// how many of those they show now.
#include "records/displayed_rows.h"

#include <QElapsedTimer>
#include <QObject>
#include <QtGlobal>

#include <functional>

class QLabel;
class QTabWidget;
class QTimer;

namespace kestrune {

class DetailedLogView;
class MonitorWindowTestAccess;
class PacketListView;
class PacketRowList;
class PacketTableView;

class ViewFeeder : public QObject {
    Q_OBJECT
public:
    // The views it feeds, every one of them there for the feeder's life.
    struct Views {
        PacketTableView* table;
        PacketListView* list;
        DetailedLogView* log;
        QLabel* packets_card;
        QTabWidget* tabs;
        int packets_tab;  // the list's tab, titled with the count
    };
    // `rows` is what the views show, `displayed` which of them; `taken_in`
    // counts the packets taken in (the PACKETS card); `after_flush` runs
    // after new packets are shown.
    ViewFeeder(const Views& views, const PacketRowList& rows, const DisplayedRows& displayed,
               std::function<qint64()> taken_in, std::function<void()> after_flush, QObject* parent);
    // Runs for the rows `from` to `to` - 1 of the store before the views show
    // them: the display filter adds its matches among them to the displayed rows.
    void before_showing(std::function<void(qsizetype from, qsizetype to)> pick_shown);

    // How long a packet may wait before the views show it. Long enough that
    // the layout and paint each tick costs are shared by hundreds of packets
    // on a busy link, short enough to look live (25 updates a second) and to
    // stay under the 50 ms a display may lag even when the timer fires late.
    static constexpr int kViewTickMs = 40;
    // How long the views must have had no new packet before a hidden list
    // is laid out: never while packets stream in, soon after they stop.
    static constexpr int kQuietLayoutMs = 250;

    // A packet went into the store: the views show it by the next tick.
    void packet_taken();
    // Shows every packet owed now.
    void flush();
    // CLEAR: the views show nothing (before the store empties) ...
    void show_none();
    // ... and then follow the emptied store from its start.
    void restart();
    // The views show nothing from here on: the store goes before they do.
    void shut();
    void update_packets_tab_title();
    // The displayed rows changed wholesale (a new display filter): the views
    // show them afresh, nothing picked, the log at its end.
    void show_afresh();
    // Rows of the store the views took in so far.
    qsizetype shown() const { return _shown; }

private:
    friend class MonitorWindowTestAccess;
    void _on_tick();
    // The list is brought to its bottom once per tick, and not at all while
    // its tab is hidden (then when its tab comes to the front): a scroll
    // makes a hidden list lay out every item it holds.
    void _pay_list_scroll();
    // The hidden list is laid out once the views have been quiet a while,
    // so that the pick or tab switch that shows it answers at once.
    void _lay_out_hidden_list_later();

    Views _views;
    const PacketRowList& _rows;
    std::function<qint64()> _taken_in;
    std::function<void()> _after_flush;
    std::function<void(qsizetype, qsizetype)> _pick_shown;
    const DisplayedRows& _displayed;
    bool _list_scroll_owed = false;
    // Set while the display tick flushes: the list may let new rows wait
    // while laying it out is costly; any other flush shows them all.
    bool _list_may_wait = false;
    // Rows of the store that the views already show; the rest are owed.
    qsizetype _shown = 0;
    QTimer* _tick = nullptr;
    QTimer* _hidden_list_layout = nullptr;
    QElapsedTimer _last_flush;  // since the views last showed new packets
};

}  // namespace kestrune
