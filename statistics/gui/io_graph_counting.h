#pragma once
// The I/O Graph's counting, off the GUI thread: a worker of its own (at idle
// priority, so that it takes no core from the intake or the capture) counts
// the graphs over a copy of the store, which shares the store's blocks, and
// hands over what it has counted every kHandOverEvery and at the end, so
// that the window follows a long count as it goes. Not the tables' worker:
// their count of a long file walks every frame's layers for seconds, and the
// graph would wait behind it.
//
// A graph whose filter changes, or every graph at CLEAR, is dropped and
// made afresh: a count under way stops counting what is dropped within a
// slice, and what it hands over for it is let go unseen. The bins, and every
// copy of them, are counted in the memory bound beside the store and the
// tables' counts: a count that would pass the bound stops short and says so.
#include "records/packet_store.h"
#include "statistics/gui/statistics_memory.h"
#include "statistics/io_graph_bins.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kestrune {

// One graph's count: the worker's bins, and the copy of them it handed over last.
class IoGraphCount {
public:
    IoGraphCount(display_filter::DisplayFilter filter, std::shared_ptr<StatisticsMemory> memory);
    ~IoGraphCount();
    IoGraphCount(const IoGraphCount&) = delete;
    IoGraphCount& operator=(const IoGraphCount&) = delete;

    // What the window shows (GUI thread).
    const IoGraphBins& shown() const { return *_shown; }

private:
    friend class IoGraphCounting;
    std::shared_ptr<StatisticsMemory> _memory;
    IoGraphBins _bins;         // the worker's: touched by one count at a time
    std::size_t _charged = 0;  // _bins's bytes as counted in _memory->graphs
    std::atomic<bool> _dropped{false};
    std::shared_ptr<const IoGraphBins> _shown;
};

class IoGraphCounting final : public QObject {
    Q_OBJECT
public:
    // `limit`: the memory bound, read on the GUI thread as each count starts.
    IoGraphCounting(const PacketStore& store, std::shared_ptr<StatisticsMemory> memory,
                    std::function<std::size_t()> limit, QObject* parent);
    // Stops the count under way and waits for it.
    ~IoGraphCounting() override;

    static constexpr auto kHandOverEvery = std::chrono::milliseconds(50);

    // A graph of the frames `filter` matches, none counted yet.
    std::shared_ptr<IoGraphCount> make(display_filter::DisplayFilter filter);
    // The graph is no longer shown: a count under way stops counting it.
    static void drop(IoGraphCount& graph) { graph._dropped.store(true, std::memory_order_relaxed); }
    // Counts what the store gained for `graphs` on the worker; while a count
    // is under way, once more after it, for the graphs asked for last.
    void count(std::vector<std::shared_ptr<IoGraphCount>> graphs);
    bool busy() const { return _busy; }
    // A count stopped short at the memory bound: none starts until CLEAR or a new graph.
    bool at_memory_limit() const { return _at_bound; }
    // CLEAR: the graphs are made afresh, and the bound is left behind.
    void store_cleared();
    // The copies the window draws of the graphs' bins, beside those here.
    void charge_drawn(std::size_t bytes);
    // Waits until the worker has ended the count under way, whose counts are
    // then still to be handed over on the event loop (tests, benchmarks).
    void wait_for_worker() { _pool.waitForDone(); }

signals:
    // New counts in the graphs' shown().
    void counted();
    void reached_memory_limit();

private:
    using HandedOver =
        std::vector<std::pair<std::shared_ptr<IoGraphCount>, std::shared_ptr<const IoGraphBins>>>;
    void _start(std::vector<std::shared_ptr<IoGraphCount>> graphs);
    // The counting on the worker, for the graphs as made by `generation`.
    void _run(const PacketStore& store, const std::vector<std::shared_ptr<IoGraphCount>>& graphs,
              std::size_t limit, quint64 generation);
    // `at_bound`: the count stopped short at the memory bound, and no graph
    // was made since it began.
    void _handed_over(const HandedOver& counts, bool done, bool at_bound);

    const PacketStore& _store;
    std::shared_ptr<StatisticsMemory> _memory;
    std::function<std::size_t()> _limit;
    std::atomic<bool> _closing{false};
    bool _busy = false;
    bool _at_bound = false;
    bool _again = false;
    quint64 _generation = 0;                           // graphs made and CLEARs so far
    std::vector<std::shared_ptr<IoGraphCount>> _next;  // to count when the count under way ends
    std::size_t _drawn = 0;
    QThreadPool _pool;
};

}  // namespace kestrune
