// The JSON report: its layout (opening lines, indentation by depth, escapes),
// the member order of every object, and the values that need care.
#include "reports/core/json_report.h"
#include "detailed_log/log_writer.h"
#include "tests/detailed_log/hostile_log_entries.h"
#include "tests/reports/report_fixtures.h"

#include <QBuffer>
#include <QStringList>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;
using test::CaptureRun;

// The ordered json type keeps members in the order they were inserted or parsed, so the returned
// list can be compared with an expected order and not just an expected set.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> out;
    for (const auto& item : object.items()) out.push_back(item.key());
    return out;
}

// Shared by the table rows and the packet objects. The packets parsed from the log have the same
// members in another order, with each port right after its address, so they are compared with a
// list of their own.
const std::vector<std::string> kRowKeys = {"time",    "protocol", "src_ip",  "dst_ip",    "src_port", "dst_port",
                                           "length",  "mac_src",  "mac_dst", "icmp_type", "icmp_code"};

// The example run with a log that the window would hold for it.
CaptureRun logged_run() {
    // The log is one start event, a block for each row in row order, and one stop event. The last
    // line has no line feed, so a test that appends another block must put one in front.
    CaptureRun run = test::example_run();
    QString log = QStringLiteral("[14:03:07] \u25B6 Monitoring started\n");
    for (const PacketRow& r : run.rows) {
        log += packet_block(r) + u'\n';
    }
    run.log_text = log + QStringLiteral("[14:03:08] \u2B1B Monitoring stopped");
    return run;
}

// Splits at line feeds and keeps empty lines. The piece after the last line feed is added too: a
// text of a, line feed, b gives two lines, and a text that ends in a line feed gives an empty last
// line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The condition itself finds the next line feed and stores its position. The step then moves
    // one past it, so the line feed belongs to neither line.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

size_t indent_of(const std::string& line) { return line.find_first_not_of(' '); }

TEST(JsonReport, OpeningLinesAndLastCharacter) {
    // The log must not be empty here, because the opening ends with the bracket of detailed_log
    // still open; an empty list would be closed on the same line.
    const std::string text = json_report(logged_run().snapshot()).dump(2);
    const std::string opening =
        "{\n"
        "  \"app\": \"Kestrune\",\n"
        "  \"organization\": \"Tollimer\",\n"
        "  \"generated_at\": \"2025-01-02T03:04:05\",\n"
        "  \"filter\": \"None\",\n"
        "  \"packet_count\": 2,\n"
        "  \"sections\": {\n"
        "    \"detailed_log\": [\n";
    EXPECT_EQ(text.substr(0, opening.size()), opening);
    // The text ends with the closing brace of the report, with no line feed after it.
    EXPECT_EQ(text.back(), '}');
}

TEST(JsonReport, IndentationByDepth) {
    const std::vector<std::string> lines = lines_of(json_report(logged_run().snapshot()).dump(2));
    // Returns the first line at or after the given index that contains the text. The starting
    // index matters because the name packets occurs both inside detailed_log_parsed and directly
    // under sections.
    auto line_index = [&](const std::string& content, size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(content) != std::string::npos) return i;
        ADD_FAILURE() << content;
        return lines.size() - 1;
    };
    const size_t log = line_index("\"detailed_log\": [");
    EXPECT_EQ(indent_of(lines[log + 1]), 6u) << "detailed_log elements";
    const size_t columns = line_index("\"columns\": [");
    EXPECT_EQ(indent_of(lines[columns + 1]), 8u) << "columns elements";
    const size_t rows = line_index("\"rows\": [");
    EXPECT_EQ(lines[rows + 1], std::string(8, ' ') + "{");
    EXPECT_EQ(indent_of(lines[rows + 2]), 10u) << "row members";
    // The search starts at the rows because the parsed log, written earlier, has a packets list of
    // its own. Its deeper indentation also contains these four spaces, so a search from the top
    // would stop there.
    const size_t packets = line_index("    \"packets\": [", rows);
    EXPECT_EQ(lines[packets + 1], std::string(6, ' ') + "{");
    EXPECT_EQ(lines[packets + 2], std::string(8, ' ') + "\"index\": 1,");
    const size_t events = line_index("\"events\": [");
    EXPECT_EQ(lines[events + 1], std::string(8, ' ') + "{");
    EXPECT_EQ(lines[events + 2], std::string(10, ' ') + "\"time\": \"14:03:07\",");
    // Searching from the events finds the inner list, which follows them directly. Its objects sit
    // two spaces deeper than those of the outer packets list.
    const size_t parsed = line_index("\"packets\": [", events);
    EXPECT_EQ(lines[parsed + 1], std::string(8, ' ') + "{");
    // The brace is one line after the list opens, then come time, protocol and src_ip, so src_port
    // is on the fifth. The first packet is ARP and has no port, which the parsed log gives as
    // null.
    EXPECT_EQ(lines[parsed + 5], std::string(10, ' ') + "\"src_port\": null,");
    for (const std::string& line : lines) EXPECT_NE(line.back(), ' ') << line;
}

