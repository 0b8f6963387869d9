#pragma once
// The I/O Graph window: several graphs at once, each the frames of a display
// filter with its own colour, switched on and off in the table below the
// graph; the interval (1 ms to 10 min), the unit, a log scale and the time
// axis above it. The counting is IoGraphBins's: this counts what the store
// gained since the last refresh in slices of a few milliseconds, so that the
// window answers while a long file is counted, and draws what is counted.
#include "records/packet_store.h"
#include "statistics/io_graph_bins.h"

#include <QColor>
#include <QWidget>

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
    IoGraphWindow(const PacketStore& store, QWidget* parent);
    ~IoGraphWindow() override;

    // Counts what the store gained and draws it.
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

private:
    struct Graph {
        QString error;                      // the filter's, when it does not compile
        std::unique_ptr<IoGraphBins> bins;  // none while the filter does not compile
    };
    // Row `row` of the table changed: its filter is compiled again, and
    // counted afresh when it compiles.
    void _graph_changed(int row);
    bool _enabled(int row) const;
    QColor _colour(int row) const;
    // The drawn series and the message, from the counts.
    void _show();

    const PacketStore& _store;
    std::vector<Graph> _graphs;  // a row of the table each
    bool _count_pending = false;
    bool _filling = false;  // the table is being filled: its edits are not the user's
};

}  // namespace kestrune
