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
    const qint64 cost = backlog_cost(event);
    qint64 taken_total = 0;
    {
        std::lock_guard lock(mutex_);
        ++events_;
        bytes_ += cost;
        taken_total = taken_total_;
    }
    // The receiver counts an event as taken inside its handler, before its
    // copy is destroyed; the copy of the one before is gone by then.
    while (!kept_.empty() && first_kept_ < taken_total - 1) {
        kept_.pop_front();
        ++first_kept_;
    }
    kept_.push_back(event);
}

void PacketBacklog::taken(const PacketEvent& event) {
    const qint64 cost = backlog_cost(event);
    bool wake_worker = false;
    {
        std::lock_guard lock(mutex_);
        // Never below zero, even for an event counted by no one (a receiver
        // connected to a worker that was not told of this backlog).
        events_ = events_ > 0 ? events_ - 1 : 0;
        bytes_ = bytes_ > cost ? bytes_ - cost : 0;
        ++taken_total_;
        wake_worker = worker_waiting_ && caught_up();
    }
    if (wake_worker) room_.notify_one();
}

void PacketBacklog::let_go() {
    first_kept_ += qint64(kept_.size());
    kept_.clear();
}

bool PacketBacklog::wait_for_room(const std::function<bool()>& give_up) {
    std::unique_lock lock(mutex_);
    if (!full()) return true;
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

qint64 PacketBacklog::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

qint64 PacketBacklog::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

bool PacketBacklog::full() const {
    return events_ >= bound_.max_events || bytes_ >= bound_.max_bytes;
}

bool PacketBacklog::caught_up() const {
    return events_ <= bound_.max_events / 2 && bytes_ <= bound_.max_bytes / 2;
}

}  // namespace kestrune
