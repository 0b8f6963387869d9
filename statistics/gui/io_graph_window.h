#pragma once
// The I/O Graph window: several graphs at once, each the frames of a display
// filter with its own colour, switched on and off in the table below the
// graph; the interval (1 ms to 10 min), the unit, a log scale and the time
// axis above it. The counting is IoGraphCounting's, on a worker: this draws
// what it has counted so far whenever it hands more over.
#include "records/packet_store.h"
#include "statistics/gui/io_graph_counting.h"
#include "statistics/gui/statistics_memory.h"
#include "statistics/io_graph_bins.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kestrune {

class IoGraphView;

class IoGraphWindow final : public QWidget {
    Q_OBJECT
public:
    // The bins count in `memory`'s figure for the graphs, and a count stops
    // short where the figures together would pass `limit` (none by default).
    IoGraphWindow(const PacketStore& store, QWidget* parent,
                  std::shared_ptr<StatisticsMemory> memory = std::make_shared<StatisticsMemory>(),
                  std::function<std::size_t()> limit = [] { return ~std::size_t(0); });
    ~IoGraphWindow() override;

    // Counts what the store gained, on the worker; drawn as it comes.
    void refresh();
    // CLEAR emptied the store: every graph starts again.
    void store_cleared();
    void set_dark(bool dark);
    void set_following(bool following);

    // The enabled graphs' bins at the interval shown, as CSV.
    QString csv() const;
    // The interval the graphs are drawn at: the one chosen, or a coarser one
    // when the capture's span would need too many of it.
    std::int64_t shown_interval_us() const;

    // The graphs' table: a row per graph, its name (with the box that
    // switches it on) in column 0, its display filter in 1, its colour in 2.
    enum Column { kNameColumn, kFilterColumn, kColourColumn };
    void add_graph(const QString& name, const QString& filter, bool enabled);
    IoGraphCounting& counting() { return *_counting; }

    IoGraphView* view = nullptr;
    QTableWidget* graphs = nullptr;
    QComboBox* interval = nullptr;
    QComboBox* unit = nullptr;
    QCheckBox* log_scale = nullptr;
    QCheckBox* relative_time = nullptr;
    // A bad filter's error, or that the interval was coarsened; empty when neither.
    QLabel* message = nullptr;
    QPushButton* save_csv = nullptr;
    QPushButton* save_png = nullptr;
    QPushButton* save_svg = nullptr;

signals:
    // The graphs could not count on within the memory bound.
    void at_memory_limit();

private:
    struct Graph {
        QString error;                        // the filter's, when it does not compile
        std::shared_ptr<IoGraphCount> count;  // none while the filter does not compile
        // The graph's bins as handed over last, or none.
        const IoGraphBins* shown() const { return count ? &count->shown() : nullptr; }
    };
    // Row `row` of the table changed: its filter is compiled again, and
    // counted afresh when it compiles.
    void _graph_changed(int row);
    // The graph's count under way, if any, goes on without it.
    void _drop(Graph& graph);
    bool _enabled(int row) const;
    QColor _colour(int row) const;
    // The drawn series and the message, from the counts.
    void _show();

    IoGraphCounting* _counting;
    std::vector<Graph> _graphs;  // a row of the table each
    bool _filling = false;  // the table is being filled: its edits are not the user's
};

}  // namespace kestrune
