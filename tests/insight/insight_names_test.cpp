// Names from the capture's DNS answers: the same table as tshark's "-z hosts"
// on real captures, and the rules tshark does not have (CNAME chains named
// by the name asked for) or that hostile answers test (escaping, loops,
// bounds).
#include "insight/traffic_insight.h"
#include "tests/insight/dns_frames.h"
#include "tests/statistics/store_from_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>

namespace kestrune {
namespace {

using namespace kestrune::test;

using NameTable = std::map<std::string, std::string>;

// The sorted map makes two tables compare equal whatever order addresses() lists its entries in.
NameTable table_of(const names::CapturedNames& names) {
    NameTable out;
    for (const QString& address : names.addresses())
        out[address.toStdString()] = names.name_of(address).toStdString();
    return out;
}

// Runs tshark over the file and keeps the lines that pair an address with a name. A failed run is
// recorded as a test failure but does not stop the function, so the caller may still get an empty
// table.
NameTable tshark_hosts(const QString& file) {
    const test::CommandOutcome run = test::run_command(
        QStringLiteral("tshark"),
        {QStringLiteral("-q"), QStringLiteral("-z"), QStringLiteral("hosts"), QStringLiteral("-r"), file});
    EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
    // The pattern must span the whole line: hex digits, dots and colons cover IPv4 and IPv6 alike,
    // then one tab and a name without spaces. Headings and blank lines do not match and drop out.
    static const QRegularExpression host_line(QStringLiteral(R"(^([0-9a-fA-F.:]+)\t(\S+)$)"));
    NameTable out;
    for (const QString& line : run.output.split(u'\n')) {
        const auto m = host_line.match(line);
        // An address listed twice keeps the name of its last line.
        if (m.hasMatch()) out[m.captured(1).toStdString()] = m.captured(2).toStdString();
    }
    return out;
}

TEST(CapturedNames, RealCapturesNameTheAddressesTsharkNames) {
    if (const std::string missing = test::corpus_missing(); !missing.empty()) GTEST_SKIP() << missing;
    // The corpus files whose DNS answers hold A or AAAA records (but for
    // one over ARCNET, a link the dissector does not read).
    for (const char* file : {"edns-opts.pcap", "dnssec.pcap", "dns_udp_2.pcap"}) {
        const QString path = test::corpus_path(QStringLiteral("real/") + QLatin1String(file));
        TrafficInsight insight;
        insight.take(test::store_from_file(path));
        const NameTable theirs = tshark_hosts(path);
        // Two empty tables would compare equal, so a run that found no hosts has to fail here.
        EXPECT_FALSE(theirs.empty()) << file;
        EXPECT_EQ(table_of(insight.names()), theirs) << file;
    }
}

// --- crafted answers ----------------------------------------------------------

NameTable names_of(const QByteArray& frame) {
    // A single frame goes through the steps by hand, without a store: walk_frame fills the layers,
    // dns_answer_names reads them with the same bytes into address and name pairs, and a fresh
    // table takes the pairs.
    const dissect::ByteReader bytes(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                    std::size_t(frame.size()));
    dissect::LayerList layers;
    // 101 is LINKTYPE_RAW: the frame starts at its IPv4 header, with no link layer before it.
    dissect::walk_frame(101, bytes, frame.size(), layers);
    std::vector<names::AddressName> pairs;
    names::dns_answer_names(layers, bytes, pairs);
    names::CapturedNames table;
    table.add(pairs);
    return table_of(table);
}

TEST(CapturedNames, AnswersOfCraftedResponses) {
    const QByteArray www = name({"www", "example", "com"});
    const QByteArray cdn = name({"cdn", "example", "net"});
    const QByteArray edge = name({"edge", "cdn", "test"});
    // The expected table is the whole table, so an address too many fails a case just as a missing
    // one does.
    struct Case {
        const char* what;
        QByteArray frame;
        NameTable expected;
    };
    const Case cases[] = {
        {"an address named by its record's owner",
         udp_frame(response(www, {record(www, 1, a("192.0.2.10"))})),
         {{"192.0.2.10", "www.example.com"}}},
        {"a chain of aliases, matched without regard to case, names its addresses by the name asked for",
         udp_frame(
             response(www, {record(www, 5, cdn), record(name({"CDN", "Example", "NET"}), 5, edge),
                            record(edge, 1, a("192.0.2.20")),
                            record(edge, 28, QByteArray::fromHex("20010db8000000000000000000000020"))})),
         {{"192.0.2.20", "www.example.com"}, {"2001:db8::20", "www.example.com"}}},
        {"the additional section's glue counts, as in tshark",
         udp_frame(response(www, {record(www, 1, a("192.0.2.30"))}, 0x8180,
                            {record(name({"ns1", "example", "com"}), 1, a("192.0.2.31"))})),
         {{"192.0.2.30", "www.example.com"}, {"192.0.2.31", "ns1.example.com"}}},
        {"a control character or escape in a label is shown escaped, the backslash too",
         udp_frame(response(www, {record(name({"a\x1b[31m", "b\\c"}), 1, a("192.0.2.40"))})),
         {{"192.0.2.40", "a\\x1b[31m.b\\\\c"}}},
        {"an alias loop has no head: the record's own name stands",
         udp_frame(
             response(www, {record(www, 5, cdn), record(cdn, 5, www), record(cdn, 1, a("192.0.2.50"))})),
         {{"192.0.2.50", "cdn.example.net"}}},
        {"over TCP, behind its length",
         tcp_frame(response(www, {record(www, 1, a("192.0.2.60"))})),
         {{"192.0.2.60", "www.example.com"}}},
        {"a query's records name nothing",
         udp_frame(response(www, {record(www, 1, a("192.0.2.70"))}, 0x0100)),
         {}},
        {"another class, or an address of the wrong length, names nothing",
         udp_frame(
             response(www, {record(www, 1, a("192.0.2.80"), 3), record(www, 1, QByteArray("\1\2\3", 3))})),
         {}},
        {"a record cut short ends the answers; those before it stand",
         udp_frame(
             response(www, {record(www, 1, a("192.0.2.90")), record(www, 1, a("192.0.2.91")).left(14)})),
         {{"192.0.2.90", "www.example.com"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(names_of(c.frame), c.expected) << c.what;
}

// A table made for two addresses refuses new ones once full but still renames those it holds.
TEST(CapturedNames, FullTableKeepsItsFirstAddressesWithTheirLatestNamesAndCountsTheRest) {
    names::CapturedNames table(2);
    // The bytes a() returns live until the return expression ends, so they are still there while
    // ipv4 reads them.
    const auto pair = [](const char* address, const char* text) {
        return names::AddressName{
            NetAddress::ipv4(reinterpret_cast<const std::uint8_t*>(a(address).constData())), text};
    };
    table.add({pair("192.0.2.1", "one.test"), pair("192.0.2.2", "two.test"), pair("192.0.2.3", "three.test"),
               pair("192.0.2.1", "uno.test"), pair("192.0.2.4", "four.test")});
    EXPECT_EQ(table_of(table), (NameTable{{"192.0.2.1", "uno.test"}, {"192.0.2.2", "two.test"}}));
    EXPECT_EQ(table.left_out(), 2);
    // An address that was left out has no name, so its own text comes back.
    EXPECT_EQ(table.name_or_address(QStringLiteral("192.0.2.3")), QStringLiteral("192.0.2.3"));
}

}  // namespace
}  // namespace kestrune
