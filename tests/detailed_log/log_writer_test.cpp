// The detailed log's texts to the character: event lines, endpoint texts and
// packet blocks with their fields, optional lines and unequal right edges.
#include "detailed_log/log_writer.h"
#include "tests/support/shown_fields.h"

#include <QStringList>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kestrune {
namespace {

// Lengths as the operator counts them: one per code point, so an emoji
// outside the BMP counts once. Independent of the writer's own counting.
qsizetype points(const QString& s) { return s.toUcs4().size(); }

// Splitting keeps empty parts, so a block that ends in a line feed gives a last length of 0. A
// line with an emoji outside the BMP is one shorter here than its QString size, since points()
// counts the surrogate pair once.
std::vector<qsizetype> line_lengths(const QString& block) {
    std::vector<qsizetype> lengths;
    for (const QString& line : block.split(u'\n')) lengths.push_back(points(line));
    return lengths;
}

// The base that the block tests below change one field at a time. Both ICMP values stay unset, so
// its block has nine lines: top border, header, separator, two endpoints, two MAC lines, length
// and bottom border. Changing a value here shifts the padding and lengths written out in those
// tests.
PacketBlockFields tcp_over_ethernet() {
    PacketBlockFields f;
    f.time = QStringLiteral("09:05:03.042");
    f.protocol = QStringLiteral("TCP");
    f.src_ep = QStringLiteral("192.168.1.10:443");
    f.dst_ep = QStringLiteral("10.0.0.1:51000");
    f.length = 1514;
    f.mac_src = QStringLiteral("02:00:00:aa:bb:01");
    f.mac_dst = QStringLiteral("02:00:00:aa:bb:02");
    return f;
}

TEST(EventLine, TimeInBracketsThenMessageUnchanged) {
    // The 999 milliseconds are cut off, not rounded up: the second stays 03.
    EXPECT_EQ(event_line(QTime(9, 5, 3, 999), QStringLiteral("\u25B6 Monitoring started")),
              QStringLiteral("[09:05:03] \u25B6 Monitoring started"));
    // An empty message still leaves the space after the bracket.
    EXPECT_EQ(event_line(QTime(23, 59, 0), QString()), QStringLiteral("[23:59:00] "));
}

// The message goes in as it is, so its second line carries no time. Each append starts a new
// paragraph and toPlainText() joins paragraphs with one line feed, so no empty line may appear
// between the two events.
TEST(EventLine, MessageWithLineFeedGivesTwoLinesOnlyFirstWithTime) {
    // A QTextEdit is a widget, so a QApplication must exist before this test runs.
    QTextEdit view;
    view.append(event_line(QTime(10, 0, 0), QStringLiteral("first\nsecond")));
    view.append(event_line(QTime(10, 0, 1), QStringLiteral("next")));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("[10:00:00] first\nsecond\n[10:00:01] next"));
}

