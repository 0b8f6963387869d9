#include "window/display_filter_run.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>
#include <variant>

namespace kestrune {
namespace {

// A piece smaller than this is not worth a thread of its own.
constexpr std::size_t kRowsPerWorkerAtLeast = 65536;
// The window's intake, the statistics and the desktop keep cores too.
constexpr std::size_t kMostWorkers = 8;

// The same filter compiled anew for one worker: copies of a filter share
// its regular expressions, whose shared count each match takes and gives
// back, and eight workers doing so on one count spend most of their time
// handing its cache line to each other.
display_filter::DisplayFilter filter_of_its_own(const display_filter::DisplayFilter& filter) {
    auto compiled = display_filter::DisplayFilter::compile(filter.text());
    if (auto* own = std::get_if<display_filter::DisplayFilter>(&compiled)) return std::move(*own);
    return filter;
}

}  // namespace

std::size_t DisplayFilterRun::worker_count(std::size_t rows) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t most = std::clamp<std::size_t>(cores - 1, 1, kMostWorkers);
    return std::clamp<std::size_t>(rows / kRowsPerWorkerAtLeast, 1, most);
}

DisplayFilterRun::DisplayFilterRun(const PacketStore& store, display_filter::DisplayFilter filter,
                                   std::size_t from, std::size_t to, display_filter::StoreRows before,
                                   streams::StoreStreams streams, QObject* parent)
    : QObject(parent),
      _filter(std::move(filter)),
      _from(from),
      _to(std::max(from, to)),
      _before(std::move(before)),
      _streams(std::move(streams)) {
    const std::size_t workers = worker_count(_to - _from);
    _pieces.resize(workers);
    _running = workers;
    const std::size_t per_worker = (_to - _from + workers - 1) / workers;
    for (std::size_t w = 0; w < workers; ++w) {
        const std::size_t piece_from = std::min(_to, _from + w * per_worker);
        const std::size_t piece_to = std::min(_to, piece_from + per_worker);
        // Made here, on the thread that owns the store; read only there.
        _workers.emplace_back(
            [this, w, piece_from, piece_to, copy = store.for_reading(), own = filter_of_its_own(_filter)] {
            _pieces[w] = display_filter::match_store_rows(copy, own, piece_from, piece_to, _cancelled, _done,
                                                          own.reads_streams() ? &_streams : nullptr);
            // The last worker to end tells the window; the run waits for
            // every worker before it goes, so it is there to be told.
            if (_running.fetch_sub(1) == 1 && !_cancelled.load())
                QMetaObject::invokeMethod(this, &DisplayFilterRun::finished, Qt::QueuedConnection);
        });
    }
}

DisplayFilterRun::~DisplayFilterRun() {
    _cancelled = true;
    _join();
}

void DisplayFilterRun::_join() {
    for (std::thread& worker : _workers)
        if (worker.joinable()) worker.join();
}

display_filter::StoreRows DisplayFilterRun::take_matches() {
    _join();
    display_filter::StoreRows all = std::move(_before);
    std::size_t total = all.size();
    for (const auto& piece : _pieces) total += piece.size();
    all.reserve(total);
    for (auto& piece : _pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
        display_filter::StoreRows().swap(piece);
    }
    return all;
}

}  // namespace kestrune
