// The conversations, endpoints and protocol hierarchy of real captures equal
// what tshark counts in the same files.
#include "statistics/traffic_statistics.h"
#include "tests/statistics/store_from_file.h"
#include "tests/statistics/tshark_tables.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>

namespace kestrune {
namespace {

// One row of a conversation table. In the TCP table `a` and `b` hold "address:port", in the IP
// table the address alone.
struct TsharkPair {
    QString a, b;
    qint64 b_to_a_packets = 0, a_to_b_packets = 0;
    QString b_to_a_bytes, a_to_b_bytes;  // as printed: "4939 bytes", "11 kB"
};

// The fields stand in the order of the table's columns, since tshark_tables() fills them by
// position; moving one would silently swap figures.
struct TsharkEndpoint {
    qint64 packets = 0, bytes = 0, tx_packets = 0, tx_bytes = 0, rx_packets = 0, rx_bytes = 0;
};

struct TsharkTables {
    std::vector<TsharkPair> ip_pairs, tcp_pairs;
    std::map<QString, TsharkEndpoint> endpoints;
    std::map<QStringList, std::pair<qint64, qint64>> hierarchy;  // path of names -> frames, bytes
};

// Gets the four tables from a single tshark run. The last heading seen decides which pattern a
// line is tried against, and a line that does not fit it, such as a rule or a column title, is
// skipped.
TsharkTables tshark_tables(const QString& file) {
    const test::CommandOutcome run = test::run_command(
        QStringLiteral("tshark"),
        {QStringLiteral("-q"), QStringLiteral("-z"), QStringLiteral("conv,ip"), QStringLiteral("-z"),
         QStringLiteral("conv,tcp"), QStringLiteral("-z"), QStringLiteral("endpoints,ip"),
         QStringLiteral("-z"), QStringLiteral("io,phs"), QStringLiteral("-r"), file});
    // A failed run is reported here but still parsed, so the later comparisons run against
    // whatever rows were printed.
    EXPECT_EQ(run.exit_code, 0) << run.output.toStdString();
    static const QRegularExpression pair_line(
        QStringLiteral(R"(^(\S+)\s+<->\s+(\S+)\s+(\d+)\s+(\d+ \S+)\s+(\d+)\s+(\d+ \S+)\s+\d+\s+\d+ \S+)"));
    // Wants six bare numbers up to the end of the line, so the column titles do not match.
    static const QRegularExpression endpoint_line(
        QStringLiteral(R"(^(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*$)"));
    // The leading spaces are captured because their number gives the depth in the tree.
    static const QRegularExpression hierarchy_line(
        QStringLiteral(R"(^( *)(\S+)\s+frames:(\d+) bytes:(\d+))"));
    TsharkTables tables;
    QString section;
    QStringList path;
    for (const QString& line : run.output.split(u'\n')) {
        // A section lasts until the next known heading. The heading line itself also reaches the
        // branches below, where it fails the row pattern.
        if (line.contains(QStringLiteral("IPv4 Conversations")))
            section = QStringLiteral("ip");
        else if (line.contains(QStringLiteral("TCP Conversations")))
            section = QStringLiteral("tcp");
        else if (line.contains(QStringLiteral("IPv4 Endpoints")))
            section = QStringLiteral("endpoints");
        else if (line.contains(QStringLiteral("Protocol Hierarchy Statistics")))
            section = QStringLiteral("phs");
        if (section == u"ip" || section == u"tcp") {
            const auto m = pair_line.match(line);
            if (!m.hasMatch()) continue;
            // Captures 4 and 5 change places: the row alternates packets and bytes, while the
            // struct holds both packet counts first.
            TsharkPair pair{
                m.captured(1), m.captured(2), m.captured(3).toLongLong(), m.captured(5).toLongLong(),
                m.captured(4), m.captured(6)};
            (section == u"ip" ? tables.ip_pairs : tables.tcp_pairs).push_back(pair);
        } else if (section == u"endpoints") {
            const auto m = endpoint_line.match(line);
            if (!m.hasMatch()) continue;
            tables.endpoints[m.captured(1)] = {m.captured(2).toLongLong(), m.captured(3).toLongLong(),
                                               m.captured(4).toLongLong(), m.captured(5).toLongLong(),
                                               m.captured(6).toLongLong(), m.captured(7).toLongLong()};
        } else if (section == u"phs") {
            const auto m = hierarchy_line.match(line);
            if (!m.hasMatch()) continue;
            // Two spaces of indent are one level. After eth, ip, udp the path is [eth, ip, udp];
            // an arp line indented by 2 cuts it to [eth] and makes it [eth, arp]. This relies on
            // parents being printed before their children.
            path = path.mid(0, m.captured(1).size() / 2);
            path.append(m.captured(2));
            tables.hierarchy[path] = {m.captured(3).toLongLong(), m.captured(4).toLongLong()};
        }
    }
    return tables;
}

// tshark prints a conversation's bytes in units above 9999 ("11 kB"),
// truncated.
void expect_bytes(qint64 ours, const QString& printed, const std::string& where) {
    // The row pattern lets exactly one space stand between number and unit, so there are two
    // parts.
    const QStringList parts = printed.split(u' ');
    const qint64 value = parts[0].toLongLong();
    const QString& unit = parts[1];
    // Integer division truncates as the printed figure does: 11650 / 1000 is 11 and matches "11
    // kB". A difference below one unit therefore goes unnoticed, and only figures in "bytes" are
    // compared exactly. A unit not named here counts as 10^9.
    const qint64 scale = unit == u"bytes" ? 1 : unit == u"kB" ? 1000 : unit == u"MB" ? 1000000 : 1000000000;
    EXPECT_EQ(ours / scale, value) << where << ": " << ours << " against " << printed.toStdString();
}

// Finds the conversation whichever end it stores as `a`, so the caller has to work out the
// direction. The result points into `list` and is valid only while that list lives unchanged; null
// means no match.
const Conversation* find_pair(const ConversationList& list, const QString& a, const QString& b,
                              bool with_ports) {
    for (const Conversation& c : list) {
        const QString ours_a = with_ports ? c.address_a + u':' + c.port_a : c.address_a;
        const QString ours_b = with_ports ? c.address_b + u':' + c.port_b : c.address_b;
        if ((ours_a == a && ours_b == b) || (ours_a == b && ours_b == a)) return &c;
    }
    return nullptr;
}

// Compares the number of conversations, then looks up each of tshark's pairs in ours. A pair that
// is not found ends this function alone; the calling test goes on.
void expect_pairs(const std::vector<TsharkPair>& theirs, const ConversationList& ours,
                  bool with_ports, const char* file) {
    std::size_t ours_counted = 0;
    // A colon in the address marks IPv6, which is left out of the count, as are transports other
    // than TCP when ports are compared.
    for (const Conversation& c : ours)
        if (!c.address_a.contains(u':') && (!with_ports || c.transport == u"TCP")) ++ours_counted;
    EXPECT_EQ(ours_counted, theirs.size()) << file;
    for (const TsharkPair& pair : theirs) {
        const std::string where = std::string(file) + " " + pair.a.toStdString() + " <-> " +
                                  pair.b.toStdString();
        const Conversation* c = find_pair(ours, pair.a, pair.b, with_ports);
        ASSERT_NE(c, nullptr) << where;
        const bool same_way = (with_ports ? c->address_a + u':' + c->port_a : c->address_a) == pair.a;
        const TrafficTotals& a_to_b = same_way ? c->a_to_b : c->b_to_a;
        const TrafficTotals& b_to_a = same_way ? c->b_to_a : c->a_to_b;
        EXPECT_EQ(a_to_b.packets, pair.a_to_b_packets) << where;
        EXPECT_EQ(b_to_a.packets, pair.b_to_a_packets) << where;
        expect_bytes(a_to_b.bytes, pair.a_to_b_bytes, where);
        expect_bytes(b_to_a.bytes, pair.b_to_a_bytes, where);
    }
}

// tshark's names of the protocols both decode.
std::optional<QString> tshark_name(dissect::Proto proto) {
    using dissect::Proto;
    // A protocol without a name here takes its node, and the nodes below it, out of the hierarchy
    // comparison.
    switch (proto) {
    case Proto::Ethernet: return QStringLiteral("eth");
    case Proto::BsdLoopback: return QStringLiteral("null");
    case Proto::Vlan: return QStringLiteral("vlan");
    case Proto::Arp: return QStringLiteral("arp");
    case Proto::IPv4: return QStringLiteral("ip");
    case Proto::IPv6: return QStringLiteral("ipv6");
    case Proto::Tcp: return QStringLiteral("tcp");
    case Proto::Udp: return QStringLiteral("udp");
    case Proto::Icmp: return QStringLiteral("icmp");
    case Proto::Icmpv6: return QStringLiteral("icmpv6");
    case Proto::Dns: return QStringLiteral("dns");
    case Proto::Dhcp: return QStringLiteral("dhcp");
    default: return std::nullopt;
    }
}

// The parameter is a file name inside the corpus folder real/.
class AgainstTshark : public ::testing::TestWithParam<const char*> {};

TEST_P(AgainstTshark, ConversationsEndpointsAndHierarchyAgree) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh --test)";
    const char* file = GetParam();
    const QString path = test::corpus_path(QStringLiteral("real/") + QLatin1String(file));
    const PacketStore store = test::store_from_file(path);
    TrafficStatistics statistics;
    statistics.take(store);
    // Stops unless each stored packet was counted, as the totals below would otherwise differ for
    // that reason alone.
    ASSERT_EQ(statistics.counted(), store.size());
    const TsharkTables theirs = tshark_tables(path);
    const ConversationTally& ours = statistics.conversations();