// The address decides the brackets and the port text decides the suffix, separately: an IPv6
// address is bracketed even when no port follows. A port is added when it is a number, 0 included;
// "N/A", an empty text, a missing value and "80a" are all dropped without an error. A missing or
// empty address gives "N/A".
TEST(FormatEndpoint, Table) {
    struct Case {
        std::optional<QString> ip, port;
        const char* expected;
    };
    const Case cases[] = {
        {QStringLiteral("192.168.1.10"), QStringLiteral("443"), "192.168.1.10:443"},
        {QStringLiteral("fe80::1"), QStringLiteral("51000"), "[fe80::1]:51000"},
        {QStringLiteral("fe80::1"), QStringLiteral("N/A"), "[fe80::1]"},
        {QStringLiteral("10.0.0.1"), QStringLiteral("0"), "10.0.0.1:0"},
        {QStringLiteral("10.0.0.1"), QStringLiteral("N/A"), "10.0.0.1"},
        {QString(), QStringLiteral("N/A"), "N/A"},
        {std::nullopt, std::nullopt, "N/A"},
        {QStringLiteral("10.0.0.1"), QString(), "10.0.0.1"},
        {QStringLiteral("10.0.0.1"), QStringLiteral("80a"), "10.0.0.1"},
        {QStringLiteral("N/A"), QStringLiteral("N/A"), "N/A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_endpoint(c.ip, c.port), QString::fromUtf8(c.expected)) << c.expected;
}

TEST(PacketBlock, TcpOverEthernetCharacterForCharacter) {
    // 78 bars and two corners make a border of 80 characters. The other lines are filled to fields
    // of their own, so their right edges differ: the header has 17 characters before a field of 70
    // and then the edge, 88 in all; an endpoint line has 12 before a field of 65, 78 in all. "TCP"
    // thus gets 67 spaces and the 16 characters of the source 49.
    const QString bars(78, QChar(0x2500));
    const QStringList expected = {
        u'\u250C' + bars + u'\u2510',
        QStringLiteral("\u2502 [09:05:03.042] TCP") + QString(67, u' ') + u'\u2502',
        u'\u251C' + bars + u'\u2524',
        QStringLiteral("\u2502 \U0001F4E4 Source: 192.168.1.10:443") + QString(49, u' ') + u'\u2502',
        QStringLiteral("\u2502 \U0001F4E5 Dest:   10.0.0.1:51000") + QString(51, u' ') + u'\u2502',
        QStringLiteral("\u2502 \U0001F9EC MAC Src: 02:00:00:aa:bb:01") + QString(47, u' ') + u'\u2502',
        QStringLiteral("\u2502 \U0001F9EC MAC Dst: 02:00:00:aa:bb:02") + QString(47, u' ') + u'\u2502',
        QStringLiteral("\u2502 \U0001F4CF Length: 1514 bytes") + QString(57, u' ') + u'\u2502',
        u'\u2514' + bars + u'\u2518',
        QString(),
    };
    // The empty last item makes the join end with a line feed, which is part of the block.
    EXPECT_EQ(packet_block(tcp_over_ethernet()), expected.join(u'\n'));
}

// Filling pads a short value but does not cut a long one. An endpoint of 65 characters just fills
// its field and the line stays at 78; one of 70 pushes the edge out to 83. A protocol of 75 in its
// field of 70 likewise gives 93 instead of 88.
TEST(PacketBlock, LineCountsAndLengths) {
    struct Case {
        const char* name;
        PacketBlockFields fields;
        std::vector<qsizetype> lengths;  // every line, the final empty one included
    };
    // Each call changes a fresh copy of the base, so no case sees another's change.
    auto with = [](auto change) {
        PacketBlockFields f = tcp_over_ethernet();
        change(f);
        return f;
    };
    // Optional lines show up as a missing or extra entry in the lengths. The ICMP line, 74 long,
    // needs both type and code, and 0 counts as a value: 0/0 has the line, a type alone does not.
    // Each MAC line depends on its own text, and an empty text drops the line just as an unset one
    // does.
    const Case cases[] = {
        {"tcp over ethernet", tcp_over_ethernet(), {80, 88, 80, 78, 78, 78, 78, 80, 80, 0}},
        {"icmp echo reply 0/0", with([](auto& f) { f.icmp_type = 0; f.icmp_code = 0; }),
         {80, 88, 80, 78, 78, 78, 78, 74, 80, 80, 0}},
        {"no ethernet, no icmp", with([](auto& f) { f.mac_src.reset(); f.mac_dst.reset(); }),
         {80, 88, 80, 78, 78, 80, 80, 0}},
        {"icmp type without code", with([](auto& f) { f.icmp_type = 3; }), {80, 88, 80, 78, 78, 78, 78, 80, 80, 0}},
        {"icmp code without type", with([](auto& f) { f.icmp_code = 3; }), {80, 88, 80, 78, 78, 78, 78, 80, 80, 0}},
        {"empty mac texts", with([](auto& f) { f.mac_src = QString(); f.mac_dst = QString(); }),
         {80, 88, 80, 78, 78, 80, 80, 0}},
        {"only a source mac", with([](auto& f) { f.mac_dst.reset(); }), {80, 88, 80, 78, 78, 78, 80, 80, 0}},
        {"65-character endpoint", with([](auto& f) { f.src_ep = QString(65, u'a'); }),
         {80, 88, 80, 78, 78, 78, 78, 80, 80, 0}},
        {"70-character endpoint", with([](auto& f) { f.dst_ep = QString(70, u'b'); }),
         {80, 88, 80, 78, 83, 78, 78, 80, 80, 0}},
        {"label longer than its field", with([](auto& f) { f.protocol = QString(75, u'X'); }),
         {80, 93, 80, 78, 78, 78, 78, 80, 80, 0}},
        {"five-digit length", with([](auto& f) { f.length = 65535; }), {80, 88, 80, 78, 78, 78, 78, 80, 80, 0}},
        {"no bytes at all", with([](auto& f) { f.length = 0; }), {80, 88, 80, 78, 78, 78, 78, 80, 80, 0}},
        {"five-digit icmp values", with([](auto& f) { f.icmp_type = 65535; f.icmp_code = 65535; }),
         {80, 88, 80, 78, 78, 78, 78, 74, 80, 80, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(line_lengths(packet_block(c.fields)), c.lengths) << c.name;
}

TEST(PacketBlock, IcmpLineAndFieldFilling) {
    PacketBlockFields f = tcp_over_ethernet();
    f.protocol = QStringLiteral("Ethernet");
    f.icmp_type = 0;
    f.icmp_code = 0;
    const QStringList lines = packet_block(f).split(u'\n');
    EXPECT_EQ(lines[1], QStringLiteral("\u2502 [09:05:03.042] Ethernet") + QString(62, u' ') + u'\u2502');
    // Index 7 because both MAC lines, 5 and 6, come first. The 13 characters of "type=0 code=0"
    // and 49 spaces fill a field of 62.
    EXPECT_EQ(lines[7], QStringLiteral("\u2502 \u2699  ICMP: type=0 code=0") + QString(49, u' ') + u'\u2502');
}

TEST(PacketBlock, LongestIpv6EndpointAndLongValuesAreWrittenWhole) {
    PacketBlockFields f = tcp_over_ethernet();
    const QString address = QStringLiteral("2001:0db8:0000:0000:0000:ff00:0042:8329");
    // The space counts below rest on these 39 characters. With brackets and ":65535" the source
    // takes 47 of its 65, leaving 18 spaces; the destination with brackets alone takes 41, leaving
    // 24.
    ASSERT_EQ(address.size(), 39);
    f.src_ep = format_endpoint(address, QStringLiteral("65535"));
    f.dst_ep = format_endpoint(address, QStringLiteral("N/A"));
    f.protocol = QString(75, u'X');
    const QStringList lines = packet_block(f).split(u'\n');
    // 75 characters overflow the field of 70, so the edge follows the text with no space between.
    EXPECT_EQ(lines[1], QStringLiteral("\u2502 [09:05:03.042] ") + QString(75, u'X') + u'\u2502');
    EXPECT_EQ(lines[3], QStringLiteral("\u2502 \U0001F4E4 Source: [") + address + QStringLiteral("]:65535") +
                            QString(18, u' ') + u'\u2502');
    EXPECT_EQ(lines[4], QStringLiteral("\u2502 \U0001F4E5 Dest:   [") + address + u']' + QString(24, u' ') + u'\u2502');
}

// The measure must agree with the text whatever the fields hold, because the log's entries are
// placed by measured lines and characters. A field or label changed in the writer has to change in
// both.
TEST(PacketBlock, MeasureIsTheWrittenTextsMeasure) {
    auto with = [](auto change) {
        PacketBlockFields f = tcp_over_ethernet();
        change(f);
        return f;
    };
    // Fields as hostile as a row may hold: breaks of every kind, a CR LF
    // pair split by the writer's own text, surrogates, values wider than
    // their fields, lengths of every sign.
    const PacketBlockFields cases[] = {
        tcp_over_ethernet(),
        with([](auto& f) { f.mac_src.reset(); f.mac_dst = QString(); }),
        with([](auto& f) { f.icmp_type = 0; f.icmp_code = 255; }),
        with([](auto& f) { f.icmp_type = -1; f.icmp_code = 65535; }),
        with([](auto& f) { f.length = -42; }),
        with([](auto& f) { f.length = std::numeric_limits<qint64>::min(); }),
        with([](auto& f) { f.length = std::numeric_limits<qint64>::max(); }),
        with([](auto& f) { f.time = "a\r"; f.protocol = "\nb"; }),
        with([](auto& f) { f.protocol = QString(70, u'x') + u'\r'; }),
        with([](auto& f) { f.src_ep = "\r\n\r\n"; f.dst_ep = "\u2029\uFDD0\uFDD1\u2028"; }),
        with([](auto& f) { f.mac_src = QString(64, u'\r'); f.mac_dst = "\n"; }),
        with([](auto& f) { f.src_ep = QString(100, u'y'); f.protocol = QString(); f.time = QString(); }),
        with([](auto& f) { f.src_ep = "\U0001F4E4\U0001F4E5"; f.dst_ep = QString(QChar(0xD800)) + "x"; }),
    };
    for (const PacketBlockFields& f : cases) {
        // Breaks are turned into line feeds before counting, so a CR LF pair is one character: the
        // source "\r\n\r\n" adds two characters and two lines. Sizes here are UTF-16 units, unlike
        // points() above, so an emoji counts as two.
        const QString lines = with_line_feeds(packet_block(f));
        EXPECT_EQ(packet_block_measure(f), (LogTextMeasure{line_count_of(lines), lines.size()}))
            << packet_block(f).toStdString();
    }
}

// A held row's block is written from its numbers: it must be the block of
// the texts the row shows, and its measure that block's.
TEST(PacketBlock, RowsBlockIsTheBlockOfItsShownTexts) {
    const std::uint8_t odd_arp[3] = {0xab, 0x01, 0xff};
    PacketRow arp_odd = test::shown_row(u"23:59:59.999", u"ARP", u"N/A", u"N/A", u"N/A", u"N/A", 42,
                                        u"02:00:00:aa:bb:01", u"ff:ff:ff:ff:ff:ff");
    // Set as raw bytes after the row is built: three bytes are neither an IPv4 nor an IPv6
    // address. The destination stays absent, so one row covers both an odd and a missing ARP
    // address.
    arp_odd.src_ip = NetAddress::of_length(odd_arp, 3);
    const PacketRow rows[] = {
        test::shown_row(u"09:05:03.042", u"TCP", u"192.168.1.10", u"10.0.0.1", u"443", u"51000", 74,
                        u"02:00:00:aa:bb:01", u"02:00:00:aa:bb:02"),
        test::shown_row(u"00:00:00.000", u"ICMP", u"10.0.0.1", u"10.0.0.2", u"N/A", u"N/A", 98, {}, {}, 0, 0),
        test::shown_row(u"12:00:00.001", u"UDP", u"2001:db8::1", u"::ffff:192.0.2.1", u"0", u"65535", 1514),
        test::shown_row(u"12:00:00.001", u"Unknown", u"N/A", u"N/A", u"N/A", u"N/A", 0),
        arp_odd,
    };
    // The fields are put together from the same text functions that show a row, then both
    // overloads of packet_block must give equal text. A new field in the block has to be copied
    // here too, or the two sides will differ.
    for (const PacketRow& row : rows) {
        PacketBlockFields f;
        f.time = packet_time_text(row.time);
        f.protocol = protocol_text(row.protocol);
        f.src_ep = format_endpoint(address_text(row.src_ip), port_text(row.src_port));
        f.dst_ep = format_endpoint(address_text(row.dst_ip), port_text(row.dst_port));
        f.length = row.length;
        f.mac_src = mac_text(row.mac_src);
        f.mac_dst = mac_text(row.mac_dst);
        f.icmp_type = row.icmp_type;
        f.icmp_code = row.icmp_code;
        EXPECT_EQ(packet_block(row), packet_block(f));
        const QString lines = with_line_feeds(packet_block(f));
        // The row's measure is held against the text built from the fields, not against the row's
        // own block.
        EXPECT_EQ(packet_block_measure(row), (LogTextMeasure{line_count_of(lines), lines.size()}))
            << packet_block(f).toStdString();
    }
}

TEST(PacketBlock, LengthDigitsAsNumbersAreWritten) {
    // The smallest qint64 has no positive counterpart, so digits made by negating the number first
    // would overflow on it. With its sign it is 20 characters long, still well inside the field.
    for (const qint64 length : {qint64(0), qint64(7), qint64(-1), qint64(1514),
                                std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}) {
        PacketBlockFields f = tcp_over_ethernet();
        f.length = length;
        EXPECT_TRUE(packet_block(f).contains(QStringLiteral("Length: ") + QString::number(length) + " bytes"))
            << length;
    }
}

TEST(PacketBlock, InTheViewOneEmptyLineFollowsEachBlockAndNoneFollowsEvents) {
    QTextEdit view;
    view.append(packet_block(tcp_over_ethernet()));
    view.append(event_line(QTime(10, 0, 0), QStringLiteral("a")));
    view.append(event_line(QTime(10, 0, 1), QStringLiteral("b")));
    view.append(packet_block(tcp_over_ethernet()));
    const QStringList lines = view.toPlainText().split(u'\n');
    // Nine lines of block and its empty line, two events, then the second block and its empty
    // line: 22. This is an ASSERT because the indexes below would run past the end of a shorter
    // list.
    ASSERT_EQ(lines.size(), 9 + 1 + 2 + 9 + 1);
    EXPECT_TRUE(lines[0].startsWith(u'\u250C')) << "the first entry is the first line";
    // The block's own line feed already made the empty line at 9, so the first event is at 10 and
    // the second follows it directly.
    EXPECT_EQ(lines[9], QString());
    EXPECT_EQ(lines[10], QStringLiteral("[10:00:00] a"));
    EXPECT_EQ(lines[11], QStringLiteral("[10:00:01] b"));
    EXPECT_TRUE(lines[12].startsWith(u'\u250C'));
    EXPECT_EQ(lines.last(), QString()) << "the text ends with the block's line feed";
}

}  // namespace
}  // namespace kestrune
