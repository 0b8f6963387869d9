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
    const qint64 taken_total = taken_total_.load();
    // The receiver counts an event as taken inside its handler, before its
    // copy is destroyed; the copy of the one before is gone by then.
    while (!kept_.empty() && first_kept_ < taken_total - 1) {
        kept_.pop_front();
        ++first_kept_;
    }
    kept_.push_back({event.raw, event.layers_text});
}

namespace {

// Never below zero, even for an event counted by no one (a receiver
// connected to a worker that was not told of this backlog).
void count_down(std::atomic<qint64>& count, qint64 by) {
    qint64 now = count.load();
    while (!count.compare_exchange_weak(now, now > by ? now - by : 0)) {
    }
}

}  // namespace

void PacketBacklog::taken(const PacketEvent& event) {
    taken_later(event);
    publish_taken();
}

void PacketBacklog::taken_later(const PacketEvent& event) {
    ++unpublished_events_;
    unpublished_bytes_ += backlog_cost(event);
}

void PacketBacklog::publish_taken() {
    if (unpublished_events_ == 0) return;
    count_down(events_, unpublished_events_);
    count_down(bytes_, unpublished_bytes_);
    // A batch is published once its events' copies are gone, later than
    // each was counted in its handler: the worker lets go of their blocks
    // no sooner than before.
    taken_total_.fetch_add(unpublished_events_);
    unpublished_events_ = unpublished_bytes_ = 0;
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
