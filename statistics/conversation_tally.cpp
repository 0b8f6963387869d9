/*
 * Adds up packets and bytes per conversation and per endpoint. Each add() splits a packet into
 * source and destination pairs; count() files a pair under a key that is the same in both
 * directions, and count_endpoints() credits each end. Rows stand in lists in order of first
 * appearance while hashes map keys to positions in them, so removing or reordering rows without
 * their hash would credit the wrong ones. The rows' texts come from one shared pool through own().
 */
#include "statistics/conversation_tally.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestrune {
namespace {

void take(TrafficTotals& totals, qint64 bytes) {
    ++totals.packets;
    totals.bytes += bytes;
}

}  // namespace

// A span of zero or less, as with a single packet, counts as one second, which avoids a division
// by zero. 1500 bytes over 500 ms give 3000.
double bytes_per_second(qint64 bytes, std::int64_t duration_ms) {
    if (duration_ms <= 0) return double(bytes);
    return double(bytes) * 1000.0 / double(duration_ms);
}

// Two addresses are not enough: a row of a protocol not listed here stays out of the tallies.
bool row_has_ip(const PacketRow& row) {
    if (row.src_ip.is_none() || row.dst_ip.is_none()) return false;
    switch (row.protocol) {
        case PacketProtocol::TCP:
        case PacketProtocol::UDP:
        case PacketProtocol::ICMP:
        case PacketProtocol::IP:
        case PacketProtocol::IPv6: return true;
        default: return false;
    }
}

// add() dereferences both ports on the strength of this test.
bool row_has_ports(const PacketRow& row) {
    return (row.protocol == PacketProtocol::TCP || row.protocol == PacketProtocol::UDP) && row.src_port &&
           row.dst_port && row_has_ip(row);
}

// The returned QString shares its data with the pooled one, so a text repeated over many rows is
// stored once. The estimate grows only for a new text: "443" adds (3 + 1) * 2 = 8 bytes of
// characters besides the fixed part.
QString ConversationTally::own(const QString& text) {
    auto found = _texts.constFind(text);
    if (found == _texts.constEnd()) {
        found = _texts.insert(text);
        _text_bytes += sizeof(QString) + 16 + std::size_t(text.size() + 1) * sizeof(QChar);
    }
    return *found;
}

void ConversationTally::count(ConversationList& list, PairIds& ids, const NetAddress& src, const NetAddress& dst,
                              qint64 length, PacketProtocol transport, quint16 src_port, quint16 dst_port,
                              qsizetype index, std::int64_t time_ms) {
    // Any order of the ends serves, as long as both directions give the same.
    const auto end_order = [](const NetAddress& a, quint16 a_port, const NetAddress& b, quint16 b_port) {
        if (a.kind() != b.kind()) return a.kind() < b.kind();
        if (const int bytes = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size())); bytes != 0)
            return bytes < 0;
        if (a.size() != b.size()) return a.size() < b.size();
        return a_port <= b_port;
    };
    // Say address X sorts above Y. X:5000 to Y:80 gives false and the key (Y:80, X:5000); the
    // reply gives true and the same key. Between equal addresses the ports decide.
    const bool src_low = end_order(src, src_port, dst, dst_port);
    const PairKey key{transport, src_low ? src : dst, src_low ? dst : src, src_low ? src_port : dst_port,
                      src_low ? dst_port : src_port};
    auto found = ids.constFind(key);
    if (found == ids.constEnd()) {
        // Address A is the source of the conversation's first packet.
        const bool transported = transport != PacketProtocol::Unknown;
        Conversation c;
        if (transported) c.transport = own(protocol_text(transport));
        c.address_a = own(address_text(src));
        c.address_b = own(address_text(dst));
        if (transported) {
            c.port_a = own(port_text(src_port));
            c.port_b = own(port_text(dst_port));
        }
        c.first_ms = c.last_ms = time_ms;
        c.relative_start_ms = _started ? time_ms - _start_ms : 0;
        c.first_packet = index;
        // The index is read before push_back(), so it is the position the new row is about to
        // take. src_low records which end of the sorted key is address A.
        found = ids.insert(key, PairEntry{qsizetype(list.size()), src_low});
        list.push_back(std::move(c));
    }
    Conversation& c = list.writable(std::size_t(found->index));
    // In the example above a_is_low was stored as false: the next packet from X has src_low false,
    // which matches and goes to a_to_b, while a reply has true and goes to b_to_a.
    take(src_low == found->a_is_low ? c.a_to_b : c.b_to_a, length);
    // Times may come out of order: last_ms only moves forward, and first_ms stays that of the
    // packet counted first.
    if (time_ms > c.last_ms) c.last_ms = time_ms;
}

void ConversationTally::count_endpoint(EndpointTable& table, const EndpointKey& key, bool sent, bool received,
                                       qint64 bytes, qsizetype index, std::int64_t time_ms) {
    auto found = table.ids.constFind(key);
    if (found == table.ids.constEnd()) {
        Endpoint e;
        e.address = own(address_text(key.address));
        if (key.transport != PacketProtocol::Unknown) {
            e.transport = own(protocol_text(key.transport));
            e.port = own(port_text(key.port));
        }
        found = table.ids.insert(key, qsizetype(table.list.size()));
        e.first_ms = e.last_ms = time_ms;
        e.first_packet = index;
        table.list.push_back(std::move(e));
    }
    Endpoint& e = table.list.writable(std::size_t(*found));
    if (sent) take(e.sent, bytes);
    if (received) take(e.received, bytes);
    // Counted once per call, so it is not always sent plus received: a 100-byte packet from an
    // endpoint to itself adds 100 to each of the three.
    take(e._total, bytes);
    if (time_ms > e.last_ms) e.last_ms = time_ms;
}

