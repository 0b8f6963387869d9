#pragma once
// A display filter asked of a stretch of the held packets off the GUI
// thread. The stretch is cut into one piece per worker, each worker reading
// a copy of the store of its own (a copy shares the store's blocks and costs
// a few pointers per block), so the window goes on taking packets in and
// painting while the workers read. Destroying the run cancels it and waits
// for its workers, which look at the cancel flag every few thousand rows.
#include "display_filter/display_filter.h"
#include "display_filter/store_matches.h"
#include "records/packet_store.h"

#include <QObject>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace kestrune {

class DisplayFilterRun final : public QObject {
    Q_OBJECT
public:
    // Rows `from` to `to` - 1 of `store`; the matches follow `before`, the
    // matches of the rows before `from`. `streams`: the rows' stream
    // numbers, for a filter that reads them (a copy, read by the workers).
    DisplayFilterRun(const PacketStore& store, display_filter::DisplayFilter filter, std::size_t from,
                     std::size_t to, display_filter::StoreRows before, streams::StoreStreams streams = {},
                     QObject* parent = nullptr);
    ~DisplayFilterRun() override;
    DisplayFilterRun(const DisplayFilterRun&) = delete;
    DisplayFilterRun& operator=(const DisplayFilterRun&) = delete;

    const display_filter::DisplayFilter& filter() const { return _filter; }
    // The rows it reads end here: the rows after it are not its matter.
    std::size_t end() const { return _to; }
    // Of the rows it reads, how many it has read, and how many there are.
    std::size_t rows_read() const { return _done.load(std::memory_order_relaxed); }
    std::size_t row_count() const { return _to - _from; }
    // Once `finished` came: the matches of every row before end(), in order.
    display_filter::StoreRows take_matches();

    // How many workers a run of that many rows takes.
    static std::size_t worker_count(std::size_t rows);

signals:
    void finished();

private:
    void _join();

    display_filter::DisplayFilter _filter;
    std::size_t _from;
    std::size_t _to;
    display_filter::StoreRows _before;
    streams::StoreStreams _streams;
    std::vector<display_filter::StoreRows> _pieces;
    std::vector<std::thread> _workers;
    std::atomic<bool> _cancelled{false};
    std::atomic<std::size_t> _done{0};
    std::atomic<std::size_t> _running{0};
};

}  // namespace kestrune
