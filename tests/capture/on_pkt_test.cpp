// The worker's per-frame handler, driven with frame doubles while a capture
// run is live, with both signals observed: one table row per rule and edge
// case of the classification, the filter and the failures it absorbs.
#include "base/app_constants.h"
#include "capture/packet_sniffer.h"
#include "capture_files/pcap_file_reader.h"
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "tests/capture/fake_captured_frame.h"
#include "tests/capture/scripted_capture_source.h"
#include "tests/support/test_support.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;
using LK = LayerKind;

namespace {

// Puts one frame at a time through PacketSniffer::_on_pkt and checks which signal comes out and
// what it carries. The table rows in kCases set up a FakeCapturedFrame, while those in kRealCases
// name a recorded frame that corpus_frame loads and DissectedFrame parses. Both tables go through
// handle_while_live, which runs the handler inside a scripted capture and returns once the worker
// has finished, so the spies must be attached before it and read after it. The remaining tests
// call the handler on a sniffer that is not running, the decoder without IPv6, and the byte
// rendering directly.
enum class Outcome { Packet, Rejected, ParseError };

// What the emitted event must show, as display text. The defaults stand for a field the frame does
// not have, so a row spells out only the leading values it needs: {"ARP"} alone also demands "N/A"
// for both addresses and both ports. Rows fill the members by position, so their order here
// matters.
struct Fields {
    QString protocol;
    QString src_ip = QStringLiteral("N/A");
    QString dst_ip = QStringLiteral("N/A");
    QString src_port = QStringLiteral("N/A");
    QString dst_port = QStringLiteral("N/A");
    // False in the rows without an Ethernet layer, where both MAC addresses must be absent from
    // the event.
    bool has_mac = true;
    std::optional<quint8> icmp_type = std::nullopt;
    std::optional<quint8> icmp_code = std::nullopt;
};

// Rows are positional initialisers too. The two defaulted members come last so that a row without
// failures or adjustments can stop after its expected fields.
struct Case {
    const char* name;
    std::set<LayerKind> layers;
    // No value means no filter. An empty string is a different input with the same result, which
    // filter_empty_passes_all pins down.
    std::optional<QString> filter;
    Outcome outcome;
    Fields expected;
    // Operations of the double that fail when the handler uses them.
    std::set<FrameOp> failing = {};
    // Last change to the frame, for values that layers and failing cannot express. It is tested
    // before the call because calling an empty std::function throws.
    std::function<void(FakeCapturedFrame&)> adjust = {};
};

// Defined ahead of kCases because objects in one source file are initialised in the order they are
// written, and the rows copy these strings.
const QString kV6a = QStringLiteral("2001:db8::1");
const QString kV6b = QStringLiteral("2001:db8::2");

// Addresses and ports not set by a row come from the double's own defaults. Several rows fix an
// order of precedence: with IPv4 and IPv6 both present the IPv4 addresses are expected, and TCP is
// preferred to ICMP. In length_unreadable_despite_filter the filter matches neither address, yet a
// parse error is expected, so the length has to be read before a frame can be rejected. Layers are
// a set, so the order in which a row lists them has no effect.
const Case kCases[] = {
    {"ipv4_tcp", {LK::Ethernet, LK::IPv4, LK::TCP}, {}, Outcome::Packet,
     {"TCP", "10.0.0.1", "10.0.0.2", "443", "80"}},
    {"ipv4_udp_port_extremes", {LK::Ethernet, LK::IPv4, LK::UDP}, {}, Outcome::Packet,
     {"UDP", "10.0.0.1", "10.0.0.2", "0", "65535"}, {},
     [](FakeCapturedFrame& f) { f.udp = {0, 65535}; }},
    {"ipv4_icmp_echo", {LK::Ethernet, LK::IPv4, LK::ICMP}, {}, Outcome::Packet,
     {"ICMP", "10.0.0.1", "10.0.0.2", "N/A", "N/A", true, 8, 0}},
    {"ipv4_other_payload", {LK::Ethernet, LK::IPv4}, {}, Outcome::Packet,
     {"IP", "10.0.0.1", "10.0.0.2"}},
    {"tcp_wins_over_icmp", {LK::Ethernet, LK::IPv4, LK::ICMP, LK::TCP}, {}, Outcome::Packet,
     {"TCP", "10.0.0.1", "10.0.0.2", "443", "80"}},
    {"ipv4_over_ipv6_tunnel_takes_ipv4", {LK::Ethernet, LK::IPv6, LK::IPv4, LK::UDP}, {},
     Outcome::Packet, {"UDP", "10.0.0.1", "10.0.0.2", "5353", "53"}},
    {"ipv6_tcp", {LK::Ethernet, LK::IPv6, LK::TCP}, {}, Outcome::Packet,
     {"TCP", kV6a, kV6b, "443", "80"}},
    {"ipv6_udp", {LK::Ethernet, LK::IPv6, LK::UDP}, {}, Outcome::Packet,
     {"UDP", kV6a, kV6b, "5353", "53"}},
    {"ipv6_has_no_icmp_rule", {LK::Ethernet, LK::IPv6, LK::ICMP}, {}, Outcome::Packet,
     {"IPv6", kV6a, kV6b}},
    {"ipv6_without_ethernet", {LK::IPv6}, {}, Outcome::Packet,
     {"IPv6", kV6a, kV6b, "N/A", "N/A", false}},
    {"arp_request", {LK::Ethernet, LK::ARP}, {}, Outcome::Packet,
     {"ARP", "10.0.0.1", "10.0.0.2"}},
    {"arp_address_unreadable", {LK::Ethernet, LK::ARP}, {}, Outcome::Packet,
     {"ARP"}, {FrameOp::ARP}},
    {"ethernet_only", {LK::Ethernet}, {}, Outcome::Packet, {"Ethernet"}},
    {"nothing_known", {}, {}, Outcome::Packet, {"Unknown", "N/A", "N/A", "N/A", "N/A", false}},

    // Target-address filter: exact text, source or destination.
    {"filter_matches_destination", {LK::Ethernet, LK::IPv4, LK::TCP}, QStringLiteral("10.0.0.2"),
     Outcome::Packet, {"TCP", "10.0.0.1", "10.0.0.2", "443", "80"}},
    {"filter_matches_source", {LK::Ethernet, LK::IPv4, LK::TCP}, QStringLiteral("10.0.0.1"),
     Outcome::Packet, {"TCP", "10.0.0.1", "10.0.0.2", "443", "80"}},
    {"filter_empty_passes_all", {LK::Ethernet}, QString(), Outcome::Packet, {"Ethernet"}},
    {"filter_other_address", {LK::Ethernet, LK::IPv4, LK::TCP}, QStringLiteral("10.0.0.3"),
     Outcome::Rejected, {}},
    {"filter_no_trimming", {LK::Ethernet, LK::IPv4, LK::TCP}, QStringLiteral(" 10.0.0.2"),
     Outcome::Rejected, {}},
    {"filter_never_passes_ethernet", {LK::Ethernet}, QStringLiteral("10.0.0.2"),
     Outcome::Rejected, {}},
    {"filter_never_passes_unknown", {}, QStringLiteral("10.0.0.2"), Outcome::Rejected, {}},
    {"filter_passes_arp_target", {LK::Ethernet, LK::ARP}, QStringLiteral("10.0.0.2"),
     Outcome::Packet, {"ARP", "10.0.0.1", "10.0.0.2"}},
    {"filter_na_passes_ethernet", {LK::Ethernet}, QStringLiteral("N/A"), Outcome::Packet,
     {"Ethernet"}},
    {"filter_na_passes_unreadable_arp", {LK::Ethernet, LK::ARP}, QStringLiteral("N/A"),
     Outcome::Packet, {"ARP"}, {FrameOp::ARP}},
    {"filter_na_rejects_tcp", {LK::Ethernet, LK::IPv4, LK::TCP}, QStringLiteral("N/A"),
     Outcome::Rejected, {}},
    {"filter_ipv6_upper_case", {LK::Ethernet, LK::IPv6, LK::UDP}, QStringLiteral("2001:DB8::1"),
     Outcome::Rejected, {}},
    {"filter_ipv6_uncompressed", {LK::Ethernet, LK::IPv6, LK::UDP},
     QStringLiteral("2001:0db8:0000:0000:0000:0000:0000:0001"), Outcome::Rejected, {}},
    {"filter_ipv6_canonical", {LK::Ethernet, LK::IPv6, LK::UDP}, kV6a, Outcome::Packet,
     {"UDP", kV6a, kV6b, "5353", "53"}},

    // Failures the decoding absorbs, and those that abandon the frame.
    {"bytes_unreadable", {LK::Ethernet, LK::IPv4, LK::TCP}, {}, Outcome::Packet,
     {"TCP", "10.0.0.1", "10.0.0.2", "443", "80"}, {FrameOp::Bytes}},
    {"dump_unreadable", {LK::Ethernet, LK::IPv4, LK::ICMP}, {}, Outcome::Packet,
     {"ICMP", "10.0.0.1", "10.0.0.2", "N/A", "N/A", true, 8, 0}, {FrameOp::Dump}},
    {"length_unreadable", {LK::Ethernet, LK::IPv4, LK::TCP}, {}, Outcome::ParseError, {},
     {FrameOp::Length}},
    {"length_unreadable_despite_filter", {LK::Ethernet, LK::IPv4, LK::TCP},
     QStringLiteral("192.0.2.99"), Outcome::ParseError, {}, {FrameOp::Length}},
    {"layer_test_fails", {LK::Ethernet, LK::IPv4}, {}, Outcome::ParseError, {},
     {FrameOp::HasLayer}},
    {"ethernet_fields_fail", {LK::Ethernet, LK::IPv4}, {}, Outcome::ParseError, {},
     {FrameOp::Ethernet}},
    {"ipv4_fields_fail", {LK::Ethernet, LK::IPv4, LK::TCP}, {}, Outcome::ParseError, {},
     {FrameOp::IPv4}},
    {"ipv6_fields_fail", {LK::IPv6, LK::UDP}, {}, Outcome::ParseError, {}, {FrameOp::IPv6}},
    {"tcp_ports_fail", {LK::IPv4, LK::TCP}, {}, Outcome::ParseError, {}, {FrameOp::TCP}},
    {"udp_ports_fail", {LK::IPv6, LK::UDP}, {}, Outcome::ParseError, {}, {FrameOp::UDP}},
    {"icmp_fields_fail", {LK::IPv4, LK::ICMP}, {}, Outcome::ParseError, {}, {FrameOp::ICMP}},
};

class OnPkt : public ::testing::TestWithParam<Case> {};

// Runs the handler on the worker's thread while its capture is live, and
// gives back what the handler returned.
bool handle_while_live(PacketSniffer& sniffer, const CapturedFrame& frame) {
    // Shared between this function and the scripted source, which runs the script when the sniffer
    // captures.
    auto control = std::make_shared<ScriptedSourceControl>();
    // Written on the worker's thread and read on this one. The value -1 means the script was not
    // called, which a plain false could not tell apart from the handler's answer.
    std::atomic<int> result{-1};
    control->script = [&] { result = sniffer._on_pkt(frame) ? 1 : 0; };
    // The scripted source has to be in place before start(), or the sniffer would not capture from
    // it.
    ScopedScriptedSource source(control);
    sniffer.start();
    // The script refers to locals of this function, and the result and the spies' records are
    // complete only once the worker has ended.
    EXPECT_TRUE(sniffer.wait(kEventWaitMs));
    EXPECT_NE(result, -1) << "the capture never ran";
    return result == 1;
}

TEST_P(OnPkt, ClassifiesFiltersAndEmitsAtMostOneSignal) {
    const Case& c = GetParam();
    // GTEST_SKIP returns from the test, so IPv6 rows are reported as skipped when the dissector
    // cannot recognise that layer.
    if (c.layers.count(LK::IPv6) && !HAS_IPV6) GTEST_SKIP() << "the dissector has no IPv6 kind";
    FakeCapturedFrame frame;
    // Deliberately different from the six bytes the double holds: an event length of 74 can only
    // come from the wire length, not from the size of the captured data.
    frame.wire_length = 74;
    frame.layers = c.layers;
    frame.failing = c.failing;
    if (c.adjust) c.adjust(frame);

    PacketSniffer sniffer(c.filter);
    // QSignalSpy connects directly, so it records on the emitting thread and needs no event loop
    // here.
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    // The handler returns false for an accepted, a rejected and an unparsable frame alike; only
    // the sniffer that is not running, tested below, returns true.
    EXPECT_FALSE(handle_while_live(sniffer, frame));

    switch (c.outcome) {
    case Outcome::Rejected:
        EXPECT_EQ(packets.count(), 0);
        EXPECT_EQ(errors.count(), 0);
        // A rejected frame costs only its classification.
        EXPECT_FALSE(frame.used.count(FrameOp::Bytes));
        EXPECT_FALSE(frame.used.count(FrameOp::Dump));
        break;
    case Outcome::ParseError:
        // ASSERT rather than EXPECT, because the next checks index the first record and must not
        // run on an empty list.
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(packets.count(), 0);
        // Only the common start is compared, since the rows fail on different fields.
        EXPECT_TRUE(errors[0][0].toString().startsWith("packet parse error: cannot read field"))
            << errors[0][0].toString().toStdString();
        break;
    case Outcome::Packet: {
        ASSERT_EQ(packets.count(), 1);
        EXPECT_EQ(errors.count(), 0);
        const auto e = packets[0][0].value<PacketEvent>();
        const Fields& x = c.expected;
        EXPECT_EQ(protocol_text(e.protocol), x.protocol);
        EXPECT_EQ(address_text(e.src_ip), x.src_ip);
        EXPECT_EQ(address_text(e.dst_ip), x.dst_ip);
        EXPECT_EQ(port_text(e.src_port), x.src_port);
        EXPECT_EQ(port_text(e.dst_port), x.dst_port);
        EXPECT_EQ(e.length, 74);
        EXPECT_EQ(e.mac_src.has_value(), x.has_mac);
        EXPECT_EQ(e.mac_dst.has_value(), x.has_mac);
        // Guards the dereferences below, which are valid only when the optionals hold a value.
        if (x.has_mac) {
            EXPECT_EQ(mac_text(*e.mac_src), "02:00:00:00:00:01");
            EXPECT_EQ(mac_text(*e.mac_dst), "02:00:00:00:00:02");
        }
        EXPECT_EQ(e.icmp_type, x.icmp_type);
        EXPECT_EQ(e.icmp_code, x.icmp_code);
        // Unreadable bytes do not cost the packet: it is still emitted, with empty raw data and
        // empty renderings.
        if (c.failing.count(FrameOp::Bytes)) {
            EXPECT_TRUE(e.raw.isEmpty());
            EXPECT_TRUE(e.raw_hex().isEmpty());
            EXPECT_TRUE(e.raw_ascii().isEmpty());
        } else {
            // Six bytes, of which 47 45 54 are the letters GET. The others, 02, 00 and 7F, are not
            // printable and become dots, giving "..GET.".
            EXPECT_EQ(e.raw_hex(), "02 00 47 45 54 7F");
            EXPECT_EQ(e.raw_ascii(), "..GET.");
        }
        // When the dump fails, a one-line summary takes its place, such as "ICMP packet (...)" for
        // the dump_unreadable row. Only its two ends are fixed here.
        if (c.failing.count(FrameOp::Dump)) {
            EXPECT_TRUE(e.payload().layers_text().startsWith(x.protocol + " packet ("));
            EXPECT_TRUE(e.payload().layers_text().endsWith(")"));
        } else {
            EXPECT_EQ(e.payload().layers_text(), frame.dump);
        }
        // The time depends on when the test runs, so just its shape, HH:MM:SS.mmm, is checked.
        // Being static, the expression is compiled once for the whole table.
        static const QRegularExpression time_text("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$");
        EXPECT_TRUE(time_text.match(packet_time_text(e.time)).hasMatch()) << e.time;
        break;
    }
    }
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, OnPkt, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OnPktStopped, IgnoresTheFrameWithoutReadingIt) {
    FakeCapturedFrame frame;
    frame.layers = {LK::Ethernet, LK::IPv4, LK::TCP};
    PacketSniffer sniffer;  // never started: not running
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    EXPECT_TRUE(sniffer._on_pkt(frame));
    // Zero operations means the running check comes before the first look at the frame.
    EXPECT_EQ(frame.operations, 0);
    EXPECT_EQ(packets.count(), 0);
    EXPECT_EQ(errors.count(), 0);
}

// Without the dissector's IPv6 kind, an IPv6 frame is classified by the rules
// below it; the worker passes the start-up flag as this option.
TEST(DecodeWithoutIpv6, FallsThroughToEthernet) {
    FakeCapturedFrame frame;
    frame.layers = {LK::Ethernet, LK::IPv6, LK::TCP};
    DecodeOptions options;
    options.has_ipv6 = false;
    const DecodeOutcome outcome = decode_frame(frame, options);
    // get_if gives null when the outcome holds another alternative, hence the assertion before the
    // pointer is used.
    const auto* event = std::get_if<PacketEvent>(&outcome);
    ASSERT_NE(event, nullptr);
    // The TCP layer is present, but without a recognised IP layer it decides neither the protocol
    // nor the ports.
    EXPECT_EQ(event->protocol, PacketProtocol::Ethernet);
    EXPECT_TRUE(event->src_ip.is_none());
    EXPECT_TRUE(event->dst_ip.is_none());
    EXPECT_FALSE(event->src_port);
    EXPECT_FALSE(event->dst_port);
    EXPECT_FALSE(frame.used.count(FrameOp::IPv6));
}

// The sample sits on the edges of the printable range: 1F becomes a dot, while 20, the next value,
// stays a space. The length is passed explicitly as 6.
TEST(BytesToHexAscii, DelegatesToTheRecordRendering) {
    const auto [hex, ascii] = PacketSniffer::_bytes_to_hex_ascii(QByteArray("\x1f GET\xff", 6));
    EXPECT_EQ(hex, "1F 20 47 45 54 FF");
    EXPECT_EQ(ascii, ". GET.");
}

// Real frames from the shared corpus, dissected as live capture dissects
// them, through the handler while a capture is live. A layer cut short still
// counts as there: what cannot be read of it is "N/A" (ARP) or the frame's
// parse error; a flow inside Geneve is its own.
struct CorpusFrame {
    // Belongs to the capture file as a whole; DissectedFrame needs it to know which header comes
    // first.
    int link_type = 0;
    QByteArray bytes;
    qint64 wire_length = 0;
};

// Frames are numbered from 1. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value.
CorpusFrame corpus_frame(const char* file, int number) {
    PcapFileReader reader(test::corpus_path(QStringLiteral("real/") + QLatin1String(file)));
    EXPECT_TRUE(reader.is_open()) << file << ": " << reader.error().toStdString();
    CorpusFrame found;
    found.link_type = reader.link_type();
    int seen = 0;
    (void)reader.read_all([&](const CapturedFrame& frame) {
        // The count goes up before the comparison: for number 3 the first two frames are passed
        // over, the third is kept and later ones are ignored.
        if (++seen != number) return;
        found.bytes = frame.bytes();
        found.wire_length = frame.length();
    });
    // A number beyond the end of the file leaves the bytes empty and is reported here.
    EXPECT_FALSE(found.bytes.isEmpty()) << file << " has no frame " << number;
    return found;
}

// Addresses and ports are each written as source, space, destination, matching the strings the
// test joins together.
struct RealCase {
    const char* name;
    const char* file;
    int frame;
    int keep;  // bytes the capture keeps of it (the wire length stays); -1: all
    std::optional<QString> filter;
    const char* outcome;  // the protocol, or the error message
    const char* addresses = "N/A N/A";
    const char* ports = "N/A N/A";
};

// The cuts are counted in header bytes. Keeping 20 bytes leaves 6 of the ARP message after the 14
// of Ethernet, too few to reach an address. The Geneve cut adds up to 87: outer Ethernet 14, IPv4
// 20, UDP 8, Geneve 8, inner Ethernet 14, inner IPv4 20, then 3 bytes of TCP.
const RealCase kRealCases[] = {
    // A crafted ARP message whose protocol addresses run past the frame's end.
    {"arp_addresses_past_the_end", "arp-oobr.pcap", 13, -1, {}, "ARP"},
    {"arp_cut_by_the_capture_at_20_bytes", "arp-oobr.pcap", 1, 20, {}, "ARP"},
    {"cut_arp_passes_the_na_filter", "arp-oobr.pcap", 1, 20, QStringLiteral("N/A"), "ARP"},
    {"ipv4_header_of_19_bytes", "ipv4_invalid_length.pcap", 1, -1, {},
     "packet parse error: IPv4 header cut short: addresses not captured (19 of 20 header bytes)"},
    {"tcp_inside_geneve", "geneve.pcap", 3, -1, {}, "TCP", "20.0.0.2 20.0.0.1", "51225 22"},
    {"tcp_inside_geneve_cut_to_3_bytes", "geneve.pcap", 3, 14 + 20 + 8 + 8 + 14 + 20 + 3, {},
     "packet parse error: TCP header cut short: ports not captured (3 of 20 header bytes)"},
};

class OnPktRealFrame : public ::testing::TestWithParam<RealCase> {};

TEST_P(OnPktRealFrame, CutLayersStillCount) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const RealCase& c = GetParam();
    const CorpusFrame f = corpus_frame(c.file, c.frame);
    // Shortens the captured bytes only. The full wire length is still passed on, so the frame
    // looks like one cut by the capture. This buffer is declared before the frame and so outlives
    // it.
    const QByteArray kept = c.keep < 0 ? f.bytes : f.bytes.left(c.keep);
    const DissectedFrame frame(f.link_type, reinterpret_cast<const unsigned char*>(kept.constData()),
                               std::size_t(kept.size()), f.wire_length);

