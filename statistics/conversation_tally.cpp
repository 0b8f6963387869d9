#include "statistics/conversation_tally.h"

#include <utility>

namespace kestrune {
namespace {

const QString kNoValue = QStringLiteral("N/A");

void take(TrafficTotals& totals, qint64 bytes) {
    ++totals.packets;
    totals.bytes += bytes;
}

}  // namespace

double bytes_per_second(qint64 bytes, std::int64_t duration_ms) {
    if (duration_ms <= 0) return double(bytes);
    return double(bytes) * 1000.0 / double(duration_ms);
}

bool row_has_ip(const PacketRow& row) {
    static const QString kIpProtocols[] = {QStringLiteral("TCP"), QStringLiteral("UDP"),
                                           QStringLiteral("ICMP"), QStringLiteral("IP"),
                                           QStringLiteral("IPv6")};
    if (row.src_ip == kNoValue || row.dst_ip == kNoValue) return false;
    for (const QString& protocol : kIpProtocols)
        if (row.protocol == protocol) return true;
    return false;
}

bool row_has_ports(const PacketRow& row) {
    return (row.protocol == u"TCP" || row.protocol == u"UDP") && row.src_port != kNoValue &&
           row.dst_port != kNoValue && row_has_ip(row);
}

void ConversationTally::count(std::vector<Conversation>& list, QHash<PairKey, qsizetype>& ids,
                              const PacketRow& row, const QString& transport, const QString& src_port,
                              const QString& dst_port, qsizetype index, std::int64_t time_ms) {
    const bool src_low = std::pair(row.src_ip, src_port) <= std::pair(row.dst_ip, dst_port);
    PairKey key = src_low ? PairKey{transport, row.src_ip, src_port, row.dst_ip, dst_port}
                          : PairKey{transport, row.dst_ip, dst_port, row.src_ip, src_port};
    auto found = ids.find(key);
    if (found == ids.end()) {
        found = ids.insert(std::move(key), qsizetype(list.size()));
        Conversation c;
        c.transport = transport;
        c.address_a = row.src_ip;
        c.address_b = row.dst_ip;
        c.port_a = src_port;
        c.port_b = dst_port;
        c.first_ms = c.last_ms = time_ms;
        c.first_packet = index;
        list.push_back(std::move(c));
    }
    Conversation& c = list[std::size_t(*found)];
    const bool from_a = row.src_ip == c.address_a && src_port == c.port_a;
    take(from_a ? c.a_to_b : c.b_to_a, row.length);
    if (time_ms > c.last_ms) c.last_ms = time_ms;
}

void ConversationTally::count_endpoint(const QString& address, bool sent, bool received, qint64 bytes,
                                       qsizetype index, std::int64_t time_ms) {
    auto found = _endpoint_ids.find(address);
    if (found == _endpoint_ids.end()) {
        found = _endpoint_ids.insert(address, qsizetype(_endpoints.size()));
        Endpoint e;
        e.address = address;
        e.first_ms = e.last_ms = time_ms;
        e.first_packet = index;
        _endpoints.push_back(std::move(e));
    }
    Endpoint& e = _endpoints[std::size_t(*found)];
    if (sent) take(e.sent, bytes);
    if (received) take(e.received, bytes);
    take(e._total, bytes);
    if (time_ms > e.last_ms) e.last_ms = time_ms;
}

void ConversationTally::add(const PacketRow& row, qsizetype index, std::int64_t time_ms) {
    if (!row_has_ip(row)) return;
    static const QString kNoPort;
    count(_address_pairs, _address_ids, row, kNoPort, kNoPort, kNoPort, index, time_ms);
    if (row_has_ports(row))
        count(_port_pairs, _port_ids, row, row.protocol, row.src_port, row.dst_port, index, time_ms);
    if (row.src_ip == row.dst_ip) {
        count_endpoint(row.src_ip, true, true, row.length, index, time_ms);
    } else {
        count_endpoint(row.src_ip, true, false, row.length, index, time_ms);
        count_endpoint(row.dst_ip, false, true, row.length, index, time_ms);
    }
}

void ConversationTally::clear() { *this = ConversationTally(); }

}  // namespace kestrune
