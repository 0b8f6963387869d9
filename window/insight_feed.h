#pragma once
// Feeds the names from captured DNS and nDPI's applications (TrafficInsight)
// from the window's store, on a worker of its own at idle priority, from a
// copy of the store (which costs a pointer per block), while a view shows
// them (names shown, or the Conversations or Protocol Hierarchy window
// open): once a second while the store grows, at once when a capture or
// file ends or such a view opens.
// The intake never waits on it, nothing of it runs per packet on the GUI
// thread, and with no such view it costs nothing. The views read the results
// handed over last (`shown`); `changed` tells them.
//
// View, Show Names from Captured DNS (off at every start): the packet table,
// the packet list and the Conversations and Endpoints windows show the names.
// Off, every view is exactly as it was without it.
#include "insight/traffic_insight.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTextEdit;
class QTimer;

namespace kestrune {

class PacketListModel;
class PacketTableModel;

// What the feed needs of the main window.
struct InsightHost {
    // The packets taken in; read on the GUI thread, copied for the worker.
    const PacketStore* store = nullptr;
    // The views whose address cells show the names.
    PacketTableModel* table = nullptr;
    PacketListModel* list = nullptr;
    // The packet viewer: the held row it shows (-1: none) and its layer dump.
    std::function<int()> shown_row;
    QTextEdit* layers_view = nullptr;
    // A window that shows the results (Conversations, Protocol Hierarchy) is open.
    std::function<bool()> windows_want;
    // A line for the detailed log.
    std::function<void(const QString&)> log;
};

class InsightFeed final : public QObject {
    Q_OBJECT
public:
    // Adds the names toggle to `view_menu`.
    InsightFeed(InsightHost host, QMenu* view_menu, QObject* parent);
    // Waits for a take under way.
    ~InsightFeed() override;

    // A capture run or a file read ended: what is held is taken now, and
    // conversations still being inspected are decided.
    void capture_ended();
    // CLEAR, before the store is emptied.
    void store_cleared();
    // The window reached its memory bound: what the names and applications
    // hold goes (the bound is for the packets, and an export must still
    // find room), and none are taken until CLEAR.
    void memory_limit_reached();

    // What the worker's names and applications hold (an estimate, nDPI's
    // tables included), which the window's memory bound covers beside the
    // store; the results shown share it.
    std::size_t memory_bytes() const { return _memory->load(std::memory_order_relaxed); }

    // A view of the results was opened: they are taken now.
    void refresh_now();

    bool names_shown() const { return _names_shown; }
    void show_names(bool shown);
    // nDPI's application of the conversation of held frame `row`; empty when none.
    QString application_of_frame(qsizetype row) const;
    // The layer dump the packet viewer shows for `row`: with the Frame
    // section's Application line when nDPI named its conversation.
    QString viewer_layers_text(qsizetype row, const QString& layers_text) const;

    // What the views show: the results handed over last.
    InsightResults shown;
    QAction* show_names_action = nullptr;
    static constexpr int kRefreshMs = 1000;

signals:
    // New results, or names turned on or off.
    void changed();

private:
    // Whether a view shows the results: names shown, or the Conversations or
    // Protocol Hierarchy window open.
    bool _wanted() const;
    void _start_take(bool finish);
    void _taken(InsightResults results, quint64 generation);
    void _refresh_viewer();
    void _redraw_names();
    // What the worker holds of an older store goes, at once.
    void _forget_on_worker();

    InsightHost _host;
    QTimer* _timer;
    QThreadPool _pool;
    bool _names_shown = false;
    bool _taking = false;
    bool _at_limit = false;
    bool _told_names_full = false;  // since the last CLEAR
    bool _worker_started = false;
    bool _finish_owed = false;
    quint64 _generation = 0;  // CLEARs so far
    // The worker's own: touched only by its jobs, one at a time.
    struct Worker {
        TrafficInsight insight;
        quint64 generation = 0;
        bool out_of_memory = false;  // no memory was left for them: none taken until CLEAR
        // What was taken of an older store (before a CLEAR) goes.
        void catch_up(quint64 now) {
            if (generation == now) return;
            insight.clear();
            generation = now;
            out_of_memory = false;
        }
    };
    std::shared_ptr<Worker> _worker = std::make_shared<Worker>();
    std::shared_ptr<std::atomic<std::size_t>> _memory = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace kestrune
