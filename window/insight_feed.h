#pragma once
// Feeds the names from captured DNS and nDPI's applications (TrafficInsight)
// from the window's store, on a worker of its own at idle priority, from a
// copy of the store (which costs a pointer per block): once a second while
// the store grows, and at once when a capture or file ends. The intake never
// waits on it, and nothing of it runs per packet on the GUI thread. The views
// read the results handed over last (`shown`); `changed` tells them.
//
// View, Show Names from Captured DNS (off at every start): the packet table,
// the packet list and the Conversations and Endpoints windows show the names.
// Off, every view is exactly as it was without it.
#include "insight/traffic_insight.h"

#include <QObject>
#include <QThreadPool>

#include <memory>

class QAction;
class QMenu;
class QTimer;

namespace kestrune {

class MonitorWindow;

class InsightFeed final : public QObject {
    Q_OBJECT
public:
    // Adds the names toggle to `view_menu`.
    InsightFeed(MonitorWindow& window, QMenu* view_menu);
    // Waits for a take under way.
    ~InsightFeed() override;

    // A capture run or a file read ended: what is held is taken now, and
    // conversations still being inspected are decided.
    void capture_ended();
    // CLEAR, before the store is emptied.
    void store_cleared();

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
    void _start_take(bool finish);
    void _taken(InsightResults results, quint64 generation);
    void _refresh_viewer();

    MonitorWindow& _window;
    QTimer* _timer;
    QThreadPool _pool;
    bool _names_shown = false;
    bool _taking = false;
    bool _finish_owed = false;
    quint64 _generation = 0;  // CLEARs so far
    // The worker's own: touched only by its jobs, one at a time.
    struct Worker {
        TrafficInsight insight;
        quint64 generation = 0;
    };
    std::shared_ptr<Worker> _worker = std::make_shared<Worker>();
};

}  // namespace kestrune