    expect_pairs(theirs.ip_pairs, ours.address_pairs(), false, file);
    expect_pairs(theirs.tcp_pairs, ours.port_pairs(), true, file);

    std::size_t ipv4_endpoints = 0;
    for (const Endpoint& e : ours.endpoints()) {
        if (e.address.contains(u':')) continue;
        ++ipv4_endpoints;
        const auto found = theirs.endpoints.find(e.address);
        ASSERT_NE(found, theirs.endpoints.end()) << file << " " << e.address.toStdString();
        const TsharkEndpoint& t = found->second;
        EXPECT_EQ(e.total().packets, t.packets) << file << " " << e.address.toStdString();
        EXPECT_EQ(e.total().bytes, t.bytes) << file << " " << e.address.toStdString();
        EXPECT_EQ(e.sent.packets, t.tx_packets) << file << " " << e.address.toStdString();
        EXPECT_EQ(e.sent.bytes, t.tx_bytes) << file << " " << e.address.toStdString();
        EXPECT_EQ(e.received.packets, t.rx_packets) << file << " " << e.address.toStdString();
        EXPECT_EQ(e.received.bytes, t.rx_bytes) << file << " " << e.address.toStdString();
    }
    // The loop starts from our endpoints, so one that only tshark knows shows up in this count
    // alone.
    EXPECT_EQ(ipv4_endpoints, theirs.endpoints.size()) << file;