TEST(JsonReport, MemberOrderOfEveryObject) {
    // The report is dumped and parsed again, so the order checked is that of the written text, not
    // merely that of the value in memory.
    const json report = json::parse(json_report(logged_run().snapshot()).dump(2));
    EXPECT_EQ(keys(report),
              (std::vector<std::string>{"app", "organization", "generated_at", "filter", "packet_count", "sections"}));
    const json& sections = report["sections"];
    EXPECT_EQ(keys(sections),
              (std::vector<std::string>{"detailed_log", "detailed_log_parsed", "packet_table", "packets"}));
    EXPECT_EQ(keys(sections["detailed_log_parsed"]), (std::vector<std::string>{"events", "packets"}));
    EXPECT_EQ(keys(sections["packet_table"]), (std::vector<std::string>{"columns", "rows"}));
    EXPECT_EQ(sections["packet_table"]["columns"],
              json({"Time", "Protocol", "Source IP", "Dest IP", "Src Port", "Dst Port", "Length", "MAC Src",
                    "MAC Dst", "ICMP Type", "ICMP Code"}));
    for (const json& row : sections["packet_table"]["rows"]) EXPECT_EQ(keys(row), kRowKeys);
    // A packet object is its number, then the members of a table row in the same order, then the
    // three payload texts.
    std::vector<std::string> packet_keys = {"index"};
    packet_keys.insert(packet_keys.end(), kRowKeys.begin(), kRowKeys.end());
    packet_keys.insert(packet_keys.end(), {"raw_hex", "raw_ascii", "layers_text"});
    for (const json& packet : sections["packets"]) EXPECT_EQ(keys(packet), packet_keys);
    for (const json& event : sections["detailed_log_parsed"]["events"])
        EXPECT_EQ(keys(event), (std::vector<std::string>{"time", "message"}));
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_EQ(sections["detailed_log_parsed"]["packets"].size(), 2u);
    for (const json& parsed : sections["detailed_log_parsed"]["packets"])
        EXPECT_EQ(keys(parsed),
                  (std::vector<std::string>{"time", "protocol", "src_ip", "src_port", "dst_ip", "dst_port", "length",
                                            "mac_src", "mac_dst", "icmp_type", "icmp_code"}));
}

