#pragma once
// What the blocks of a packet store take in memory, counted for as long as
// they live rather than while the store holds them: a copy of the store (an
// export's snapshot, the statistics' worker) shares its blocks, and keeps
// those alive that the store has since let go of (CLEAR, a block moved to
// the spill file), so that a bound on the store must count them until the
// copy lets go too. The store and its copies share one ledger; each block
// is counted once however many of them hold it, on whichever thread the
// last of them lets go.
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace kestrune {

class MemoryLedger {
public:
    // Bytes of the blocks made through this ledger (or a copy of it) that
    // are still alive.
    std::size_t bytes() const { return _bytes ? _bytes->load(std::memory_order_relaxed) : 0; }

    // `count` elements, value-initialised, counted until the block goes.
    template <typename T>
    std::shared_ptr<T[]> make_block(std::size_t count) {
        return counted<T>(new T[count](), count);
    }
    // `count` bytes, left as they are: frame blocks are written before read.
    std::shared_ptr<char[]> make_bytes(std::size_t count) { return counted<char>(new char[count], count); }

private:
    template <typename T>
    std::shared_ptr<T[]> counted(T* elements, std::size_t count) {
        // Made at the first block, so that an empty store (and one moved
        // from) costs nothing and its moves cannot fail.
        if (!_bytes) {
            try {
                _bytes = std::make_shared<std::atomic<std::size_t>>(0);
            } catch (...) {
                delete[] elements;
                throw;
            }
        }
        const std::size_t bytes = count * sizeof(T);
        _bytes->fetch_add(bytes, std::memory_order_relaxed);
        // Should the shared pointer's own allocation fail, it runs the
        // deleter, which takes the bytes back.
        return std::shared_ptr<T[]>(elements, [counter = _bytes, bytes](T* gone) {
            delete[] gone;
            counter->fetch_sub(bytes, std::memory_order_relaxed);
        });
    }

    std::shared_ptr<std::atomic<std::size_t>> _bytes;
};

// The bytes of what only grows until it is cleared (a pool of texts, a map
// of records kept whole) and shares what it holds with the copies made of
// it: each copy keeps counted what was counted when it was made, until it
// goes, while the original counts on. The counts form a chain, a link per
// copy still alive, so that a copy each second for hours costs no more.
class SharedCharge {
public:
    // Bytes counted here and still alive, in this one or its copies.
    std::size_t bytes() const { return _alive ? _alive->load(std::memory_order_relaxed) : 0; }
    void add(std::size_t bytes) {
        if (!_alive) _alive = std::make_shared<std::atomic<std::size_t>>(0);
        // A link a copy shares is never written: the next bytes go to a new one.
        if (!_head || _head.use_count() > 1) {
            auto head = std::make_shared<Link>();
            head->alive = _alive;
            head->before = std::move(_head);
            _head = std::move(head);
        }
        // Links no copy holds any longer are folded into the head.
        while (_head->before && _head->before.use_count() == 1) {
            std::shared_ptr<Link> folded = std::move(_head->before);
            _head->bytes += std::exchange(folded->bytes, 0);
            _head->before = std::move(folded->before);
        }
        _head->bytes += bytes;
        _alive->fetch_add(bytes, std::memory_order_relaxed);
    }
    // Lets go of what was counted here; copies keep theirs.
    void clear() { _head.reset(); }

private:
    struct Link {
        std::shared_ptr<Link> before;
        std::shared_ptr<std::atomic<std::size_t>> alive;
        std::size_t bytes = 0;
        Link() = default;
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        ~Link() { alive->fetch_sub(bytes, std::memory_order_relaxed); }
    };
    std::shared_ptr<Link> _head;
    std::shared_ptr<std::atomic<std::size_t>> _alive;
};

}  // namespace kestrune