    // Each node whose whole path both name carries the same frames and bytes.
    const std::vector<ProtocolNode>& nodes = statistics.hierarchy().nodes();
    int compared = 0;
    // Node 0 is left out: it is where the walk to the parents ends, and it gives no name.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        QStringList names;
        bool known = true;
        // Climbs from the node to the root and prepends each name, which yields the outermost
        // first, as in [eth, ip, udp], the form of the keys tshark_tables() makes.
        for (int at = int(i); at > 0; at = nodes[std::size_t(at)].parent) {
            const std::optional<QString> name = tshark_name(nodes[std::size_t(at)].proto);
            if (!name)
                known = false;
            else
                names.prepend(*name);
        }
        if (!known) continue;
        const auto found = theirs.hierarchy.find(names);
        ASSERT_NE(found, theirs.hierarchy.end()) << file << " " << names.join(u':').toStdString();
        EXPECT_EQ(nodes[i].packets, found->second.first) << file << " " << names.join(u':').toStdString();
        EXPECT_EQ(nodes[i].bytes, found->second.second) << file << " " << names.join(u':').toStdString();
        ++compared;
    }
    // Keeps the test from passing when nearly all nodes were skipped: at least two must have been
    // compared.
    EXPECT_GT(compared, 1) << file;
}

// TCP alone; UDP with DHCP, ICMP and ARP; DNS over UDP; a long TCP run.
INSTANTIATE_TEST_SUITE_P(RealCaptures, AgainstTshark,
                         ::testing::Values("ssh.pcap", "dhcp-rfc4388.pcap", "edns-opts.pcap",
                                           "mptcp-v0.pcap"),
                         [](const auto& info) {
    // GoogleTest takes only letters, digits and underscores in these names, so "dhcp-rfc4388.pcap"
    // becomes "dhcp_rfc4388".
    return QFileInfo(QLatin1String(info.param)).baseName().replace(u'-', u'_').toStdString();
});

// The whole corpus against tshark's tables, row by row: how many rows
// agree, and what the others are, by kind. A row agrees when both list it
// with the same frames and bytes each way (bytes as tshark rounds them).
constexpr int kCorpusShards = 8;