TEST(JsonReport, ValuesOfRowsPacketsAndParsedPackets) {
    CaptureRun run = logged_run();
    // Both added rows come without a payload, so the run has four rows but two payloads. The
    // second has ICMP type 0 and code 0, values that must not be mistaken for missing ones.
    run.rows.append(test::shown_row(u"14:03:09.000", u"TCP", u"2001:db8::1", u"2001:db8::2", u"443", u"51000", 60));
    run.rows.append(
        test::shown_row(u"14:03:09.001", u"ICMP", u"198.51.100.1", u"198.51.100.2", u"N/A", u"N/A", 98, {}, {}, 0, 0));
    // The block writes IPv6 endpoints with brackets and port, the form that the parser has to take
    // apart again. The ICMP row added above gets no block in the log.
    run.log_text += u'\n' + packet_block({"14:03:09.000", "TCP", "[2001:db8::1]:443", "[2001:db8::2]:51000", 60,
                                          {}, {}, {}, {}});
    run.filter_text = QStringLiteral("198.51.100.1");
    const json report = json::parse(json_report(run.snapshot()).dump(2));
    const json& s = report["sections"];
    EXPECT_EQ(report["filter"], "198.51.100.1");
    // The count follows the rows; the payload list has just two entries.
    EXPECT_EQ(report["packet_count"], 4);
    ASSERT_EQ(s["packet_table"]["rows"].size(), 4u);
    ASSERT_EQ(s["packets"].size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s["packets"][i]["index"], i + 1);

    const json& arp = s["packets"][0];
    // Table rows and packet objects keep the port as the text shown, N/A included. The parsed log
    // differs: it holds a number, or null when there is no port.
    EXPECT_EQ(arp["src_port"], "N/A");
    EXPECT_EQ(arp["icmp_type"], nullptr);
    EXPECT_EQ(arp["mac_dst"], "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(arp["raw_hex"].get<std::string>().substr(0, 8), "FF FF FF");
    EXPECT_EQ(arp["layers_text"], "Ethernet II\n  Type: ARP (0x0806)");
    EXPECT_EQ(s["packet_table"]["rows"][1]["icmp_type"], 8);
    EXPECT_EQ(s["packet_table"]["rows"][1]["icmp_code"], 0);

    const json& tcp = s["packets"][2];  // no payload entry: three empty texts
    EXPECT_EQ(tcp["src_port"], "443");
    // A MAC address that is absent becomes null, while the missing payload texts below become
    // empty strings.
    EXPECT_EQ(tcp["mac_src"], nullptr);
    EXPECT_EQ(tcp["raw_hex"], "");
    EXPECT_EQ(tcp["raw_ascii"], "");
    EXPECT_EQ(tcp["layers_text"], "");
    const json& echo_reply = s["packet_table"]["rows"][3];
    // Zero is a real type and code, an echo reply, and has to appear as the number 0 and not as
    // null.
    EXPECT_EQ(echo_reply["icmp_type"], 0);
    EXPECT_EQ(echo_reply["icmp_code"], 0);

    const json& parsed = s["detailed_log_parsed"]["packets"];
    ASSERT_EQ(parsed.size(), 3u) << "the parser finds what the log holds";
    EXPECT_EQ(parsed[0]["src_port"], nullptr);
    EXPECT_EQ(parsed[1]["icmp_type"], 8);
    EXPECT_EQ(parsed[1]["icmp_code"], 0);
    // The brackets are gone and the port has been split off as a number: the endpoint
    // [2001:db8::1]:443 becomes the address 2001:db8::1 and the port 443.
    EXPECT_EQ(parsed[2]["src_ip"], "2001:db8::1");
    EXPECT_EQ(parsed[2]["src_port"], 443);
    EXPECT_EQ(parsed[2]["dst_port"], 51000);
    EXPECT_EQ(parsed[2]["mac_src"], nullptr);
}

TEST(JsonReport, DetailedLogLinesSplitAtEveryBreakAndDropBlankLines) {
    // Besides line feed and carriage return, the breaks here are vertical tab, form feed, 1C to
    // 1E, U+0085, U+2028 and U+2029. The character 1F is not a break but counts as blank, so the
    // line of tab, U+00A0, U+3000 and 1F is dropped. The literal is split before the f because the
    // compiler would otherwise read that letter as another digit of the hex escape.
    const QString log = QStringLiteral("[10:00:00] a\n\n   \n\t\u00A0\u3000\x1f\na\rb\r\nc\vd\fe\x1c" "f\x1dg\x1eh\u0085i\u2028j\u2029k  \n  l");
    const json lines = detailed_log_lines(log);
    // Blank lines go, but the lines that stay are not trimmed: k keeps its two trailing spaces and
    // l its two leading ones.
    EXPECT_EQ(lines, json({"[10:00:00] a", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k  ", "  l"}));
    // A null string gives an empty array, not a json null.
    EXPECT_EQ(detailed_log_lines(QString()), json::array());
    // The empty line after each block is left out.
    const json block_lines = detailed_log_lines(logged_run().log_text);
    // The start event, nine lines for the ARP block, ten for the ICMP block and the stop event
    // make 21.
    EXPECT_EQ(block_lines.size(), 1u + 9 + 10 + 1);
}

TEST(JsonReport, EscapesAndCharactersWrittenAsThemselves) {
    CaptureRun run = test::example_run();
    run.payloads.replace(0, PacketPayload(QByteArray(), QStringLiteral("a\nb\t\"q\"\\ \x1f\x01\x7f \u00E9 \u250C \U0001F4E4 /")));
    run.log_text.clear();
    const std::string text = json_report(run.snapshot()).dump(2);
    // Control characters below 0x20 are escaped, by a short form where JSON has one and by four
    // hex digits otherwise. The character 7F, the slash and the non-ASCII characters are written
    // as themselves, the latter as UTF-8 bytes.
    EXPECT_NE(text.find("\"layers_text\": \"a\\nb\\t\\\"q\\\"\\\\ \\u001f\\u0001\x7f \xC3\xA9 \xE2\x94\x8C \xF0\x9F\x93\xA4 /\""),
              std::string::npos);
    // An empty list stays on one line, without a break between its brackets.
    EXPECT_NE(text.find("\"detailed_log\": [],"), std::string::npos);
    EXPECT_NE(text.find("\"packets\": []"), std::string::npos) << "the parser's empty list";
}

// The export writes the text as it makes it; it must be the value's dump(2)
// to the byte, whatever the texts hold.
TEST(JsonReport, WrittenTextIsTheDumpOfTheValue) {
    CaptureRun escapes = test::example_run();
    // The literal keeps its leading zero byte because its length comes from the array, not from a
    // terminator. The high surrogate in the layer text is followed by an x, so it cannot form a
    // pair.
    escapes.payloads.replace(1, PacketPayload(QByteArrayLiteral("\x00\x7f\xff\\\""),
                                        QStringLiteral("\b\f\n\r\t\x01\x1f\x7f\"\\/\u00E9\u2028\U0001F9EC") + QChar(0xD800) + u'x'));  // a lone surrogate too
    escapes.log_text = QStringLiteral("[10:00:00] \"quoted\" \\ tab\there\n\u00A0\n[10:00:01] \U0001F4E4");
    escapes.filter_text = QString();
    CaptureRun no_log = test::example_run();
    no_log.log_text.clear();
    CaptureRun no_packets;
    // Together these cover a full log, texts full of escapes, packets without a log, and a run
    // with nothing in it, where the empty lists have to match as well.
    const CaptureRun runs[] = {logged_run(), escapes, no_log, no_packets};
    for (const CaptureRun& run : runs) {
        // A new buffer for each run keeps the output of one from being compared as part of the
        // next.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        write_json_report(run.snapshot(), buffer);
        EXPECT_EQ(buffer.data().toStdString(), json_report(run.snapshot()).dump(2));
    }
}

// The export reads the parsed log from the log's entries; the parser's
// reading of the log's text is what it must write, to the byte, for logs
// of every kind of entry, hostile ones among them.
TEST(JsonReport, ParsedLogFromTheEntriesIsWrittenAsTheTextReadsBack) {
    const PacketPayloadList no_payloads;
    const QDateTime at(QDate(2025, 1, 2), QTime(3, 4, 5));
    const auto written = [](const ReportSnapshot& snapshot, ReportProgress& progress) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        write_json_report(snapshot, buffer, progress);
        return buffer.data();
    };
    int logs = 0;
    test::for_each_mixed_log(300, 12, [&](const test::LogOfEntries& log) {
        // The reference snapshot carries the whole log as text, so its parsed section comes from
        // reading that text back.
        const ReportSnapshot from_text{log.rows, no_payloads, log.plain_text(), QStringLiteral("None"), at};
        ReportSnapshot from_entries{log.rows, no_payloads, QString(), QStringLiteral("None"), at};
        // The same log is given as entries instead, in pieces of 7, so small that lines are split
        // across them. The result must not depend on where a piece ends.
        set_log_from_entries(from_entries, log.entries, log.rows, 7);
        ReportProgress unwatched, progress;
        const QByteArray expected = written(from_text, unwatched);
        ASSERT_EQ(written(from_entries, progress).toStdString(), expected.toStdString())
            << log.plain_text().toStdString();
        // At the end the work reported as done must equal the announced total, so that progress
        // neither stops short nor runs past it.
        EXPECT_EQ(progress.done(), progress.total());
        ++logs;
    });
    // A failed ASSERT leaves just the callback, before the counter is raised. The count shows that
    // all 300 logs were compared to the end, and that the helper did call back for them.
    EXPECT_EQ(logs, 300);
}

}  // namespace
}  // namespace kestrune
