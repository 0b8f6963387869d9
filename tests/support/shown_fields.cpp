/*
 * Turns the texts a table cell shows back into field values: shown_row hands each cell to the
 * helper for its field and gathers the results in a PacketRow, which shown_event joins with raw
 * bytes and layer text. Addresses, MAC addresses and ports are formatted again and compared with
 * the input, so a text that parses only loosely still fails the test. These failures don't stop
 * the test: each helper goes on and returns a value.
 */
#include "tests/support/shown_fields.h"

#include <QDateTime>
#include <QTime>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

namespace kestrune::test {

qint64 stamp_at(QStringView time_of_day, QDate day) {
    const QTime time = QTime::fromString(time_of_day.left(12).toString(), QStringLiteral("HH:mm:ss.zzz"));
    EXPECT_TRUE(time.isValid()) << time_of_day.toString().toStdString();
    // The tail is added as a plain count, so it needs all three digits: "12:00:00.123456" gives
    // 123 ms and 456 µs, but a tail of "4" counts as 4 µs.
    const qint64 micros = time_of_day.size() > 12 ? time_of_day.mid(12).toLongLong() : 0;
    return QDateTime(day, time).toMSecsSinceEpoch() * 1000 + micros;
}

PacketProtocol protocol_named(QStringView name) {
    for (int i = 0; i < kPacketProtocolCount; ++i)
        if (protocol_name(PacketProtocol(i)) == name) return PacketProtocol(i);
    ADD_FAILURE() << "no protocol " << name.toString().toStdString();
    return PacketProtocol::Unknown;
}

NetAddress address(QStringView text) {
    if (text == u"N/A") return {};
    const QByteArray latin = text.toLatin1();
    std::uint8_t bytes[16];
    NetAddress made;
    if (inet_pton(AF_INET, latin.constData(), bytes) == 1) {
        made = NetAddress::ipv4(bytes);
    } else if (inet_pton(AF_INET6, latin.constData(), bytes) == 1) {
        made = NetAddress::ipv6(bytes);
    } else {
        // Six pairs such as "02:00:00:00:00:01" are no valid IPv6 text, so they end up here. A
        // pair that is not hex becomes 0, which the comparison below exposes.
        std::vector<std::uint8_t> pairs;
        for (const QStringView pair : text.split(u':')) pairs.push_back(std::uint8_t(pair.toUInt(nullptr, 16)));
        made = NetAddress::of_length(pairs.data(), pairs.size());
    }
    EXPECT_EQ(address_text(made), text.toString()) << "no address shows as this text";
    return made;
}

std::optional<quint16> port(QStringView text) {
    if (text == u"N/A") return std::nullopt;
    bool number = false;
    const uint value = text.toUInt(&number);
    // Comparing the texts also refuses forms that parse but are never shown: "080" reads as 80,
    // which shows as "80".
    EXPECT_TRUE(number && value <= 0xFFFF && QString::number(value) == text) << text.toString().toStdString();
    return quint16(value);
}

MacAddress mac(QStringView text) {
    MacAddress made{};
    const auto pairs = text.split(u':');
    // Missing pairs stay zero and extra ones are ignored; both then fail the comparison.
    for (int i = 0; i < 6 && i < pairs.size(); ++i) made[std::size_t(i)] = std::uint8_t(pairs[i].toUInt(nullptr, 16));
    EXPECT_EQ(mac_text(made), text.toString()) << "no MAC address shows as this text";
    return made;
}

PacketRow shown_row(QStringView time, QStringView protocol, QStringView src_ip, QStringView dst_ip,
                    QStringView src_port, QStringView dst_port, qint64 length, QStringView mac_src,
                    QStringView mac_dst, std::optional<quint8> icmp_type, std::optional<quint8> icmp_code) {
    PacketRow row;
    row.time = stamp_at(time);
    row.protocol = protocol_named(protocol);
    row.src_ip = address(src_ip);
    row.dst_ip = address(dst_ip);
    row.src_port = port(src_port);
    row.dst_port = port(dst_port);
    row.length = length;
    if (!mac_src.isEmpty()) row.mac_src = mac(mac_src);
    if (!mac_dst.isEmpty()) row.mac_dst = mac(mac_dst);
    row.icmp_type = icmp_type;
    row.icmp_code = icmp_code;
    return row;
}

PacketEvent shown_event(const PacketRow& row, QByteArray raw, QString layers_text) {
    PacketEvent event;
    // Assigning through the base reference copies just the row's fields into the event.
    static_cast<PacketRow&>(event) = row;
    event.raw = std::move(raw);
    event.layers_text = std::move(layers_text);
    return event;
}

}  // namespace kestrune::test
