// What the writer puts into a real QTextEdit, read back by the parser, gives
// the packet's own values, for every protocol label and optional field.
#include "detailed_log/log_parser.h"
#include "detailed_log/log_writer.h"

#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Writes a list of packets and two events into a QTextEdit, takes its plain text, parses it and
// compares each result with the values it started from. The fields pass through format_endpoint
// and packet_block on the way in and parse_detailed_log on the way out, so a change to the layout
// on one side alone shows up here. Addresses and ports are texts, as the writer takes them, while
// the parser returns ports as numbers. Packets are matched by position, so their order has to
// survive too.
struct Packet {
    QString protocol, src_ip, dst_ip, src_port, dst_port;
    qint64 length;
    std::optional<QString> mac_src, mac_dst;
    std::optional<int> icmp_type, icmp_code;
};

// Turns the port given to the writer into what the parser should return: "0" becomes 0, while
// "N/A" is no number and becomes nullopt.
std::optional<qint64> port_number(const QString& port) {
    bool ok = false;
    const qint64 n = port.toLongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

TEST(LogRoundTrip, EveryKindOfPacketComesBackWithItsValues) {
    const QString mac_a = QStringLiteral("02:00:00:aa:bb:01"), mac_b = QStringLiteral("ff:ff:ff:ff:ff:ff");
    const QString na = QStringLiteral("N/A");
    const QString v6 = QStringLiteral("2001:db8:0:0:0:ff00:42:8329");
    // The rows cover IPv6 with and without ports, since colons in the address must not be taken
    // for the port separator, and ICMP 0/0, which must not vanish as if unset. The last row has
    // empty addresses but real ports.
    const QList<Packet> packets = {
        {"TCP", "198.51.100.1", "198.51.100.2", "443", "51000", 1514, mac_a, mac_b, {}, {}},
        {"UDP", "198.51.100.1", "203.0.113.9", "0", "65535", 60, {}, {}, {}, {}},
        {"ICMP", "198.51.100.1", "198.51.100.2", na, na, 98, mac_a, mac_b, 0, 0},
        {"ICMP", "198.51.100.1", "198.51.100.2", na, na, 70, {}, {}, 3, 3},
        {"IP", "198.51.100.1", "198.51.100.2", na, na, 40, mac_a, mac_b, {}, {}},
        {"IPv6", v6, "2001:db8::2", na, na, 80, mac_a, mac_b, {}, {}},
        {"TCP", v6, "2001:db8::2", "80", "1024", 74, mac_a, mac_b, {}, {}},
        {"UDP", "fe80::1", "ff02::fb", "5353", "5353", 99999, {}, {}, {}, {}},
        {"ARP", "198.51.100.1", "198.51.100.2", na, na, 42, mac_a, mac_b, {}, {}},
        {"ARP", na, na, na, na, 42, mac_a, mac_b, {}, {}},
        {"Ethernet", na, na, na, na, 64, mac_a, mac_b, {}, {}},
        {"Unknown", na, na, na, na, 0, {}, {}, {}, {}},
        {"TCP", "", "", "1", "2", 54, mac_a, {}, {}, {}},
    };

    // As the window writes the log: event lines and blocks, each one append,
    // the cursor moved to the end after a block.
    QTextEdit view;
    view.append(event_line(QTime(8, 0, 0), QStringLiteral("\u25B6 Monitoring started")));
    int n = 0;
    for (const Packet& p : packets) {
        PacketBlockFields f;
        // The counter makes each time unique, 08:00:00.000, 08:00:00.001 and so on, so a lost or
        // swapped packet shows in the time as well.
        f.time = QStringLiteral("08:00:00.%1").arg(n++, 3, 10, QLatin1Char('0'));
        f.protocol = p.protocol;
        f.src_ep = format_endpoint(p.src_ip, p.src_port);
        f.dst_ep = format_endpoint(p.dst_ip, p.dst_port);
        f.length = p.length;
        f.mac_src = p.mac_src;
        f.mac_dst = p.mac_dst;
        f.icmp_type = p.icmp_type;
        f.icmp_code = p.icmp_code;
        view.append(packet_block(f));
        view.moveCursor(QTextCursor::End);
        // `n` has already been raised, so the event lands behind the fifth block and in front of
        // the sixth, which tests an event between two blocks.
        if (n == 5) view.append(event_line(QTime(8, 0, 1), QStringLiteral("Filter applied: 198.51.100.1")));
    }

    const ParsedLog log = parse_detailed_log(view.toPlainText());
    ASSERT_EQ(log.events.size(), 2);
    EXPECT_EQ(log.events[1].message, QStringLiteral("Filter applied: 198.51.100.1"));
    // Has to stop the test on a mismatch, because the loop reads log.packets by the same index.
    ASSERT_EQ(log.packets.size(), packets.size());
    for (int i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        const ParsedPacket& got = log.packets[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.time, QStringLiteral("08:00:00.%1").arg(i, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(got.protocol, p.protocol);
        // The writer puts "N/A" for an empty address, so the empty text itself cannot come back.
        EXPECT_EQ(got.src_ip, p.src_ip.isEmpty() ? na : p.src_ip);
        EXPECT_EQ(got.dst_ip, p.dst_ip.isEmpty() ? na : p.dst_ip);
        EXPECT_EQ(got.src_port, port_number(p.src_port));
        EXPECT_EQ(got.dst_port, port_number(p.dst_port));
        EXPECT_EQ(got.length, p.length);
        EXPECT_EQ(got.mac_src, p.mac_src);
        EXPECT_EQ(got.mac_dst, p.mac_dst);
        // The writer takes int and the parser returns qint64, so the value is converted only when
        // present; a type of 0 stays 0.
        EXPECT_EQ(got.icmp_type, p.icmp_type ? std::optional<qint64>(*p.icmp_type) : std::nullopt);
        EXPECT_EQ(got.icmp_code, p.icmp_code ? std::optional<qint64>(*p.icmp_code) : std::nullopt);
    }
}

}  // namespace
}  // namespace kestrune
