#include "statistics/gui/io_graph_counting.h"

#include <QThread>

namespace kestrune {
namespace {

// What one graph counts before the others get their turn and the worker
// looks whether a graph was dropped.
constexpr auto kSlice = std::chrono::milliseconds(10);
// What else may grow between two looks at the bound (the store, the tables'
// counts), kept free.
constexpr std::size_t kStepBytes = std::size_t(1) << 20;
// A graph's bins are held four times at most: on the worker, on their way
// to the window, shown there (until the next copy arrives) and drawn.
constexpr std::size_t kCopiesOfBins = 4;

// A copy for the window, counted in the bound for as long as it lives, on
// whichever thread lets go of it last.
std::shared_ptr<const IoGraphBins> counted_copy(const IoGraphBins& bins,
                                                const std::shared_ptr<StatisticsMemory>& memory) {
    auto copy = std::make_unique<IoGraphBins>(bins);
    const std::size_t bytes = copy->memory_bytes();
    memory->graphs.fetch_add(bytes, std::memory_order_relaxed);
    return std::shared_ptr<const IoGraphBins>(copy.release(), [memory, bytes](const IoGraphBins* gone) {
        delete gone;
        memory->graphs.fetch_sub(bytes, std::memory_order_relaxed);
    });
}

}  // namespace

IoGraphCount::IoGraphCount(display_filter::DisplayFilter filter, std::shared_ptr<StatisticsMemory> memory)
    : _memory(std::move(memory)), _bins(std::move(filter)), _shown(counted_copy(_bins, _memory)) {}

IoGraphCount::~IoGraphCount() { _memory->graphs.fetch_sub(_charged, std::memory_order_relaxed); }

IoGraphCounting::IoGraphCounting(const PacketStore& store, std::shared_ptr<StatisticsMemory> memory,
                                 std::function<std::size_t()> limit, QObject* parent)
    : QObject(parent), _store(store), _memory(std::move(memory)), _limit(std::move(limit)) {
    _pool.setMaxThreadCount(1);
    _pool.setThreadPriority(QThread::IdlePriority);
}

IoGraphCounting::~IoGraphCounting() {
    _closing.store(true, std::memory_order_relaxed);
    _pool.waitForDone();
    _memory->graphs.fetch_sub(_drawn, std::memory_order_relaxed);
}

std::shared_ptr<IoGraphCount> IoGraphCounting::make(display_filter::DisplayFilter filter) {
    // A graph of its own may fit where the ones before it did not.
    ++_generation;
    _at_bound = false;
    return std::make_shared<IoGraphCount>(std::move(filter), _memory);
}

void IoGraphCounting::store_cleared() {
    ++_generation;
    _at_bound = false;
    _again = false;
    _next.clear();
}

void IoGraphCounting::charge_drawn(std::size_t bytes) {
    _memory->graphs.fetch_add(bytes, std::memory_order_relaxed);
    _memory->graphs.fetch_sub(_drawn, std::memory_order_relaxed);
    _drawn = bytes;
}

void IoGraphCounting::count(std::vector<std::shared_ptr<IoGraphCount>> graphs) {
    if (_at_bound) return;
    if (_busy) {
        _again = true;
        _next = std::move(graphs);
        return;
    }
    _start(std::move(graphs));
}

void IoGraphCounting::_start(std::vector<std::shared_ptr<IoGraphCount>> graphs) {
    std::erase_if(graphs, [this](const std::shared_ptr<IoGraphCount>& graph) {
        return graph->_dropped.load(std::memory_order_relaxed) || graph->shown().counted() == _store.size();
    });
    if (graphs.empty()) return;
    _busy = true;
    // A copy of the store costs a pointer per block and may be read on the
    // worker while the window goes on appending to its own.
    _pool.start([this, store = _store.for_reading(), graphs = std::move(graphs), limit = _limit(),
                 generation = _generation] { _run(store, graphs, limit, generation); });
}

void IoGraphCounting::_run(const PacketStore& store, const std::vector<std::shared_ptr<IoGraphCount>>& graphs,
                           std::size_t limit, quint64 generation) {
    std::vector<qsizetype> handed(graphs.size());
    for (std::size_t g = 0; g < graphs.size(); ++g) handed[g] = graphs[g]->_bins.counted();
    bool at_bound = false;
    const auto hand_over = [&](bool done) {
        HandedOver counts;
        for (std::size_t g = 0; g < graphs.size(); ++g) {
            IoGraphCount& graph = *graphs[g];
            if (graph._dropped.load(std::memory_order_relaxed) || graph._bins.counted() == handed[g])
                continue;
            handed[g] = graph._bins.counted();
            counts.emplace_back(graphs[g], counted_copy(graph._bins, _memory));
        }
        auto deliver = [this, counts = std::move(counts), done, at_bound, generation] {
            _handed_over(counts, done, at_bound && generation == _generation);
        };
        QMetaObject::invokeMethod(this, std::move(deliver), Qt::QueuedConnection);
    };
    auto next_hand_over = std::chrono::steady_clock::now() + kHandOverEvery;
    for (bool more = true; more && !_closing.load(std::memory_order_relaxed);) {
        more = false;
        for (const std::shared_ptr<IoGraphCount>& graph : graphs) {
            if (graph->_dropped.load(std::memory_order_relaxed) || graph->_bins.caught_up(store)) continue;
            const std::size_t used = _memory->with_store();
            const std::size_t room = limit > used + kStepBytes ? limit - used - kStepBytes : 0;
            const IoGraphBins::Stop stop = graph->_bins.take(
                store, kSlice, graph->_bins.memory_bytes() + room / kCopiesOfBins);
            _memory->graphs.fetch_add(graph->_bins.memory_bytes(), std::memory_order_relaxed);
            _memory->graphs.fetch_sub(graph->_charged, std::memory_order_relaxed);
            graph->_charged = graph->_bins.memory_bytes();
            if (stop == IoGraphBins::Stop::AtCeiling) {
                at_bound = true;
                break;
            }
            more = more || stop == IoGraphBins::Stop::OutOfTime;
        }
        if (at_bound) break;
        if (more && std::chrono::steady_clock::now() >= next_hand_over) {
            hand_over(false);
            next_hand_over = std::chrono::steady_clock::now() + kHandOverEvery;
        }
    }
    hand_over(true);
}

void IoGraphCounting::_handed_over(const HandedOver& counts, bool done, bool at_bound) {
    for (const auto& [graph, copy] : counts)
        if (!graph->_dropped.load(std::memory_order_relaxed)) graph->_shown = copy;
    if (done) {
        _busy = false;
        _at_bound = _at_bound || at_bound;
    }
    emit counted();
    if (done && at_bound) emit reached_memory_limit();
    if (done && _again) {
        _again = false;
        count(std::move(_next));
    }
}

}  // namespace kestrune
