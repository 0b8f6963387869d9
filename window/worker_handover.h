#pragma once
// The road from a capture worker's thread to the window: the worker puts
// each packet and each message here as it emits it, and the receiver's
// thread takes in all that waits, in the order it was put, through one
// queued call.
//
// One queued signal per packet cost the receiver more than the packet
// itself once a million were held: an event allocated and freed, the event
// queue's mutex taken twice and a wake-up, per packet. Here the worker takes
// a mutex to append to a vector, and posts a call only when the vector was
// empty and no call is on its way; the receiver swaps the whole vector out.
//
// Packets and messages share the one road, so a message (a drop count, a
// failure) never overtakes the packets emitted before it.
//
// The receiver takes in for a few milliseconds at a time and then posts
// itself again, so that input, timers and paints get their turn between two
// rounds even while a fast worker keeps the vector full.
//
// Shared (std::shared_ptr) by the worker's connection and the posted calls:
// what a replaced worker left waiting is still taken in, and its backlog
// still counted down, after the worker itself is gone.
#include "records/packet_records.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace kestrune {

class WorkerHandover : public std::enable_shared_from_this<WorkerHandover> {
public:
    using TakePacket = std::function<void(const PacketEvent&)>;
    using TakeMessage = std::function<void(const QString&)>;

    // `receiver` is the object on whose thread everything is taken in; its
    // end drops the posted calls. It must outlive every thread that puts.
    static std::shared_ptr<WorkerHandover> create(QObject* receiver, TakePacket take_packet,
                                                  TakeMessage take_message,
                                                  std::chrono::microseconds round = std::chrono::milliseconds(4));

    // Any thread.
    void put(const PacketEvent& event);
    void put_message(const QString& message);

    // The receiver's thread: takes in everything waiting, now (before the
    // end of a run is handled, so that the run's last packets and messages
    // come before it).
    void take_all();

    // The receiver's thread: `done` runs after every round and take_all,
    // once what they took in is gone (a backlog's batch is published there).
    void on_round_end(std::function<void()> done);

    // How many items wait, taken out or not yet; for tests.
    std::size_t waiting() const;

private:
    using Item = std::variant<PacketEvent, QString>;

    WorkerHandover(QObject* receiver, TakePacket take_packet, TakeMessage take_message,
                   std::chrono::microseconds round);
    void put_item(Item&& item);
    void post();
    // One round: takes in until the round's time is up, then posts again
    // if anything is left.
    void take_round();
    // Takes in items until `until` answers true; returns false when nothing
    // was left.
    bool take_until(const std::function<bool()>& until);

    QObject* const receiver_;
    const TakePacket take_packet_;
    const TakeMessage take_message_;
    const std::chrono::microseconds round_;
    std::function<void()> round_end_;

    mutable std::mutex mutex_;
    std::vector<Item> incoming_;  // guarded by mutex_
    bool call_posted_ = false;    // guarded by mutex_: a take_round is queued or running

    // The receiver's thread alone: items swapped out and not yet taken in.
    std::vector<Item> taking_;
    std::size_t next_ = 0;
};

}  // namespace kestrune
