#pragma once
// The statistics of the capture that the tables show, fed from its store (or
// a copy of it, on another thread): each call counts the packets the store
// gained since the last one, as many as the budget allows. The views of the
// statistics read from here; nothing here reads a view.
#include "records/packet_store.h"
#include "statistics/conversation_tally.h"
#include "statistics/protocol_hierarchy.h"

#include <chrono>
#include <limits>

namespace kestrune {

class TrafficStatistics {
public:
    // Counts packets of `store` from the first not yet counted, and stops
    // when all are counted, `budget` has passed or the counts hold more than
    // `max_bytes` (memory_bytes(); both checked every few hundred packets, so
    // at least that many are counted). A store that holds fewer packets than
    // were counted was cleared: counting starts again. Returns whether
    // anything changed.
    bool take(const PacketStore& store, std::chrono::nanoseconds budget = std::chrono::nanoseconds::max(),
              std::size_t max_bytes = std::numeric_limits<std::size_t>::max());
    void clear();

    // For counting on another thread: a copy of the counts so far.
    TrafficStatistics hand_over();
    // The counts of `handed` (this one's store, counted further by
    // hand_over's caller) in exchange for this one's, which `handed` then
    // holds. Whatever holds references to this one's lists keeps them: only
    // what they hold changes.
    void take_over(TrafficStatistics& handed);

    qsizetype counted() const { return _counted; }
    // An estimate of the memory the counts hold, their texts included.
    std::size_t memory_bytes() const;
    bool caught_up(const PacketStore& store) const { return _counted == store.size(); }

    const ConversationTally& conversations() const { return _conversations; }
    const ProtocolHierarchy& hierarchy() const { return _hierarchy; }

private:
    qsizetype _counted = 0;
    ConversationTally _conversations;
    // Datagrams in pieces, from frame to frame: their transport layer counts
    // in the frame that makes them whole.
    streams::IpFragments _fragments;
    ProtocolHierarchy _hierarchy;
};

}  // namespace kestrune
