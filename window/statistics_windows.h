#pragma once
// The Statistics menu's four windows (Protocol Hierarchy, Conversations,
// Endpoints, I/O Graph) and what feeds them. The statistics are counted from
// the window's store while at least one of them is open: once a second, for
// a bounded time, so that the intake never waits; when a file has been read
// or a window opens, at once and on to the end, in slices with the window's
// events between them. Each window is a view over them.
#include "statistics/traffic_statistics.h"

#include <QObject>

#include <chrono>

class QTabWidget;
class QTableView;
class QTimer;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace kestrune {

class ConversationModel;
class EndpointModel;
class IoGraphView;
class MonitorWindow;
class StatisticsTableModel;

class StatisticsWindows final : public QObject {
    Q_OBJECT
public:
    explicit StatisticsWindows(MonitorWindow& window);

    void show_protocol_hierarchy();
    void show_conversations();
    void show_endpoints();
    void show_io_graph();
    // A file has been read: the open windows show all of it now.
    void refresh_now();
    // CLEAR, before the store is emptied: the statistics start again.
    void store_cleared();

    static constexpr int kRefreshMs = 1000;
    // What one refresh may spend counting, so that a busy link's intake
    // loses at most this share of each second.
    static constexpr std::chrono::milliseconds kCountBudget{20};
    // One slice of catching up: short enough that the window never seems to stall.
    static constexpr std::chrono::milliseconds kCatchUpSlice{50};

    TrafficStatistics statistics;
    // Made when first shown; then kept, hidden when closed.
    QWidget* protocol_window = nullptr;
    QWidget* conversations_window = nullptr;
    QWidget* endpoints_window = nullptr;
    QWidget* io_graph_window = nullptr;
    QTreeWidget* protocol_tree = nullptr;
    QTabWidget* conversation_tabs = nullptr;
    QTableView* address_pairs_view = nullptr;
    QTableView* port_pairs_view = nullptr;
    QTableView* endpoints_view = nullptr;
    ConversationModel* address_pairs_model = nullptr;
    ConversationModel* port_pairs_model = nullptr;
    EndpointModel* endpoints_model = nullptr;
    IoGraphView* io_graph = nullptr;

    // The graph as drawn now, as a PNG or an SVG file; false when it cannot be written.
    bool save_graph(const QString& path, bool svg);

    // Counts what the store gained (within `budget`) and shows it in every open window.
    void _refresh(std::chrono::nanoseconds budget);

private:
    bool _any_open() const;
    // Counts a slice now and schedules the next until all are counted.
    void _catch_up();
    bool _catching_up = false;
    void _show(QWidget* shown);
    QWidget* _new_window(const QString& title);
    QTableView* _new_table(StatisticsTableModel* model, QWidget* parent);
    // The entry's first packet becomes the pick of the table and the list.
    void _pick(const StatisticsTableModel* model, int row);
    void _export_csv(QWidget* parent, const QString& name, const QString& text);
    void _export_graph(bool svg);
    // A row with one button at its right, below the window's content.
    QWidget* _export_bar(QWidget* parent, QVBoxLayout* layout, const QString& text);
    void _fill_protocol_tree();

    MonitorWindow& _window;
    QTimer* _timer;
};

}  // namespace kestrune
