// Reading the log back: event lines, blocks with their optional lines, and
// every text that must be passed over without a packet or an event.
#include "detailed_log/log_parser.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Feeds hand-built log text to parse_detailed_log and compares the events and packets it returns
// with expected ones. Small helpers draw single lines, block() stacks them in log order, and udp()
// gives the packet such a block must yield, so the values in these two have to stay in step. Later
// tests swap one line by its index: 1 header, 3 Source, 4 Dest, and 5 Length when no optional
// lines are given. The text is drawn here without the log writer, so the parser is checked on its
// own.
const QString kTop = u'\u250C' + QString(78, QChar(0x2500)) + u'\u2510';
const QString kDivider = u'\u251C' + QString(78, QChar(0x2500)) + u'\u2524';
const QString kBottom = u'\u2514' + QString(78, QChar(0x2500)) + u'\u2518';

// The label is filled up to 70 characters, so the parser has to end it at the padding and not at
// the border.
QString header(const QString& time, const QString& label) {
    return QStringLiteral("\u2502 [") + time + QStringLiteral("] ") + label.leftJustified(70) + u'\u2502';
}
// An endpoint of 65 characters or more gets no padding and touches the border, because
// leftJustified neither cuts nor adds a space there.
QString source(const QString& ep) { return QStringLiteral("\u2502 \U0001F4E4 Source: ") + ep.leftJustified(65) + u'\u2502'; }
QString dest(const QString& ep) { return QStringLiteral("\u2502 \U0001F4E5 Dest:   ") + ep.leftJustified(65) + u'\u2502'; }
QString mac_src(const QString& m) { return QStringLiteral("\u2502 \U0001F9EC MAC Src: ") + m.leftJustified(64) + u'\u2502'; }
QString mac_dst(const QString& m) { return QStringLiteral("\u2502 \U0001F9EC MAC Dst: ") + m.leftJustified(64) + u'\u2502'; }
// The padding is applied after both numbers are filled in, so the right edge stays put: "ICMP:
// type=0 code=0" has 19 characters and gets 49 spaces.
QString icmp(int type, int code) {
    return QStringLiteral("\u2502 \u2699  ") +
           (QStringLiteral("ICMP: type=%1 code=%2").arg(type).arg(code)).leftJustified(68) + u'\u2502';
}
// The padding shrinks by one for each digit of the number: 60 gets 59 spaces and 1514 gets 57,
// which keeps the right border in one column.
QString length(qint64 n) {
    return QStringLiteral("\u2502 \U0001F4CF Length: %1 bytes").arg(n) + QString(61 - QString::number(n).size(), u' ') +
           u'\u2502';
}

// A block as the view holds it, with `optional` lines between Dest and Length.
QStringList block(const QStringList& optional = {}, const QString& label = QStringLiteral("UDP")) {
    QStringList lines = {kTop, header(QStringLiteral("12:00:00.001"), label), kDivider,
                         source(QStringLiteral("10.0.0.1:5353")), dest(QStringLiteral("10.0.0.2:53"))};
    lines += optional;
    // The empty string at the end makes join() put a line feed after the bottom border. When
    // another list is added, it becomes the blank line between a block and the next entry.
    lines += {length(60), kBottom, QString()};
    return lines;
}

// Expected result for block() with its default label. The optional values come last in the order
// MAC source, MAC destination, ICMP type, ICMP code; one left out must come back as nullopt, not
// as 0 or an empty text.
ParsedPacket udp(std::optional<QString> ms = std::nullopt, std::optional<QString> md = std::nullopt,
                 std::optional<qint64> type = std::nullopt, std::optional<qint64> code = std::nullopt) {
    return ParsedPacket{QStringLiteral("12:00:00.001"), QStringLiteral("UDP"), QStringLiteral("10.0.0.1"), 5353,
                        QStringLiteral("10.0.0.2"), 53, 60, ms, md, type, code};
}

ParsedEvent event(const char* time, const char* message) {
    return ParsedEvent{QString::fromUtf8(time), QString::fromUtf8(message)};
}

const QString kMacA = QStringLiteral("02:00:00:aa:bb:01");
// Mixed case on purpose: the parser has to return the letters as they stand in the log.
const QString kMacB = QStringLiteral("FF:ff:ff:ff:ff:ff");
// Placed behind a block, this event shows that reading goes on after the bottom border and that no
// line of the block was taken for an event.
const QString kAfter = QStringLiteral("[12:00:01] after");

