#pragma once
// What the statistics hold beside the window's store, part by part, where
// each of their workers reads the others' figures: the window's memory bound
// covers them all, and a worker counts on only while everything fits.
#include <atomic>
#include <cstddef>

namespace kestrune {

struct StatisticsMemory {
    std::atomic<std::size_t> store{0};     // the window's store, told at each packet
    std::atomic<std::size_t> shown{0};     // the tables' counts shown, set on the GUI thread
    std::atomic<std::size_t> counting{0};  // the tables' worker's counts, set as it counts
    // The I/O graph's bins wherever they are: on its worker, on their way to
    // its window, shown and drawn there.
    std::atomic<std::size_t> graphs{0};

    std::size_t beside_store() const {
        return shown.load(std::memory_order_relaxed) + counting.load(std::memory_order_relaxed) +
               graphs.load(std::memory_order_relaxed);
    }
    std::size_t with_store() const { return store.load(std::memory_order_relaxed) + beside_store(); }
};

}  // namespace kestrune
