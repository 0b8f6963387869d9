#pragma once
// The Statistics menu's four windows (Protocol Hierarchy, Conversations,
// Endpoints, I/O Graph) and what feeds them. The statistics are counted from
// the window's store while at least one of them is open, on a worker of
// their own from a copy of the store (which costs a pointer per block), so
// that the intake never waits: once a second, and when a file has been read
// or a window opens at once and on until all are counted. The worker hands
// its counts over; the windows are views over the ones handed over last.
// The I/O Graph's filters are counted on a worker of the graph's own
// (io_graph_counting), within the same memory bound.
#include "insight/traffic_insight.h"
#include "records/packet_store.h"
#include "statistics/gui/statistics_memory.h"
#include "statistics/traffic_statistics.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class QMenu;
class QTabWidget;
class QTableView;
class QTimer;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace kestrune {

class ConversationModel;
class ConversationOwners;
class EndpointModel;
class IoGraphView;
class IoGraphWindow;
class StatisticsTableModel;

// What the windows need of the main window, which sits above them and is
// not theirs to include.
struct StatisticsHost {
    // The parent of every window: its style sheet (the theme) reaches them.
    QWidget* window = nullptr;
    // The packets taken in; read on the GUI thread, copied for the worker.
    const PacketStore* store = nullptr;
    std::function<std::size_t()> memory_limit;
    // The statistics could not count on within the memory limit.
    std::function<void()> at_memory_limit;
    std::function<bool()> dark_mode;
    // A capture run is under way (the I/O graph follows its last intervals).
    std::function<bool()> capturing;
    // The packet at that row of the store becomes the views' pick.
    std::function<void(qsizetype)> pick_packet;
    // The entries the main window offers for the packet at that row of the
    // store (Follow Stream), for a row's context menu; none: no such menu.
    std::function<void(QMenu&, qsizetype)> packet_entries;
    std::function<void(const QString&)> log;
    // Names from captured DNS and nDPI's applications, for the Name and
    // Application columns and the Applications tab: the results shown
    // (outliving the windows), whether names are shown, and a call that has
    // them taken now (a window that shows them opened).
    const InsightResults* insight = nullptr;
    std::function<bool()> names_shown;
    std::function<void()> insight_wanted;
};

class StatisticsWindows final : public QObject {
    Q_OBJECT
public:
    explicit StatisticsWindows(StatisticsHost host);

    void show_protocol_hierarchy();
    void show_conversations();
    void show_endpoints();
    void show_io_graph();
    // A file has been read: the open windows show all of it now.
    void refresh_now();
    // CLEAR, before the store is emptied: the statistics start again.
    void store_cleared();
    // New names or applications came, or names were turned on or off.
    void insight_changed();

    // Waits for a count under way.
    ~StatisticsWindows() override;
    static constexpr int kRefreshMs = 1000;

    // What the windows show: the counts the worker handed over last.
    TrafficStatistics statistics;
    // Made when first shown; then kept, hidden when closed.
    QWidget* protocol_window = nullptr;
    QWidget* conversations_window = nullptr;
    QWidget* endpoints_window = nullptr;
    IoGraphWindow* io_graph_window = nullptr;
    QTreeWidget* protocol_tree = nullptr;
    // The Protocol Hierarchy window's Applications tab: nDPI's applications,
    // their conversations, packets and bytes.
    QTreeWidget* application_tree = nullptr;
    QTabWidget* conversation_tabs = nullptr;
    QTableView* address_pairs_view = nullptr;
    QTableView* port_pairs_view = nullptr;
    QTableView* endpoints_view = nullptr;
    ConversationModel* address_pairs_model = nullptr;
    ConversationModel* port_pairs_model = nullptr;
    ConversationModel* ethernet_pairs_model = nullptr;
    EndpointModel* endpoints_model = nullptr;
    QTabWidget* endpoint_tabs = nullptr;
    EndpointModel* ethernet_endpoints_model = nullptr;
    EndpointModel* port_endpoints_model = nullptr;
    IoGraphView* io_graph = nullptr;  // io_graph_window's
    // Which process owns each conversation of a live capture of this host.
    ConversationOwners* owners = nullptr;

    // The graph as drawn now, as a PNG or an SVG file; false when it cannot be written.
    bool save_graph(const QString& path, bool svg);

    // What the statistics hold (the counts shown and the worker's own, the
    // I/O graph's bins, an estimate), which the window's memory bound covers
    // beside the store.
    // Told the store's bytes now, so that the worker counts on only while
    // both fit: a count that would pass the bound stops, and the run stops
    // with the bound's line.
    std::size_t memory_bytes_beside(std::size_t store_bytes);

protected:
    // The main window's style sheet changed: the graph takes the theme.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _any_open() const;
    // Hands the worker a copy of the store to count, unless it is counting.
    void _start_count();
    // The worker's counts for the store as it was at CLEAR number `generation`;
    // `at_bound`: it stopped short, as counting on would pass the memory bound.
    void _counted(std::shared_ptr<TrafficStatistics> handed, quint64 generation, bool at_bound);
    // The counts into every window made so far.
    void _show_counts();
    bool _counting = false;
    bool _catching_up = false;  // count again as soon as the worker is done
    bool _at_bound = false;     // counting stopped at the memory bound: none until CLEAR
    quint64 _generation = 0;    // CLEARs so far
    // The worker's own counts, touched only by its jobs, one at a time.
    struct WorkerCounts {
        TrafficStatistics counts;
        quint64 generation = 0;
        // Counts of an older store (before a CLEAR) are dropped; returns
        // whether there were any to drop.
        bool catch_up(quint64 now) {
            if (generation == now) return false;
            counts.clear();
            generation = now;
            return true;
        }
    };
    std::shared_ptr<WorkerCounts> _back = std::make_shared<WorkerCounts>();
    // The bytes each side holds, as the others must know them.
    std::shared_ptr<StatisticsMemory> _memory = std::make_shared<StatisticsMemory>();
    QThreadPool _pool;
    void _show(QWidget* shown);
    QWidget* _new_window(const QString& title);
    QTableView* _new_table(StatisticsTableModel* model, QWidget* parent);
    // The entry's first packet becomes the pick of the table and the list.
    void _pick(const StatisticsTableModel* model, int row);
    // A row's context menu: the main window's entries for its first packet.
    void _offer_packet_entries(QTableView* view, const StatisticsTableModel* model);
    void _export_csv(QWidget* parent, const QString& name, const QString& text);
    void _export_graph(bool svg);
    // A row with one button at its right, below the window's content.
    QWidget* _export_bar(QWidget* parent, QVBoxLayout* layout, const QString& text);
    void _fill_protocol_tree();
    void _fill_application_tree();
    // The tables made so far show the Name and Application columns.
    void _follow_insight();
    // The I/O graph counts what the store gained, in the theme and mode of now.
    void _refresh_io_graph();

    StatisticsHost _host;
    QTimer* _timer;
};

}  // namespace kestrune
