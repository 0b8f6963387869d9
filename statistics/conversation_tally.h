#pragma once
// Who talks to whom: the packets and bytes of every address pair, of every
// TCP and UDP endpoint pair, and of every address, counted from the rows of
// the store one after another.
//
// A conversation's address A is the source of its first packet, as a reader
// of the capture would name the two ends. Entries keep the order in which
// they were first seen and never move, so that a view may hold their indices.
#include "records/packet_records.h"

#include <QHash>
#include <QString>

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
    qsizetype first_packet = 0;  // index in the store

    TrafficTotals total() const { return {a_to_b.packets + b_to_a.packets, a_to_b.bytes + b_to_a.bytes}; }
    std::int64_t duration_ms() const { return last_ms - first_ms; }
};

struct Endpoint {
    QString address;
    TrafficTotals sent, received;
    std::int64_t first_ms = 0;
    std::int64_t last_ms = 0;
    qsizetype first_packet = 0;

    // A packet to itself counts once.
    TrafficTotals total() const { return _total; }
    TrafficTotals _total;
};

// Bytes per second over a span; the bytes themselves for a span of no length.
double bytes_per_second(qint64 bytes, std::int64_t duration_ms);

// Whether the row's addresses are IP addresses (not ARP's, not "N/A").
bool row_has_ip(const PacketRow& row);
// Whether the row is TCP or UDP with both ports.
bool row_has_ports(const PacketRow& row);

class ConversationTally {
public:
    // Counts the row at `index` of the store, seen at `time_ms`.
    void add(const PacketRow& row, qsizetype index, std::int64_t time_ms);
    void clear();

    const std::vector<Conversation>& address_pairs() const { return _address_pairs; }
    const std::vector<Conversation>& port_pairs() const { return _port_pairs; }
    const std::vector<Endpoint>& endpoints() const { return _endpoints; }

private:
    struct PairKey {
        QString transport, low_address, low_port, high_address, high_port;
        friend bool operator==(const PairKey&, const PairKey&) = default;
        friend size_t qHash(const PairKey& key, size_t seed) {
            return qHashMulti(seed, key.transport, key.low_address, key.low_port, key.high_address,
                              key.high_port);
        }
    };
    static void count(std::vector<Conversation>& list, QHash<PairKey, qsizetype>& ids, const PacketRow& row,
                      const QString& transport, const QString& src_port, const QString& dst_port,
                      qsizetype index, std::int64_t time_ms);
    void count_endpoint(const QString& address, bool sent, bool received, qint64 bytes, qsizetype index,
                        std::int64_t time_ms);

    std::vector<Conversation> _address_pairs, _port_pairs;
    QHash<PairKey, qsizetype> _address_ids, _port_ids;
    std::vector<Endpoint> _endpoints;
    QHash<QString, qsizetype> _endpoint_ids;
};

}  // namespace kestrune