// Files whose differing rows lie inside a protocol the dissector does not
// decode (tshark finds IP, TCP or UDP inside it): counted apart, as the
// frame agreement (bench/tshark_agreement) counts them apart.
constexpr const char* kNotDecoded[] = {
    "802_15_4-data.pcap",                 // 6LoWPAN
    "DTP.pcap",                           // Cisco ISL
    "isis_poi.pcap", "juniper_header-heapoverflow.pcap",  // Juniper
    "sflow-print-v6.pcap",                // sFlow samples carry whole frames
    "HDLC.pcap",                          // Cisco HDLC
    "LINKTYPE_PKTAP.pcap",                // PKTAP
    "OSPFv3_NBMA_adjacencies.pcap",       // Frame Relay
    "OSPFv3_multipoint_adjacencies.pcap", // Frame Relay
    "PIM_register_register-stop.pcap",    // PIM register
    "pim-packet-assortment.pcap",         // PIM register
    "arcnet-rfc1201-arp-icmp-http.pcap",  // ARCNET
    "erspan-type-i-2.pcap", "erspan-type-i-4.pcap", "erspan-type-ii-2.pcap", "erspan-type-iii-ft-0.pcap",
    "icmp-rfc8335-missing-bytes.pcap", "macsec-integonly.pcap", "macsec-short-shorter.pcap",  // MACsec
    "icmp_inft_name_length_zero.pcap", "mpls-ldp-hello.pcap", "lspping-fec-rsvp.pcap",
    "mpls-traceroute.pcap",               // PPP, MPLS
    "ieee802.11_htc.pcap",                // radiotap, 802.11
    "ipoib.pcap",                         // IP over InfiniBand
    "nsh.pcap",                           // network service header
    "of13_ericsson.pcapng",               // OpenFlow carries whole frames
    "various_gre.pcap",                   // Cisco metadata
    "wccp_redirect_gre.pcap",             // WCCP in GRE
};

class CorpusAgainstTshark : public ::testing::TestWithParam<int> {};

TEST_P(CorpusAgainstTshark, ConversationAndEndpointRowsAgree) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh --test)";
    const QStringList all =
        QDir(test::corpus_path(QStringLiteral("real"))).entryList(QDir::Files, QDir::Name);
    std::size_t rows = 0, equal = 0, apart = 0, unreadable = 0, rejected_frames = 0;
    std::map<std::string, std::size_t> differing;  // by table and kind
    for (int i = GetParam(); i < all.size(); i += kCorpusShards) {
        const bool not_decoded = std::any_of(std::begin(kNotDecoded), std::end(kNotDecoded),
                                             [&](const char* f) { return all[i] == QLatin1String(f); });
        const QString path = test::corpus_path(QStringLiteral("real/") + all[i]);
        std::vector<qint64> turned_away;
        const PacketStore store = test::store_from_file(path, &turned_away);
        TrafficStatistics statistics;
        statistics.take(store);
        // The frames the decoding turns away are in no window's statistics:
        // tshark counts without them too (the frame agreement compares them).
        rejected_frames += turned_away.size();
        const test::CommandOutcome run = test::run_command(
            QStringLiteral("tshark"), test::tshark_table_arguments(turned_away) << QStringLiteral("-r") << path, 120000);
        const test::TableRows theirs = test::tshark_rows(run.output);
        const test::TableRows ours = test::our_rows(statistics, store);
        if (!theirs.hierarchy_seen) std::cout << all[i].toStdString() << ": tshark cannot read it\n";
        if (not_decoded || !theirs.hierarchy_seen) {
            (not_decoded ? apart : unreadable) += std::max(theirs.rows.size(), ours.rows.size());
            continue;
        }
        for (const auto& [key, counts] : theirs.rows) {
            ++rows;
            const auto found = ours.rows.find(key);
            const std::string table = key.substr(0, key.find('|'));
            if (found == ours.rows.end()) {
                ++differing[table + ": tshark's row, not ours"];
                std::cout << all[i].toStdString() << ": " << key << " only in tshark's (" << counts << ")\n";
            } else if (found->second != counts) {
                ++differing[table + ": other counts"];
                std::cout << all[i].toStdString() << ": " << key << " ours " << found->second << ", tshark's "
                          << counts << "\n";
            } else {
                ++equal;
            }
            // The start and the duration to the millisecond the rows keep
            // (either end of a time may have been cut), of the rows that
            // agree. A file whose times go back (hostile ones) gets starts
            // before 0 from tshark, measured from another frame than its
            // first: left out; so is kday5.pcap, whose frame times libpcap
            // and tshark read 2^21 s apart.
            const auto times = theirs.conversation_times.find(key);
            const auto ours_times = ours.conversation_times.find(key);
            if (times != theirs.conversation_times.end() && ours_times != ours.conversation_times.end() &&
                found != ours.rows.end() && found->second == counts && times->second.start_ms >= 0 &&
                all[i] != u"kday5.pcap") {
                EXPECT_LE(std::abs(ours_times->second.start_ms - times->second.start_ms), 1.0)
                    << all[i].toStdString() << ": " << key << " starts at " << ours_times->second.start_ms
                    << " ms, tshark's " << times->second.start_ms;
                EXPECT_LE(std::abs(ours_times->second.duration_ms - times->second.duration_ms), 1.0)
                    << all[i].toStdString() << ": " << key << " lasts " << ours_times->second.duration_ms
                    << " ms, tshark's " << times->second.duration_ms;
            }
        }
        for (const auto& [key, counts] : ours.rows) {
            if (theirs.rows.count(key)) continue;
            ++rows;
            ++differing[key.substr(0, key.find('|')) + ": our row, not tshark's"];
            std::cout << all[i].toStdString() << ": " << key << " only in ours (" << counts << ")\n";
        }
    }
    std::cout << "rows equal to tshark's: " << equal << " of " << rows << " (" << apart
              << " rows of files with encapsulations not decoded set apart, " << unreadable
              << " of files tshark cannot read; " << rejected_frames << " frames the decoding turns away)\n";
    for (const auto& [kind, count] : differing) std::cout << "  " << count << " " << kind << "\n";
    // The few differences left are listed by kind in docs/performance.md
    // (hostile frames tshark gives up on in its own way); a new kind shows
    // here as a drop.
    EXPECT_GE(double(equal), 0.99 * double(rows));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusAgainstTshark, ::testing::Range(0, kCorpusShards));

