#pragma once
// Who talks to whom: the packets and bytes of every address pair, of every
// TCP and UDP endpoint pair, and of every address, counted from the rows of
// the store one after another.
//
// A conversation's address A is the source of its first packet, as a reader
// of the capture would name the two ends. Entries keep the order in which
// they were first seen and never move, so that a view may hold their indices.
#include "records/packet_records.h"
#include "records/packet_store.h"
#include "statistics/frame_conversations.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace kestrune {

struct TrafficTotals {
    qint64 packets = 0;
    qint64 bytes = 0;
};

struct Conversation {
    QString transport;  // "TCP" or "UDP" for an endpoint pair; empty for an address pair
    QString address_a, address_b;
    QString port_a, port_b;  // empty for an address pair
    TrafficTotals a_to_b, b_to_a;
    std::int64_t first_ms = 0;  // on the capture clock (statistics/traffic_clock.h)
    std::int64_t last_ms = 0;
    // From the capture's first packet, as tshark's and the Wireshark GUI's
    // "Rel Start".
    std::int64_t relative_start_ms = 0;
    qsizetype first_packet = 0;  // index in the store

    TrafficTotals total() const { return {a_to_b.packets + b_to_a.packets, a_to_b.bytes + b_to_a.bytes}; }
    std::int64_t duration_ms() const { return last_ms - first_ms; }
};

struct Endpoint {
    QString address;
    QString transport, port;  // "TCP" or "UDP" and its port for a TCP or UDP endpoint; empty otherwise
    TrafficTotals sent, received;
    std::int64_t first_ms = 0;
    std::int64_t last_ms = 0;
    qsizetype first_packet = 0;

    // A packet to itself counts once.
    TrafficTotals total() const { return _total; }
    TrafficTotals _total;
};

// The tally's lists grow by blocks and a copy shares the blocks (see
// BlockArray): the counts handed to the windows once a second cost a pointer
// per block, and a block is copied only when counting changes it afterwards.
// Growing never holds a list twice, as a vector's reallocation would.
using ConversationList = BlockArray<Conversation, 1024>;
using EndpointList = BlockArray<Endpoint, 1024>;

// Bytes per second over a span; the bytes themselves for a span of no length.
double bytes_per_second(qint64 bytes, std::int64_t duration_ms);

// The fields of a row that the tally reads, by reference: a row of the store
// is counted without copying its texts (see StoredRowTexts).
struct TallyRow {
    const QString& protocol;
    const QString& src_ip;
    const QString& dst_ip;
    const QString& src_port;
    const QString& dst_port;
    qint64 length;
    TallyRow(const PacketRow& row)  // NOLINT: a row reads as its fields
        : protocol(row.protocol), src_ip(row.src_ip), dst_ip(row.dst_ip), src_port(row.src_port),
          dst_port(row.dst_port), length(row.length) {}
    explicit TallyRow(const StoredRowTexts& row)
        : protocol(*row.protocol), src_ip(*row.src_ip), dst_ip(*row.dst_ip), src_port(*row.src_port),
          dst_port(*row.dst_port), length(row.length) {}
};

// Whether the row's addresses are IP addresses (not ARP's, not "N/A").
bool row_has_ip(const TallyRow& row);
// Whether the row is TCP or UDP with both ports.
bool row_has_ports(const TallyRow& row);

class ConversationTally {
public:
    // Every packet's time, counted or not: the first is the capture's start,
    // which each conversation's relative start is measured from.
    void note_time(std::int64_t time_ms) {
        if (!_started) _start_ms = time_ms, _started = true;
    }
    // Counts the row at `index` of the store, seen at `time_ms`, by its
    // texts: for a frame the store holds no bytes of.
    void add(const TallyRow& row, qsizetype index, std::int64_t time_ms);
    // Counts a frame of `length` bytes by its layers (frame_conversations.h):
    // each IP layer's pair and each TCP and UDP layer's, each with its own
    // addresses; each IP layer's addresses as endpoints.
    void add(const FrameConversations& frame, qint64 length, qsizetype index, std::int64_t time_ms);
    void clear();
    // The lists alone, for showing: without the index by which add() finds
    // an entry (most of the tally's size), so that it cannot count further.
    ConversationTally lists_only() const;
    // An estimate of the memory the tally holds beyond the texts, which it
    // shares with the store the rows came from.
    std::size_t memory_bytes() const;

    const ConversationList& address_pairs() const { return _address_pairs; }
    const ConversationList& port_pairs() const { return _port_pairs; }
    const EndpointList& endpoints() const { return _ip_endpoints.list; }
    // Counted from frames only (a row carries no hardware pair of each layer).
    const ConversationList& ethernet_pairs() const { return _ethernet_pairs; }
    const EndpointList& ethernet_endpoints() const { return _ethernet_endpoints.list; }
    // TCP and UDP endpoints: an address and a port.
    const EndpointList& port_endpoints() const { return _port_endpoints.list; }

private:
    // A pair's key: views of the tally's own texts (own()), whose
    // characters never move. A lookup views the row's texts instead, so it
    // copies no text and changes no count.
    struct PairKey {
        QStringView transport, low_address, low_port, high_address, high_port;
        friend bool operator==(const PairKey& a, const PairKey& b) {
            return a.transport == b.transport && a.low_address == b.low_address && a.low_port == b.low_port &&
                   a.high_address == b.high_address && a.high_port == b.high_port;
        }
        friend size_t qHash(const PairKey& key, size_t seed) {
            return qHashMulti(seed, key.transport, key.low_address, key.low_port, key.high_address,
                              key.high_port);
        }
    };
    using PairIds = QHash<PairKey, qsizetype>;
    void count(ConversationList& list, PairIds& ids, QStringView src, QStringView dst, qint64 length,
               const QString& transport, QStringView src_port, QStringView dst_port, qsizetype index,
               std::int64_t time_ms);
    // An endpoint's key, as PairKey: its address, and for a TCP or UDP
    // endpoint its transport and port.
    struct EndpointKey {
        QStringView transport, address, port;
        friend bool operator==(const EndpointKey& a, const EndpointKey& b) {
            return a.transport == b.transport && a.address == b.address && a.port == b.port;
        }
        friend size_t qHash(const EndpointKey& key, size_t seed) {
            return qHashMulti(seed, key.transport, key.address, key.port);
        }
    };
    struct EndpointTable {
        EndpointList list;
        QHash<EndpointKey, qsizetype> ids;
    };
    void count_endpoints(EndpointTable& table, QStringView src, QStringView dst, qint64 length, qsizetype index,
                         std::int64_t time_ms, const FramePortPair* ports = nullptr);
    void count_endpoint(EndpointTable& table, const EndpointKey& key, bool sent, bool received, qint64 bytes,
                        qsizetype index, std::int64_t time_ms);
    // The tally's own copy of a text of the store: the entries' texts are
    // copied with the lists' blocks on the counting thread, and a text
    // shared with the store would have its count written there and on the
    // GUI thread at once. Each distinct text is copied once, and its
    // characters stay where they are while the tally lives (the keys view them).
    QString own(QStringView text);

    ConversationList _address_pairs, _port_pairs, _ethernet_pairs;
    PairIds _address_ids, _port_ids, _ethernet_ids;
    EndpointTable _ip_endpoints, _ethernet_endpoints, _port_endpoints;
    QHash<QStringView, QString> _texts;  // each text by a view of itself
    std::size_t _text_bytes = 0;
    std::int64_t _start_ms = 0;
    bool _started = false;
};

}  // namespace kestrune