TEST(ParseDetailedLog, Cases) {
    struct Case {
        const char* name;
        QString text;
        QList<ParsedEvent> events;
        QList<ParsedPacket> packets;
    };
    // With one optional line the bottom border has index 7, so the first seven entries end with
    // the Length line. Every value is there, yet no packet may come out, since only the border
    // completes a block.
    const QStringList cut_off = block({mac_src(kMacA)}).mid(0, 7);
    const Case cases[] = {
        {"empty log", QString(), {}, {}},
        {"after CLEAR", QStringLiteral("[12:00:00] Log cleared"), {event("12:00:00", "Log cleared")}, {}},
        {"symbol kept, spaces after bracket dropped, spaces at end kept",
         QStringLiteral("[09:05:03]   \u25B6 Monitoring started  "),
         {event("09:05:03", "\u25B6 Monitoring started  ")}, {}},
        {"unicode white space after the bracket", QStringLiteral("[09:05:03]\u00A0\u3000x"),
         {event("09:05:03", "x")}, {}},
        {"empty message", QStringLiteral("[09:05:03] "), {event("09:05:03", "")}, {}},
        {"no white space after the bracket", QStringLiteral("[09:05:03]x"), {}, {}},
        {"event rule anchored at line start", QStringLiteral(" [09:05:03] x\nx[09:05:03] y"), {}, {}},
        {"one-digit hour is no event", QStringLiteral("[9:05:03] x"), {}, {}},
        {"continuation of a multi-line message", QStringLiteral("[10:00:00] first\nsecond\n[10:00:01] third"),
         {event("10:00:00", "first"), event("10:00:01", "third")}, {}},
        {"no optional lines", (block() + QStringList{kAfter}).join(u'\n'), {event("12:00:01", "after")}, {udp()}},
        {"one optional line", (block({mac_src(kMacA)}) + QStringList{kAfter}).join(u'\n'),
         {event("12:00:01", "after")}, {udp(kMacA)}},
        {"two optional lines", (block({mac_src(kMacA), mac_dst(kMacB)}) + QStringList{kAfter}).join(u'\n'),
         {event("12:00:01", "after")}, {udp(kMacA, kMacB)}},
        {"three optional lines, icmp 0/0",
         (block({mac_src(kMacA), mac_dst(kMacB), icmp(0, 0)}) + QStringList{kAfter}).join(u'\n'),
         {event("12:00:01", "after")}, {udp(kMacA, kMacB, 0, 0)}},
        {"icmp line alone", block({icmp(11, 1)}).join(u'\n'), {}, {udp(std::nullopt, std::nullopt, 11, 1)}},
        {"bottom border is the last line", block().mid(0, 7).join(u'\n'), {}, {udp()}},
        {"two blocks back to back", (block() + block()).join(u'\n'), {}, {udp(), udp()}},
        {"cut off before the bottom border", cut_off.join(u'\n') + u'\n', {}, {}},
        {"cut off inside the optional lines", block({mac_src(kMacA)}).mid(0, 6).join(u'\n'), {}, {}},
        {"carriage return line feeds", (block() + QStringList{kAfter}).join(QStringLiteral("\r\n")),
         {event("12:00:01", "after")}, {udp()}},
    };
    // Both lists are compared in full, so an extra event or packet fails a case just as a missing
    // one does.
    for (const Case& c : cases) {
        const ParsedLog log = parse_detailed_log(c.text);
        EXPECT_EQ(log.events, c.events) << c.name;
        EXPECT_EQ(log.packets, c.packets) << c.name;
    }
}

TEST(ParseDetailedLog, EndpointsAndProtocolLabels) {
    struct Case {
        QString ep;
        const char* ip;
        std::optional<qint64> port;
    };
    const Case cases[] = {
        {QStringLiteral("[fe80::1]:51000"), "fe80::1", 51000},
        {QStringLiteral("[fe80::1]"), "fe80::1", std::nullopt},
        {QStringLiteral("N/A"), "N/A", std::nullopt},
        {QStringLiteral("192.0.2.1:80"), "192.0.2.1", 80},
        {QStringLiteral("192.0.2.1:0"), "192.0.2.1", 0},
        {QStringLiteral("192.0.2.1:x"), "192.0.2.1", std::nullopt},
        {QString(65, u'a') + QStringLiteral(":9"), "", 9},  // followed directly by the border
    };
    for (const Case& c : cases) {
        QStringList lines = block();
        // Index 3 is the Source line; the rest of the block stays readable, so a difference can
        // only come from the endpoint.
        lines[3] = source(c.ep);
        const ParsedLog log = parse_detailed_log(lines.join(u'\n'));
        ASSERT_EQ(log.packets.size(), 1) << qPrintable(c.ep);
        // An empty ip in the table stands for the address of 65 letters, which is built at run
        // time and cannot be a literal in the const char* field.
        const QString expected_ip = *c.ip ? QString::fromUtf8(c.ip) : QString(65, u'a');
        EXPECT_EQ(log.packets[0].src_ip, expected_ip) << qPrintable(c.ep);
        EXPECT_EQ(log.packets[0].src_port, c.port) << qPrintable(c.ep);
    }
    // IP is the beginning of IPv6, so a match content with the shorter label would return the
    // wrong protocol for the longer one.
    for (const char* label : {"TCP", "UDP", "ICMP", "IP", "IPv6", "ARP", "Ethernet", "Unknown"}) {
        const ParsedLog log = parse_detailed_log(block({}, QString::fromUtf8(label)).join(u'\n'));
        // The assertion has to stop the test here, because the next line indexes into the list.
        ASSERT_EQ(log.packets.size(), 1) << label;
        EXPECT_EQ(log.packets[0].protocol, QString::fromUtf8(label));
    }
}