    PacketSniffer sniffer(c.filter);
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    EXPECT_FALSE(handle_while_live(sniffer, frame));
    const QString outcome = QString::fromLatin1(c.outcome);
    // The expected text itself selects the branch: with this prefix it is an error message to be
    // matched in full, otherwise a protocol name.
    if (outcome.startsWith("packet parse error: ")) {
        EXPECT_EQ(packets.count(), 0);
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors[0][0].toString(), outcome);
        return;
    }
    EXPECT_EQ(errors.count(), 0);
    ASSERT_EQ(packets.count(), 1);
    const auto e = packets[0][0].value<PacketEvent>();
    EXPECT_EQ(protocol_text(e.protocol), outcome);
    EXPECT_EQ(address_text(e.src_ip) + ' ' + address_text(e.dst_ip), c.addresses);
    EXPECT_EQ(port_text(e.src_port) + ' ' + port_text(e.dst_port), c.ports);
    // For a cut frame these two differ: the length stays that of the wire, while the raw data is
    // just what was kept.
    EXPECT_EQ(e.length, f.wire_length);
    EXPECT_EQ(e.raw, kept);
    EXPECT_TRUE(e.mac_src.has_value());
    // Each ARP row has an incomplete ARP layer, and the layer text must say so on a line of its
    // own.
    if (outcome == "ARP") {
        EXPECT_TRUE(e.payload().layers_text().contains("\nARP (truncated: ")) << e.payload().layers_text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, OnPktRealFrame, ::testing::ValuesIn(kRealCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
