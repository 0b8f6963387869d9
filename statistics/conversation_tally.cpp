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

bool row_has_ip(const TallyRow& row) {
    static const QString kIpProtocols[] = {QStringLiteral("TCP"), QStringLiteral("UDP"),
                                           QStringLiteral("ICMP"), QStringLiteral("IP"),
                                           QStringLiteral("IPv6")};
    if (row.src_ip == kNoValue || row.dst_ip == kNoValue) return false;
    for (const QString& protocol : kIpProtocols)
        if (row.protocol == protocol) return true;
    return false;
}

bool row_has_ports(const TallyRow& row) {
    return (row.protocol == u"TCP" || row.protocol == u"UDP") && row.src_port != kNoValue &&
           row.dst_port != kNoValue && row_has_ip(row);
}

QString ConversationTally::own(QStringView text) {
    auto found = _texts.constFind(text);
    if (found == _texts.constEnd()) {
        const QString copy = text.toString();
        found = _texts.insert(QStringView(copy), copy);
        _text_bytes += sizeof(QString) + 16 + std::size_t(text.size() + 1) * sizeof(QChar);
    }
    return *found;
}

void ConversationTally::count(ConversationList& list, PairIds& ids, QStringView src, QStringView dst, qint64 length,
                              const QString& transport, QStringView src_port, QStringView dst_port,
                              qsizetype index, std::int64_t time_ms) {
    const int addresses = src.compare(dst);
    const bool src_low = addresses < 0 || (addresses == 0 && src_port.compare(dst_port) <= 0);
    const QStringView low_address = src_low ? src : dst;
    const QStringView low_port = src_low ? src_port : dst_port;
    const QStringView high_address = src_low ? dst : src;
    const QStringView high_port = src_low ? dst_port : src_port;
    auto found = ids.constFind(PairKey{transport, low_address, low_port, high_address, high_port});
    if (found == ids.constEnd()) {
        // Each text looked up once; the key views the texts `_texts` holds,
        // which outlive these copies.
        const QString a = own(src), b = own(dst);
        const QString ap = own(src_port), bp = own(dst_port);
        found = ids.insert(PairKey{own(transport), src_low ? a : b, src_low ? ap : bp, src_low ? b : a,
                                   src_low ? bp : ap},
                           qsizetype(list.size()));
        Conversation c;
        c.transport = transport;
        c.address_a = a;
        c.address_b = b;
        c.port_a = ap;
        c.port_b = bp;
        c.first_ms = c.last_ms = time_ms;
        c.relative_start_ms = _started ? time_ms - _start_ms : 0;
        c.first_packet = index;
        list.push_back(std::move(c));
    }
    Conversation& c = list.writable(std::size_t(*found));
    const bool from_a = src == c.address_a && src_port == c.port_a;
    take(from_a ? c.a_to_b : c.b_to_a, length);
    if (time_ms > c.last_ms) c.last_ms = time_ms;
}

void ConversationTally::count_endpoint(EndpointTable& table, const EndpointKey& key, bool sent, bool received,
                                       qint64 bytes, qsizetype index, std::int64_t time_ms) {
    auto found = table.ids.constFind(key);
    if (found == table.ids.constEnd()) {
        Endpoint e;
        e.address = own(key.address);
        e.transport = own(key.transport);
        e.port = own(key.port);
        found = table.ids.insert(EndpointKey{own(key.transport), e.address, own(key.port)},
                                 qsizetype(table.list.size()));
        e.first_ms = e.last_ms = time_ms;
        e.first_packet = index;
        table.list.push_back(std::move(e));
    }
    Endpoint& e = table.list.writable(std::size_t(*found));
    if (sent) take(e.sent, bytes);
    if (received) take(e.received, bytes);
    take(e._total, bytes);
    if (time_ms > e.last_ms) e.last_ms = time_ms;
}

