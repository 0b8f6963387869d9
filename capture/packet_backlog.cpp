#include "capture/packet_backlog.h"

#include <chrono>

namespace kestrune {
namespace {

// The event record with its allocations and the queued-signal event that
// carries the copy: on the high side since the record holds numbers, not
// the ten short texts it held once, so that the bound stays where it was.
constexpr qint64 kFixedEventCost = 1024;

constexpr auto kGiveUpPoll = std::chrono::milliseconds(50);

}  // namespace

qint64 backlog_cost(const PacketEvent& event) {
    return kFixedEventCost + event.raw.size() +
           qint64(sizeof(QChar)) * event.layers_text.size();
}

PacketBacklog::PacketBacklog(BacklogBound bound) : bound_(bound) {}

void PacketBacklog::add(const PacketEvent& event) {
    events_.fetch_add(1);
    bytes_.fetch_add(backlog_cost(event));
    keep(event);
}

void PacketBacklog::reserve(qint64 frame_bytes) {
    events_.fetch_add(1);
    bytes_.fetch_add(kFixedEventCost + frame_bytes);
}

void PacketBacklog::add_reserved(const PacketEvent& event, qint64 frame_bytes) {
    // A dump held as text is the one part of the cost not known in advance.
    bytes_.fetch_add(backlog_cost(event) - kFixedEventCost - frame_bytes);
    keep(event);
}

void PacketBacklog::release(qint64 frame_bytes) { count_down(1, kFixedEventCost + frame_bytes); }

void PacketBacklog::keep(const PacketEvent& event) {
    const qint64 taken_total = taken_total_.load();
    // The receiver counts an event as taken inside its handler, before its
    // copy is destroyed; the copy of the one before is gone by then.
    while (!kept_.empty() && first_kept_ < taken_total - 1) {
        kept_.pop_front();
        ++first_kept_;
    }
    kept_.push_back(event);
}

namespace {

// Never below zero, even for an event counted by no one (a receiver
// connected to a worker that was not told of this backlog).
void count_down_to_zero(std::atomic<qint64>& count, qint64 by) {
    qint64 now = count.load();
    while (!count.compare_exchange_weak(now, now > by ? now - by : 0)) {
    }
}

}  // namespace

void PacketBacklog::taken(const PacketEvent& event) {
    taken_total_.fetch_add(1);
    count_down(1, backlog_cost(event));
}

void PacketBacklog::count_down(qint64 events, qint64 bytes) {
    count_down_to_zero(events_, events);
    count_down_to_zero(bytes_, bytes);
    // Both sides' stores and loads are sequentially consistent: either the
    // worker sees the room when it looks, or this sees it waiting.
    if (!worker_waiting_.load() || !caught_up()) return;
    {
        // Taken so that the wake-up cannot fall between the worker's look
        // and its wait.
        std::lock_guard lock(mutex_);
    }
    room_.notify_one();
}

void PacketBacklog::let_go() {
    first_kept_ += qint64(kept_.size());
    kept_.clear();
}

bool PacketBacklog::wait_for_room(const std::function<bool()>& give_up) {
    if (!full()) return true;
    std::unique_lock lock(mutex_);
    worker_waiting_ = true;
    bool room = false;
    for (;;) {
        if (caught_up()) {
            room = true;
            break;
        }
        woken_ = false;
        lock.unlock();
        const bool stop = give_up();
        lock.lock();
        if (stop) break;
        room_.wait_for(lock, kGiveUpPoll, [&] { return caught_up() || woken_; });
    }
    worker_waiting_ = false;
    return room;
}

void PacketBacklog::wake() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    room_.notify_all();
}

qint64 PacketBacklog::events() const { return events_.load(); }

qint64 PacketBacklog::bytes() const { return bytes_.load(); }

bool PacketBacklog::full() const {
    return events_.load() >= bound_.max_events || bytes_.load() >= bound_.max_bytes;
}

bool PacketBacklog::caught_up() const {
    return events_.load() <= bound_.max_events / 2 && bytes_.load() <= bound_.max_bytes / 2;
}

}  // namespace kestrune
