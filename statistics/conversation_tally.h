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
    std::int64_t first_ms = 0;  // on the local wall clock (local_epoch_ms)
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

// Whether the row's addresses are IP addresses (not ARP's, not "N/A").
bool row_has_ip(const PacketRow& row);
// Whether the row is TCP or UDP with both ports.
bool row_has_ports(const PacketRow& row);

class ConversationTally {
public:
    // Every packet's time, counted or not: the first is the capture's start,
    // which each conversation's relative start is measured from.
    void note_time(std::int64_t time_ms) {
        if (!_started) _start_ms = time_ms, _started = true;
    }
    // Counts the row at `index` of the store, seen at `time_ms`, by its
    // fields: for a frame the store holds no bytes of.
    void add(const PacketRow& row, qsizetype index, std::int64_t time_ms);
    // Counts a frame of `length` bytes by its layers (frame_conversations.h):
    // each Ethernet and IP layer's pair and each TCP and UDP layer's, each
    // with its own addresses, and their ends as endpoints.
    void add(const FrameConversations& frame, qint64 length, qsizetype index, std::int64_t time_ms);
    void clear();
    // The lists alone, for showing: without the index by which add() finds
    // an entry (most of the tally's size), so that it cannot count further.
    ConversationTally lists_only() const;
    // An estimate of the memory the tally holds, the texts it shows included.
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
    // A pair's key: its two ends in an order of their own, so that both
    // directions find one entry.
    struct PairKey {
        PacketProtocol transport;  // Unknown for an address pair
        NetAddress low_address, high_address;
        quint16 low_port = 0, high_port = 0;
        friend bool operator==(const PairKey&, const PairKey&) = default;
        friend size_t qHash(const PairKey& key, size_t seed) {
            return qHashMulti(seed, quint8(key.transport), key.low_address, key.high_address, key.low_port,
                              key.high_port);
        }
    };
    // An entry, and whether its address A is the key's low end.
    struct PairEntry {
        qsizetype index;
        bool a_is_low;
    };
    using PairIds = QHash<PairKey, PairEntry>;
    // An endpoint's key: its address, and for a TCP or UDP endpoint its
    // transport and port (Unknown and 0 otherwise).
    struct EndpointKey {
        PacketProtocol transport = PacketProtocol::Unknown;
        NetAddress address;
        quint16 port = 0;
        friend bool operator==(const EndpointKey&, const EndpointKey&) = default;
        friend size_t qHash(const EndpointKey& key, size_t seed) {
            return qHashMulti(seed, quint8(key.transport), key.address, key.port);
        }
    };
    struct EndpointTable {
        EndpointList list;
        QHash<EndpointKey, qsizetype> ids;
    };
    void count(ConversationList& list, PairIds& ids, const NetAddress& src, const NetAddress& dst, qint64 length,
               PacketProtocol transport, quint16 src_port, quint16 dst_port, qsizetype index, std::int64_t time_ms);
    void count_endpoints(EndpointTable& table, const NetAddress& src, const NetAddress& dst, qint64 length,
                         qsizetype index, std::int64_t time_ms, PacketProtocol transport = PacketProtocol::Unknown,
                         quint16 src_port = 0, quint16 dst_port = 0);
    void count_endpoint(EndpointTable& table, const EndpointKey& key, bool sent, bool received, qint64 bytes,
                        qsizetype index, std::int64_t time_ms);
    // One text for each distinct address or port the entries show, made
    // when an entry is made: a scan's million conversations share their
    // few addresses.
    QString own(const QString& text);

    ConversationList _address_pairs, _port_pairs, _ethernet_pairs;
    PairIds _address_ids, _port_ids, _ethernet_ids;
    EndpointTable _ip_endpoints, _ethernet_endpoints, _port_endpoints;
    QSet<QString> _texts;
    std::size_t _text_bytes = 0;
    std::int64_t _start_ms = 0;
    bool _started = false;
};

}  // namespace kestrune