void ConversationTally::count_endpoints(EndpointTable& table, QStringView src, QStringView dst, qint64 length,
                                        qsizetype index, std::int64_t time_ms, const FramePortPair* ports) {
    const QStringView transport = !ports ? QStringView() : ports->tcp ? QStringView(u"TCP") : QStringView(u"UDP");
    const EndpointKey source{transport, src, ports ? ports->source_port.view() : QStringView()};
    const EndpointKey destination{transport, dst, ports ? ports->destination_port.view() : QStringView()};
    if (source == destination) {
        count_endpoint(table, source, true, true, length, index, time_ms);
    } else {
        count_endpoint(table, source, true, false, length, index, time_ms);
        count_endpoint(table, destination, false, true, length, index, time_ms);
    }
}

void ConversationTally::add(const TallyRow& row, qsizetype index, std::int64_t time_ms) {
    if (!row_has_ip(row)) return;
    static const QString kNoPort;
    // The tally's own transport texts: entries copied for showing then share
    // nothing that the window's rows share.
    static const QString kTcp = QStringLiteral("TCP"), kUdp = QStringLiteral("UDP");
    count(_address_pairs, _address_ids, row.src_ip, row.dst_ip, row.length, kNoPort, kNoPort, kNoPort, index,
          time_ms);
    if (row_has_ports(row))
        count(_port_pairs, _port_ids, row.src_ip, row.dst_ip, row.length, row.protocol == kTcp ? kTcp : kUdp,
              row.src_port, row.dst_port, index, time_ms);
    count_endpoints(_ip_endpoints, row.src_ip, row.dst_ip, row.length, index, time_ms);
}

void ConversationTally::add(const FrameConversations& frame, qint64 length, qsizetype index,
                            std::int64_t time_ms) {
    static const QString kNoPort;
    static const QString kTcp = QStringLiteral("TCP"), kUdp = QStringLiteral("UDP");
    for (int i = 0; i < frame.ethernet_pair_count; ++i) {
        const FrameAddressPair& pair = frame.ethernet_pairs[std::size_t(i)];
        count(_ethernet_pairs, _ethernet_ids, pair.source.view(), pair.destination.view(), length, kNoPort,
              kNoPort, kNoPort, index, time_ms);
        count_endpoints(_ethernet_endpoints, pair.source.view(), pair.destination.view(), length, index, time_ms);
    }
    for (int i = 0; i < frame.address_pair_count; ++i) {
        const FrameAddressPair& pair = frame.address_pairs[std::size_t(i)];
        count(_address_pairs, _address_ids, pair.source.view(), pair.destination.view(), length, kNoPort, kNoPort,
              kNoPort, index, time_ms);
        count_endpoints(_ip_endpoints, pair.source.view(), pair.destination.view(), length, index, time_ms);
    }
    for (int i = 0; i < frame.port_pair_count; ++i) {
        const FramePortPair& pair = frame.port_pairs[std::size_t(i)];
        count(_port_pairs, _port_ids, pair.addresses.source.view(), pair.addresses.destination.view(), length,
              pair.tcp ? kTcp : kUdp, pair.source_port.view(), pair.destination_port.view(), index, time_ms);
        count_endpoints(_port_endpoints, pair.addresses.source.view(), pair.addresses.destination.view(), length,
                        index, time_ms, &pair);
    }
}

void ConversationTally::clear() { *this = ConversationTally(); }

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
        return 2 * (entries * entry_bytes + std::size_t(buckets));
    };
    const std::size_t pair_entry = sizeof(PairKey) + sizeof(qsizetype);
    const std::size_t endpoint_entry = sizeof(EndpointKey) + sizeof(qsizetype);
    std::size_t bytes = _address_pairs.memory_bytes() + _port_pairs.memory_bytes() +
                        _ethernet_pairs.memory_bytes() +
                        table(std::size_t(_address_ids.size()), pair_entry, _address_ids.capacity()) +
                        table(std::size_t(_port_ids.size()), pair_entry, _port_ids.capacity()) +
                        table(std::size_t(_ethernet_ids.size()), pair_entry, _ethernet_ids.capacity()) +
                        table(std::size_t(_texts.size()), sizeof(QStringView) + sizeof(QString), _texts.capacity()) + _text_bytes;
    for (const EndpointTable* t : {&_ip_endpoints, &_ethernet_endpoints, &_port_endpoints})
        bytes += t->list.memory_bytes() + table(std::size_t(t->ids.size()), endpoint_entry, t->ids.capacity());
    return bytes;
}

}  // namespace kestrune