// tshark's tables of a few captures, saved by update_tshark_tables.sh, and
// ours of the same captures: every row alike, each conversation's start and
// duration to the millisecond, and the frames and bytes each hierarchy path ends with
// wherever tshark's protocols above it are ones the dissector decodes.
// Tunnels (Geneve, VXLAN), IPv6 routing headers (the UDP pair with the
// final destination each type names, or the header's own while no segment
// is left: routing-headers.pcap, made by captures/make_routing_headers.py),
// a mobility header, a UDP length of 0 under VXLAN
// (nothing past it counts), a cut IPv6 fragment header and an IPv6 payload
// length of 0 without a Jumbo Payload option (no IPv6 pair), an IPv4 total
// length below its header (IPv4 named, nothing counted past it), IP
// fragments (the UDP where the datagram is whole), and 802.1ad tags.
class SavedTsharkTables : public ::testing::TestWithParam<const char*> {};

TEST_P(SavedTsharkTables, OurRowsAreTsharks) {
    const QString name = QLatin1String(GetParam());
    // Our own crafted captures lie beside the test, the rest in the corpus.
    const QString crafted = test::source_path(QStringLiteral("tests/statistics/captures/") + name);
    const bool ours_crafted = QFileInfo::exists(crafted);
    if (const std::string why = test::corpus_missing(); !ours_crafted && !why.empty()) GTEST_SKIP() << why;
    const QString capture = ours_crafted ? crafted : test::corpus_path(QStringLiteral("real/") + name);
    QFile saved(test::source_path(QStringLiteral("tests/statistics/tshark/") + name + QStringLiteral(".txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << saved.fileName().toStdString();
    const QString output = QString::fromUtf8(saved.readAll());
    const QString command = output.section(u'\n', 0, 0);
    ASSERT_EQ(command.toStdString(),
              (QStringLiteral("# tshark ") + test::tshark_table_arguments().join(u' ') +
               (ours_crafted ? QStringLiteral(" -r captures/") : QStringLiteral(" -r real/")) + name)
                  .toStdString())
        << "the tables asked for changed: run tests/statistics/update_tshark_tables.sh";

    std::vector<qint64> turned_away;
    const PacketStore store = test::store_from_file(capture, &turned_away);
    ASSERT_TRUE(turned_away.empty()) << "tshark's tables were counted with frames the store does not hold";
    TrafficStatistics statistics;
    statistics.take(store);
    const test::TableRows theirs = test::tshark_rows(output);
    const test::TableRows ours = test::our_rows(statistics, store);
    ASSERT_TRUE(theirs.hierarchy_seen);

    std::vector<std::string> differences;
    for (const auto& [key, counts] : theirs.rows) {
        const auto found = ours.rows.find(key);
        if (found == ours.rows.end())
            differences.push_back(key + " only in tshark's: " + counts);
        else if (found->second != counts)
            differences.push_back(key + " ours " + found->second + ", tshark's " + counts);
    }
    for (const auto& [key, counts] : ours.rows)
        if (!theirs.rows.count(key)) differences.push_back(key + " only in ours: " + counts);
    for (const auto& [key, ends] : theirs.hierarchy_ends) {
        const auto found = ours.hierarchy_ends.find(key);
        if (found != ours.hierarchy_ends.end() && found->second != ends)
            differences.push_back(key + " ends ours " + found->second + ", tshark's " + ends);
    }
    for (const auto& [key, times] : theirs.conversation_times) {
        const auto found = ours.conversation_times.find(key);
        if (found == ours.conversation_times.end()) continue;
        if (std::abs(found->second.start_ms - times.start_ms) > 1.0)
            differences.push_back(key + " starts at " + std::to_string(found->second.start_ms) + " ms, tshark's " +
                                  std::to_string(times.start_ms));
        if (std::abs(found->second.duration_ms - times.duration_ms) > 1.0)
            differences.push_back(key + " lasts " + std::to_string(found->second.duration_ms) + " ms, tshark's " +
                                  std::to_string(times.duration_ms));
    }
    std::string all;
    for (const std::string& d : differences) all += "\n  " + d;
    EXPECT_TRUE(differences.empty()) << name.toStdString() << ":" << all;
    EXPECT_FALSE(theirs.rows.empty()) << "the saved tables hold nothing to compare";
}

INSTANTIATE_TEST_SUITE_P(Captures, SavedTsharkTables,
                         ::testing::Values("geneve.pcap", "gso-ipv6-vxlan-ipv4.pcap", "ipv6-srh-insert-cksum.pcap",
                                           "ipv6-mobility-header-oobr.pcap", "bigtcp-ipv4-vxlan-ipv4.pcap",
                                           "ip6_frag_asan.pcap", "ipv6_missing_jumbo_payload_option.pcap",
                                           "ipv4_invalid_total_length_2.pcap", "afs.pcap", "802.1ad_QinQ.pcap",
                                           "routing-headers.pcap"),
                         [](const auto& info) {
    return QString::fromLatin1(info.param).replace(u'-', u'_').replace(u'.', u'_').toStdString();
});

// The hierarchy's table as the window shows and exports it: each protocol
// the dissector found, its share of the frames and bytes, and the frames and
// bytes that end with it (tshark's "ssh" above TCP is not the dissector's).
TEST(ProtocolHierarchyTable, ExportsEveryColumnOfATunnelledCapture) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const PacketStore store = test::store_from_file(test::corpus_path(QStringLiteral("real/geneve.pcap")));
    TrafficStatistics statistics;
    statistics.take(store);
    EXPECT_EQ(protocol_hierarchy_csv(statistics.hierarchy()).toStdString(),
              "Protocol,Percent Packets,Packets,Percent Bytes,Bytes,End Packets,End Bytes\r\n"
              "Ethernet,100.00,39,100.00,9280,0,0\r\n"
              "Ethernet > IPv4,100.00,39,100.00,9280,0,0\r\n"
              "Ethernet > IPv4 > UDP,100.00,39,100.00,9280,0,0\r\n"
              "Ethernet > IPv4 > UDP > Geneve,100.00,39,100.00,9280,0,0\r\n"
              "Ethernet > IPv4 > UDP > Geneve > Ethernet,100.00,39,100.00,9280,0,0\r\n"
              "Ethernet > IPv4 > UDP > Geneve > Ethernet > IPv4,100.00,39,100.00,9280,0,0\r\n"
              "Ethernet > IPv4 > UDP > Geneve > Ethernet > IPv4 > ICMP,15.38,6,9.83,912,6,912\r\n"
              "Ethernet > IPv4 > UDP > Geneve > Ethernet > IPv4 > TCP,84.62,33,90.17,8368,33,8368\r\n");
}

}  // namespace
}  // namespace kestrune
