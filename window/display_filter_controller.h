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

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QStatusBar;
class QTimer;
class QWidget;

namespace kestrune {

class DisplayFilterBar;
class DisplayFilterRun;
class MonitorWindowTestAccess;
struct PacketStore;

class DisplayFilterController final : public QObject {
    Q_OBJECT
public:
    // What it works on of the window, every part there for its life.
    struct Window {
        QWidget* window;  // Ctrl+/ acts in it
        DisplayFilterBar* bar;
        QStatusBar* status_bar;  // its count and progress go at the right-hand end
        const PacketStore& store;
        DisplayedRows& rows;  // the one record of what the views show, written here alone
        // The window's command, which brings the views up to the store first.
        std::function<bool(const QString& expression)> apply;
        // The row of the views picked now; -1 when none.
        std::function<int()> picked_row;
        // The rows changed wholesale: the views show them afresh, with that
        // row of theirs picked (-1: none, the viewer emptied).
        std::function<void(int pick)> show_afresh;
    };
    DisplayFilterController(const Window& window, QObject* parent);
    ~DisplayFilterController() override;

    // Compiles `expression`: false when it does not compile (the bar says
    // why, nothing changes); else it is applied (empty: every packet shows).
    bool apply(const QString& expression);
    // A filter is being asked of the held packets; the views show the one before.
    bool running() const { return _run != nullptr; }
    // What it holds beside the store: the held packets' stream numbers, once
    // a filter has named tcp.stream or udp.stream.
    std::size_t memory_bytes() const { return _streams.memory_bytes(); }
    // The filter the views show.
    const display_filter::DisplayFilter& applied() const { return _applied; }

    // The views take rows `from` to `to` - 1 of the store in: the filter the
    // views show decides which of them show (ViewFeeder::before_showing).
    void rows_taken_in(qsizetype from, qsizetype to);
    // CLEAR emptied the store: a running filter ends, with nothing to show.
    void store_cleared();
    // The status bar's "Displayed: N of M", when a filter is applied.
    void show_count();

signals:
    // The views show the answer of the latest filter applied.
    void applied_changed();

private:
    friend class MonitorWindowTestAccess;
    void _start_run(display_filter::DisplayFilter filter, std::size_t from, display_filter::StoreRows before);
    void _run_finished();
    // The views show these rows of `filter` from now on.
    void _show(display_filter::DisplayFilter filter, display_filter::StoreRows rows);
    void _show_progress();
    // The held rows' stream numbers, brought up to the store, when `filter`
    // reads tcp.stream or udp.stream; none when it does not.
    const streams::StoreStreams* _numbered_streams(const display_filter::DisplayFilter& filter);

    Window _window;
    DisplayedRows& _rows;
    display_filter::DisplayFilter _applied;
    std::unique_ptr<DisplayFilterRun> _run;
    // Rows the views took in so far: the rows a run's answer must cover.
    qsizetype _taken_in = 0;
    // Numbered once, when a filter first reads them, and on as rows come.
    streams::StoreStreams _streams;
    DisplayFilterBar* _bar;
    QLabel* _count_label;
    QProgressBar* _progress;
    QTimer* _progress_tick;
};

}  // namespace kestrune
