// The plain-text report: the worked example character for character, the
// title block, column widths, caps and cuts, and the packet entries.
#include "reports/core/text_report.h"
#include "tests/reports/report_fixtures.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace kestrune {
namespace {

using test::CaptureRun;
using test::mac;
using test::shown_row;

// A file that cannot be opened is reported as a failure with its name, and the empty text returned
// then fails the caller's comparison too. EXPECT is used because ASSERT can only return from a
// function without a result.
QString fixture(const char* name) {
    QFile file(test::source_path(QStringLiteral("tests/reports/fixtures/") + QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

QStringList table_lines(const QString& report) {
    const qsizetype start = report.indexOf(QStringLiteral("\nPACKET TABLE\n"));
    const qsizetype end = report.indexOf(QStringLiteral("\n\nPACKETS\n"));
    return report.mid(start + 1, end - start - 1).split(u'\n');
}

// Compares only from the table on; the date, title and log before it are checked by the next test.
TEST(TextReport, ExampleFromPacketTableToTheEnd) {
    const QString report = text_report(test::example_run().snapshot());
    const qsizetype start = report.indexOf(QStringLiteral("PACKET TABLE"));
    // Stops here when the heading is missing, since mid() from -1 would compare something other
    // than the tail.
    ASSERT_GE(start, 0);
    EXPECT_EQ(report.mid(start), fixture("text_report_arp_icmp_tail.txt"));
}

TEST(TextReport, TitleBlockAndLog) {
    CaptureRun run = test::example_run();
    // 147 is the width of the example's table. The columns take 12, 8, 12, 11, 8, 8, 6, 17, 17, 9
    // and 9 characters, together 117, and the ten separators of three characters add 30. An
    // address or MAC of another length in the example run changes this number.
    const QString rule(147, u'=');
    const QString dashes(147, u'-');
    const QString head = rule + QStringLiteral("\nKestrune - NETWORK REPORT\nTollimer\nGenerated: 2025-01-02 03:04:05\n") +
                         rule + QStringLiteral("\n\nDETAILED LOG\n") + dashes + u'\n' + run.log_text +
                         QStringLiteral("\n\nPACKET TABLE\n");
    EXPECT_TRUE(text_report(run.snapshot()).startsWith(head));

    // A log that ends in a line feed keeps it: two empty lines follow.
    run.log_text += u'\n';
    // The log's own line feed and the two that follow it make three in a row, so the report
    // neither trims the log nor merges the empty lines.
    EXPECT_TRUE(text_report(run.snapshot()).contains(run.log_text + QStringLiteral("\n\nPACKET TABLE\n")));
    // The UTF-8 form is the same report.
    EXPECT_EQ(QString::fromUtf8(text_report_utf8(run.snapshot())), text_report(run.snapshot()));
}

TEST(TextReport, WidthsCapsAndCuts) {
    CaptureRun run;
    // The longest IPv6 text there is: no group of zeros to compress.
    const QString v6 = QStringLiteral("2001:db8:1111:2222:3333:ff00:42:8329");
    // Each row pushes a different column to its limit: the second has a 36-character address, the
    // third a 12-digit length. No row has a MAC address or ICMP values, so those columns stay as
    // wide as their names.
    run.rows = {shown_row(u"10:00:00.000", u"IP", u"1.2.3.4", u"5.6.7.8", u"N/A", u"N/A", 20),
                shown_row(u"10:00:00.001", u"TCP", v6, u"::1", u"65535", u"80", 1514),
                shown_row(u"10:00:00.002", u"Ethernet", u"N/A", u"N/A", u"N/A", u"N/A", 123456789012)};
    const QString report = text_report(run.snapshot());
    const QStringList table = table_lines(report);
    // Widths: 12, 8, 32 (cap), 7, 8, 8, 8 (cap), 7, 7, 9, 9: 115 + 30.
    const qsizetype width = 145;
    // Heading and divider, column names and divider, then three rows. The indexing below relies on
    // this count.
    ASSERT_EQ(table.size(), 2 + 2 + 3);
    // Skips the heading, which is not padded. Rows have the full width as well, so the last column
    // is filled up with spaces even behind a short value.
    for (const QString& line : table.mid(1)) EXPECT_EQ(line.size(), width) << qPrintable(line);
    EXPECT_EQ(table[2], QStringLiteral("Time         | Protocol | Source IP                        | Dest IP | "
                                       "Src Port | Dst Port |   Length | MAC Src | MAC Dst | ICMP Type | ICMP Code"));
    // The first 32 characters end at the colon before the last group, so "8329" is dropped from
    // the table. Ports are set to the right of their column, addresses to the left.
    EXPECT_TRUE(table[5].contains(QStringLiteral("| ") + v6.left(32) + QStringLiteral(" | ::1     |    65535 |       80 |")));
    EXPECT_TRUE(table[6].startsWith(QStringLiteral("10:00:00.002 | Ethernet | N/A")));
    // A length that is too wide keeps its first eight digits, so 123456789012 reads 12345678 here;
    // the entry below the table has the full number.
    EXPECT_TRUE(table[6].contains(QStringLiteral("| 12345678 |")));
    // The entry shows every value whole.
    EXPECT_TRUE(report.contains(QStringLiteral("#0002  [10:00:00.001]  TCP  ") + v6 +
                                QStringLiteral(":65535 \u2192 ::1:80  (1514 bytes)\n(no payload)\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("#0003  [10:00:00.002]  Ethernet  N/A:N/A \u2192 N/A:N/A  (123456789012 bytes)")));
}

TEST(TextReport, MinimumWidthsAreTheHeadersAndTheRuleIsAtLeastTheDivider) {
    CaptureRun run;
    // No value here is longer than its column's name, apart from the time. The widths are then 12,
    // 8, 9, 7, 8, 8, 6, 7, 7, 9 and 9, together 90, and the ten separators bring the line to 120.
    run.rows = {shown_row(u"01:00:00.000", u"IP", u"1.2.3.4", u"5.6.7.8", u"N/A", u"N/A", 1)};
    const QStringList table = table_lines(text_report(run.snapshot()));
    // Every column as wide as its header, but the time's twelve characters.
    EXPECT_EQ(table[1], QString(120, u'-'));
    EXPECT_EQ(table[3], QString(120, u'-'));
    EXPECT_EQ(table[2], QStringLiteral("Time         | Protocol | Source IP | Dest IP | Src Port | Dst Port | Length | "
                                       "MAC Src | MAC Dst | ICMP Type | ICMP Code"));
}

TEST(TextReport, EntryLines) {
    struct Case {
        const char* name;
        PacketRow row;
        PacketPayload payload;
        // Everything from the end of the summary line to the end of the report, so a line too many
        // fails as surely as a missing one.
        const char* expected_after_summary;
    };
    // Type 0 and code 0 are values that are present, not absent ones; the first case fails if a
    // zero is taken for "no ICMP".
    const PacketRow base =
        shown_row(u"10:00:00.000", u"ICMP", u"198.51.100.1", u"198.51.100.2", u"N/A", u"N/A", 98, {}, {}, 0, 0);
    // Changes a copy, so no case sees what another one altered.
    auto with = [&](auto change) {
        PacketRow r = base;
        change(r);
        return r;
    };
    // The ICMP line needs both type and code, while one MAC address is enough for the MAC line,
    // with the other left blank. The preview stops after 64 bytes, four lines of sixteen, though
    // the payload has 100.
    const Case cases[] = {
        {"icmp echo reply 0/0, no mac, no bytes", base, PacketPayload(), "ICMP type=0 code=0\n(no payload)\n"},
        {"icmp type without code", with([](auto& r) { r.icmp_code.reset(); }), PacketPayload(), "(no payload)\n"},
        {"one mac only", with([](auto& r) { r.mac_dst = mac(u"aa:bb:cc:dd:ee:ff"); }), PacketPayload(),
         "MAC Src:    MAC Dst: aa:bb:cc:dd:ee:ff\nICMP type=0 code=0\n(no payload)\n"},
        {"more than 64 bytes: four preview lines",
         with([](auto& r) { r.icmp_type.reset(); r.icmp_code.reset(); }),
         PacketPayload(QByteArray(100, 'A'), QString()),
         "Hex Preview:\n"
         "00000000  41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"
         "00000010  41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"
         "00000020  41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"
         "00000030  41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  |AAAAAAAAAAAAAAAA|\n"},
    };
    for (const Case& c : cases) {
        CaptureRun run;
        run.rows = {c.row};
        run.payloads = {c.payload};
        const QString report = text_report(run.snapshot());
        // The 98 bytes come from the row, also in the case whose payload holds 100.
        const QString summary = QStringLiteral("#0001  [10:00:00.000]  ICMP  198.51.100.1:N/A \u2192 198.51.100.2:N/A  (98 bytes)\n");
        EXPECT_TRUE(report.endsWith(summary + QString::fromUtf8(c.expected_after_summary))) << c.name;
    }
}

TEST(TextReport, MissingPayloadsAndFiveDigitIndices) {
    CaptureRun run;
    const PacketRow row = shown_row(u"10:00:00.000", u"UDP", u"198.51.100.1", u"198.51.100.2", u"53", u"53", 60);
    // Ten thousand rows take the index just past the four digits it is padded to, which must widen
    // it and not cut it.
    for (int i = 0; i < 10000; ++i) run.rows.append(row);
    run.payloads = {PacketPayload(QByteArray(60, '\0'), QString())};  // only the first packet has one
    const QString report = text_report(run.snapshot());
    // The first entry follows its section's divider directly; later entries have an empty line
    // before them.
    EXPECT_TRUE(report.contains(QStringLiteral("\n#0001  [")));
    EXPECT_TRUE(report.contains(QStringLiteral("\n\n#9999  [")));
    EXPECT_TRUE(report.contains(QStringLiteral("\n\n#10000  [")));
    // The payload list is shorter than the row list, and the 10000 - 1 packets beyond its end
    // count as having no payload.
    EXPECT_EQ(report.count(QStringLiteral("(no payload)")), 9999);
    EXPECT_EQ(report.count(QStringLiteral("Hex Preview:")), 1);
    EXPECT_TRUE(report.endsWith(QStringLiteral("(60 bytes)\n(no payload)\n")));
}

}  // namespace
}  // namespace kestrune
