#pragma once
// The backlog between the capture worker and the receiver of its `packet`
// signal: how many emitted events, holding how many bytes, are still queued.
// The worker counts each event up as it emits it, the receiver counts it down
// once it has taken it in; when the backlog is full the worker stops reading,
// so that the kernel's ring (and, past it, the kernel's drop counter) takes
// the burst instead of the process's memory.
//
// Shared by the worker and the receiver's connection (std::shared_ptr), so
// that events still queued from an ended, replaced worker count down safely.
#include "records/packet_records.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kestrune {

struct BacklogBound {
    // About two seconds of what the window takes in (at least 15,000 packets
    // a second): a backlog the window clears quickly, and short enough that
    // the window's queue of posted events stays cheap to walk.
    qint64 max_events = 30000;
    // What those events may hold at most. Ordinary traffic costs a few KB an
    // event, so the count governs; offloaded 64 KB segments would make 30,000
    // events about 2 GB, and this cap holds them to about 1,900 (0.1 s).
    qint64 max_bytes = 128ll * 1024 * 1024;
};

// What one queued event holds in memory, as the backlog counts it: the
// frame's bytes, the layer dump's characters and a fixed share for the other
// texts, the event's own copy and the queued signal around it.
qint64 backlog_cost(const PacketEvent& event);

class PacketBacklog {
public:
    explicit PacketBacklog(BacklogBound bound = {});

    // Worker side: one more event is on its way to the receiver. The backlog
    // also keeps a reference to everything the event holds (its frame bytes,
    // layer dump and short texts) until the receiver has taken the event (and
    // dropped its copy), so that the last reference, and with it the free,
    // falls to the worker's thread. Freed on the receiving thread, these
    // blocks took the lock of the worker's heap arena on every packet, and
    // the two threads queued for it: a receiver that did nothing took 40,000
    // events a second instead of 130,000.
    void add(const PacketEvent& event);
    // Worker side, at the end of its run: lets go of the blocks it keeps, so
    // that nothing outlives what the receiver holds.
    void let_go();
    // Worker side: returns at once while the backlog is below its bound.
    // When it is full, blocks until the receiver has worked it down to half
    // the bound (so that the worker resumes with room for a burst), or until
    // `give_up` answers true; `give_up` is asked at least every 50 ms and
    // whenever wake() is called. Returns false when it gave up.
    bool wait_for_room(const std::function<bool()>& give_up);
    // Any thread: makes a waiting wait_for_room ask its `give_up` at once.
    void wake();

    // Receiver side: the event has been taken in.
    void taken(const PacketEvent& event);
    // Receiver side, for a receiver that takes events in batches: the event
    // has been taken in and is counted down at the next publish_taken().
    // Each countdown is a few atomic writes to the line the worker writes
    // for every event it counts up; once a batch, the two threads stop
    // trading it back and forth for every packet.
    void taken_later(const PacketEvent& event);
    void publish_taken();

    const BacklogBound& bound() const { return bound_; }
    qint64 events() const;
    qint64 bytes() const;

private:
    bool full() const;
    bool caught_up() const;

    const BacklogBound bound_;
    // The counts are atomics, so that neither side takes a lock per event;
    // the lock and the condition are only for a worker that waits.
    std::atomic<qint64> events_{0};
    std::atomic<qint64> bytes_{0};
    std::atomic<qint64> taken_total_{0};  // events the receiver has taken, ever
    std::atomic<bool> worker_waiting_{false};
    // The receiver's thread alone: counted by taken_later, not yet published.
    qint64 unpublished_events_ = 0;
    qint64 unpublished_bytes_ = 0;
    std::mutex mutex_;
    std::condition_variable room_;
    bool woken_ = false;  // guarded by mutex_

    // The worker's thread alone: the blocks of the events not yet released
    // (the frame's bytes and a held dump; an event's other parts live in the
    // event itself), oldest first, and the number of the oldest.
    struct KeptBlocks {
        QByteArray raw;
        QString layers_text;
    };
    std::deque<KeptBlocks> kept_;
    qint64 first_kept_ = 0;
};

}  // namespace kestrune