void ConversationTally::count_endpoints(EndpointTable& table, const NetAddress& src, const NetAddress& dst,
                                        qint64 length, qsizetype index, std::int64_t time_ms,
                                        PacketProtocol transport, quint16 src_port, quint16 dst_port) {
    const EndpointKey source{transport, src, src_port};
    const EndpointKey destination{transport, dst, dst_port};
    // Two calls for the same endpoint would count the packet twice in its total.
    if (source == destination) {
        count_endpoint(table, source, true, true, length, index, time_ms);
    } else {
        count_endpoint(table, source, true, false, length, index, time_ms);
        count_endpoint(table, destination, false, true, length, index, time_ms);
    }
}

void ConversationTally::add(const PacketRow& row, qsizetype index, std::int64_t time_ms) {
    if (!row_has_ip(row)) return;
    // Unknown and zero ports leave only the addresses in the key, so TCP and UDP between two hosts
    // share one row here.
    count(_address_pairs, _address_ids, row.src_ip, row.dst_ip, row.length, PacketProtocol::Unknown, 0, 0, index,
          time_ms);
    if (row_has_ports(row))
        count(_port_pairs, _port_ids, row.src_ip, row.dst_ip, row.length, row.protocol, *row.src_port,
              *row.dst_port, index, time_ms);
    count_endpoints(_ip_endpoints, row.src_ip, row.dst_ip, row.length, index, time_ms);
}

// Each pair in the frame is charged the full length, so the sums over a table can exceed the bytes
// captured. The counts must stay within their arrays.
void ConversationTally::add(const FrameConversations& frame, qint64 length, qsizetype index,
                            std::int64_t time_ms) {
    for (int i = 0; i < frame.ethernet_pair_count; ++i) {
        const FrameAddressPair& pair = frame.ethernet_pairs[std::size_t(i)];
        count(_ethernet_pairs, _ethernet_ids, pair.source, pair.destination, length, PacketProtocol::Unknown, 0, 0,
              index, time_ms);
        count_endpoints(_ethernet_endpoints, pair.source, pair.destination, length, index, time_ms);
    }
    for (int i = 0; i < frame.address_pair_count; ++i) {
        const FrameAddressPair& pair = frame.address_pairs[std::size_t(i)];
        count(_address_pairs, _address_ids, pair.source, pair.destination, length, PacketProtocol::Unknown, 0, 0,
              index, time_ms);
        count_endpoints(_ip_endpoints, pair.source, pair.destination, length, index, time_ms);
    }
    for (int i = 0; i < frame.port_pair_count; ++i) {
        const FramePortPair& pair = frame.port_pairs[std::size_t(i)];
        count(_port_pairs, _port_ids, pair.source, pair.destination, length, pair.transport, pair.source_port,
              pair.destination_port, index, time_ms);
        count_endpoints(_port_endpoints, pair.source, pair.destination, length, index, time_ms, pair.transport,
                        pair.source_port, pair.destination_port);
    }
}

// Lists, hashes and text pool are replaced together, so no key is left pointing into an emptied
// list.
void ConversationTally::clear() { *this = ConversationTally(); }

// The copy is for reading: without the hashes, a packet added to it would open a second row for a
// conversation already listed. Its texts outlive the pool, as each QString shares ownership of its
// data.
ConversationTally ConversationTally::lists_only() const {
    ConversationTally lists;
    lists._address_pairs = _address_pairs;
    lists._port_pairs = _port_pairs;
    lists._ethernet_pairs = _ethernet_pairs;
    lists._ip_endpoints.list = _ip_endpoints.list;
    lists._ethernet_endpoints.list = _ethernet_endpoints.list;
    lists._port_endpoints.list = _port_endpoints.list;
    lists._start_ms = _start_ms;
    lists._started = _started;
    return lists;
}

std::size_t ConversationTally::memory_bytes() const {
    // A hash's entries lie in spans, and it keeps at least twice as many
    // buckets (a byte each) as entries; it is counted twice over, as a
    // rehash holds the old and the new table for a moment.
    const auto table = [](std::size_t entries, std::size_t entry_bytes, qsizetype buckets) {
        // 100 entries of 50 bytes in 256 buckets count as 2 * (5000 + 256) = 10512.
        return 2 * (entries * entry_bytes + std::size_t(buckets));
    };
    const std::size_t pair_entry = sizeof(PairKey) + sizeof(PairEntry);
    const std::size_t endpoint_entry = sizeof(EndpointKey) + sizeof(qsizetype);
    std::size_t bytes = _address_pairs.memory_bytes() + _port_pairs.memory_bytes() + _ethernet_pairs.memory_bytes() +
                        table(std::size_t(_address_ids.size()), pair_entry, _address_ids.capacity()) +
                        table(std::size_t(_port_ids.size()), pair_entry, _port_ids.capacity()) +
                        table(std::size_t(_ethernet_ids.size()), pair_entry, _ethernet_ids.capacity()) +
                        table(std::size_t(_texts.size()), sizeof(QString), _texts.capacity()) + _text_bytes;
    for (const EndpointTable* t : {&_ip_endpoints, &_ethernet_endpoints, &_port_endpoints})
        bytes += t->list.memory_bytes() + table(std::size_t(t->ids.size()), endpoint_entry, t->ids.capacity());
    return bytes;
}

}  // namespace kestrune