// Blocks whose required lines do not match: no packet, and the scan goes on
// with the line after the top border.
TEST(ParseDetailedLog, UnreadableBlocksArePassedOverLineByLine) {
    struct Case {
        const char* name;
        // Index into the list from block() without optional lines, so 5 is Length.
        int line;
        QString replacement;
    };
    const Case cases[] = {
        {"bracketed host without closing bracket", 3, QStringLiteral("\u2502 \U0001F4E4 Source: [fe80::1")},
        {"no header", 1, QStringLiteral("\u2502 nothing here")},
        {"no dest", 4, QStringLiteral("\u2502 Dest:")},
        {"no length digits", 5, QStringLiteral("\u2502 Length: bytes")},
        {"length too large for any integer", 5, QStringLiteral("\u2502 Length: 99999999999999999999999 bytes")},
    };
    for (const Case& c : cases) {
        QStringList bad = block();
        // The other lines stay whole, so the block fails by this one rule. The overlong length
        // does not fit a qint64 and has to cost the packet, not yield a wrong number.
        bad[c.line] = c.replacement;
        // A whole block right after the bad top border is still found.
        const QStringList text = QStringList{kTop} + block() + bad + QStringList{kAfter};
        const ParsedLog log = parse_detailed_log(text.join(u'\n'));
        // Exactly one packet: the stray top border must not swallow the good block behind it, and
        // the bad block must add nothing.
        EXPECT_EQ(log.packets, QList<ParsedPacket>{udp()}) << c.name;
        EXPECT_EQ(log.events, QList<ParsedEvent>{event("12:00:01", "after")}) << c.name;
    }
}

TEST(ParseDetailedLog, RulesAreFoundAnywhereInTheirLine) {
    // Each line hides its value among other text: a first bracket or "Source:" that does not fit,
    // unusual white space, and two MAC rules met in one line. The divider's place holds an empty
    // line, so its content does not matter. In the Dest text the escape takes four hex digits, so
    // the address begins with 203.
    const QStringList lines = {
        kTop,
        QStringLiteral("junk [x] [1.2:3]\t\u00A0Ethernet_more"),
        QString(),
        QStringLiteral("Source:x Source:  [2001:db8::1]:443"),
        QStringLiteral("xDest:\u2003203.0.113.9"),
        QStringLiteral("MAC  Src:aa:bb:cc:dd:ee:ffff and MACDst: 11:22:33:44:55:66"),
        QStringLiteral("ICMP: type=3  code=10"),
        QStringLiteral("Length:  7"),
        kBottom,
    };
    const ParsedLog log = parse_detailed_log(lines.join(u'\n'));
    ASSERT_EQ(log.packets.size(), 1);
    const ParsedPacket& p = log.packets[0];
    EXPECT_EQ(p.time, QStringLiteral("1.2:3"));
    EXPECT_EQ(p.protocol, QStringLiteral("Ethernet"));
    EXPECT_EQ(p.src_ip, QStringLiteral("2001:db8::1"));
    EXPECT_EQ(p.src_port, 443);
    EXPECT_EQ(p.dst_ip, QStringLiteral("203.0.113.9"));
    EXPECT_EQ(p.dst_port, std::nullopt);
    // The text goes on with "ffff"; the value ends after six pairs of digits.
    EXPECT_EQ(p.mac_src, QStringLiteral("aa:bb:cc:dd:ee:ff"));
    EXPECT_EQ(p.mac_dst, QStringLiteral("11:22:33:44:55:66"));
    EXPECT_EQ(p.icmp_type, 3);
    EXPECT_EQ(p.icmp_code, 10);
    EXPECT_EQ(p.length, 7);
}

// Brackets go only as a pair around the text. A lone "[" or "]" stays, and "[]" becomes empty.
TEST(StripIpv6Brackets, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"[fe80::1]", "fe80::1"}, {"fe80::1", "fe80::1"}, {"[]", ""}, {"[", "["},
        {"]", "]"},               {"[a", "[a"},           {"a]", "a]"}, {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(strip_ipv6_brackets(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

}  // namespace
}  // namespace kestrune
