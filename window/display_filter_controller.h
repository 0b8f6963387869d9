#pragma once
// The window's display filter: what the bar applies, which held packets it
// leaves shown (the one record of them, DisplayedRows), and how the table,
// the list and the log come to show them. A filter is compiled at once and
// asked of the held packets off the GUI thread (DisplayFilterRun); until its
// answer comes the views show the filter before it, and new packets are
// asked of the filter the views show. The target address still decides what
// is taken in; the display filter only what is shown.
#include "display_filter/display_filter.h"
#include "display_filter/store_matches.h"
#include "records/displayed_rows.h"

#include <QObject>
#include <QString>

#include <memory>

class QLabel;
class QProgressBar;
class QStatusBar;
class QTimer;

namespace kestrune {

class DisplayFilterBar;
class DisplayFilterRun;
class MonitorWindow;

class DisplayFilterController final : public QObject {
    Q_OBJECT
public:
    explicit DisplayFilterController(MonitorWindow& window);
    ~DisplayFilterController() override;

    const DisplayedRows& rows() const { return _rows; }
    // The bar, made here, for the window to place.
    DisplayFilterBar* bar() const { return _bar; }
    // Its status bar parts, at the right-hand end.
    void add_status_widgets(QStatusBar* status_bar);

    // Compiles `expression`: false when it does not compile (the bar says
    // why, nothing changes); else it is applied (empty: every packet shows).
    bool apply(const QString& expression);
    // A filter is being asked of the held packets; the views show the one before.
    bool running() const { return _run != nullptr; }
    // The filter the views show.
    const display_filter::DisplayFilter& applied() const { return _applied; }

    // The window took rows `from` to `to` - 1 into its views: the filter the
    // views show decides which of them show. Before the views append them.
    void rows_taken_in(qsizetype from, qsizetype to);
    // CLEAR emptied the store: a running filter ends, with nothing to show.
    void store_cleared();
    // The status bar's "Displayed: N of M", when a filter is applied.
    void show_count();

signals:
    // The views show the answer of the latest filter applied.
    void applied_changed();

private:
    void _start_run(display_filter::DisplayFilter filter, std::size_t from, display_filter::StoreRows before);
    void _run_finished();
    // The views show these rows of `filter` from now on.
    void _show(display_filter::DisplayFilter filter, display_filter::StoreRows rows);
    void _show_progress();

    MonitorWindow& _window;
    DisplayedRows _rows;
    display_filter::DisplayFilter _applied;
    std::unique_ptr<DisplayFilterRun> _run;
    // Rows the views took in so far: the rows a run's answer must cover.
    qsizetype _taken_in = 0;
    DisplayFilterBar* _bar;
    QLabel* _count_label = nullptr;
    QProgressBar* _progress = nullptr;
    QTimer* _progress_tick;
};

}  // namespace kestrune
