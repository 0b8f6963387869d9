#include "window/worker_handover.h"

#include <QMetaObject>

namespace kestrune {

std::shared_ptr<WorkerHandover> WorkerHandover::create(QObject* receiver, TakePacket take_packet,
                                                       TakeMessage take_message, std::chrono::microseconds round) {
    return std::shared_ptr<WorkerHandover>(
        new WorkerHandover(receiver, std::move(take_packet), std::move(take_message), round));
}

WorkerHandover::WorkerHandover(QObject* receiver, TakePacket take_packet, TakeMessage take_message,
                               std::chrono::microseconds round)
    : receiver_(receiver), take_packet_(std::move(take_packet)), take_message_(std::move(take_message)),
      round_(round) {}

void WorkerHandover::put(const PacketEvent& event) { put_item(Item(std::in_place_index<0>, event)); }

void WorkerHandover::put_message(const QString& message) { put_item(Item(std::in_place_index<1>, message)); }

void WorkerHandover::put_item(Item&& item) {
    bool call_needed = false;
    {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(item));
        call_needed = !call_posted_;
        call_posted_ = true;
    }
    if (call_needed) post();
}

void WorkerHandover::post() {
    QMetaObject::invokeMethod(receiver_, [self = shared_from_this()] { self->take_round(); }, Qt::QueuedConnection);
}

void WorkerHandover::take_round() {
    const auto end = std::chrono::steady_clock::now() + round_;
    // The clock is read every few items only: a packet costs a microsecond
    // or two, the clock a few dozen nanoseconds.
    int since_clock = 0;
    const bool more = take_until([&] {
        if (++since_clock < 16) return false;
        since_clock = 0;
        return std::chrono::steady_clock::now() >= end;
    });
    if (round_end_) round_end_();
    // Left over: another round after what else waits in the receiver's
    // queue. The flag stays raised, so the worker posts nothing meanwhile.
    if (more) post();
}

void WorkerHandover::take_all() {
    take_until([] { return false; });
    if (round_end_) round_end_();
}

void WorkerHandover::on_round_end(std::function<void()> done) { round_end_ = std::move(done); }

bool WorkerHandover::take_until(const std::function<bool()>& until) {
    for (;;) {
        if (next_ == taking_.size()) {
            taking_.clear();
            next_ = 0;
            std::lock_guard lock(mutex_);
            if (incoming_.empty()) {
                // The next put posts a new call.
                call_posted_ = false;
                return false;
            }
            // The emptied vector goes back to the worker with its capacity.
            taking_.swap(incoming_);
        }
        if (until()) return true;
        // Moved out first: what is taken in may run the event loop, and a
        // round nested in it goes on from the next item. The copy is gone
        // before the next item is taken in, as the backlog expects.
        Item item = std::move(taking_[next_++]);
        if (item.index() == 0)
            take_packet_(std::get<0>(item));
        else
            take_message_(std::get<1>(item));
    }
}

std::size_t WorkerHandover::waiting() const {
    std::lock_guard lock(mutex_);
    return incoming_.size() + (taking_.size() - next_);
}

}  // namespace kestrune
