// The display filter on crafted frames: what a field that occurs several
// times, a missing field and each operator mean (tshark 4's rules), what a
// bad filter says and where, and that hostile filters end quickly in an
// error or a bounded search. Agreement with tshark on real captures is
// tshark_agreement_test.cpp.
#include "display_filter/display_filter.h"
#include "display_filter/filter_compiler.h"
#include "display_filter/frame_sequence.h"
#include "tests/dissect/frame_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kestrune;
using namespace kestrune::display_filter;
using namespace kestrune::test;

namespace {

constexpr int kEthernet = 1;

DisplayFilter compiled(const std::string& text) {
    auto result = DisplayFilter::compile(QString::fromStdString(text));
    if (const auto* error = std::get_if<FilterError>(&result)) {
        ADD_FAILURE() << text << ": " << error->message.toStdString();
        return {};
    }
    return std::get<DisplayFilter>(std::move(result));
}

bool matches(const std::string& text, const QByteArray& frame, std::uint64_t number = 1) {
    FilterFrame f;
    f.link_type = kEthernet;
    f.data = reinterpret_cast<const std::uint8_t*>(frame.constData());
    f.captured_length = std::size_t(frame.size());
    f.wire_length = frame.size();
    f.number = number;
    return compiled(text).matches(f);
}

QByteArray udp_frame(const char* src, const char* dst, int sport, int dport, const QByteArray& payload = {}) {
    return ethernet(0x0800, ipv4(17, src, dst, udp(sport, dport, payload, ip4(src), ip4(dst))));
}

QByteArray dns_query(const char* name) {
    QByteArray q = be16(0x1234) + be16(0x0100) + be16(1) + be16(0) + be16(0) + be16(0);
    for (const QByteArray& label : QByteArray(name).split('.')) q += char(label.size()) + label;
    return q + char(0) + be16(1) + be16(1);
}

struct Case {
    const char* filter;
    bool expected;
};

void expect_cases(const QByteArray& frame, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(matches(c.filter, frame), c.expected) << c.filter;
}

// A UDP datagram from 198.51.100.7 to 198.51.100.9 is two occurrences of
// ip.addr: == asks for one, != for none, ~= for one that differs, === for all.
TEST(DisplayFilterSemantics, AddressFieldsAnyAndAll) {
    const QByteArray frame = udp_frame("198.51.100.7", "198.51.100.9", 5000, 53);
    expect_cases(frame, {
        {"ip.addr == 198.51.100.7", true},
        {"ip.addr == 198.51.100.9", true},
        {"ip.addr != 198.51.100.7", false},
        {"ip.addr != 203.0.113.1", true},
        {"ip.addr ~= 198.51.100.7", true},
        {"ip.addr === 198.51.100.7", false},
        {"ip.addr === 198.51.100.0/24", true},
        {"ip.src == 198.51.100.0/24", true},
        {"ip.src == 198.51.100.0/30", false},
        {"ip.src == 198.51.100.4/30", true},
        {"ip.dst in {203.0.113.0/24, 198.51.100.9}", true},
        {"ip.src == ip.dst", false},
        {"ip.src != ip.dst", true},
        {"udp.port == 53 and udp.srcport == 5000", true},
        {"udp.port in {1..52, 54..4999}", false},
        {"udp.port in {5000..5000}", true},
        {"udp.port not in {53}", false},
        {"udp.port != 53", false},
        {"udp.dstport > 52 && udp.dstport < 54", true},
        {"udp.dstport gt 53 || udp.dstport lt 53", false},
        {"ip.ttl == 64 and ip.ttl ge 64 and ip.ttl le 64 and ip.ttl ne 63", true},
        {"eth.addr == 02:00:00:00:00:0a", true},
        {"eth.src == 02-00-00-00-00-0b", false},
        {"eth.dst == 0200.0000.000b", true},
        {"eth.type == 0x800 and eth.type == 2048 and eth.type == 04000", true},
    });
}

// A field the frame lacks makes every comparison false, != included; only
// "not" turns that round.
TEST(DisplayFilterSemantics, MissingFieldsCompareFalse) {
    const QByteArray arp = ethernet(0x0806, arp_request("198.51.100.1", "198.51.100.2"));
    expect_cases(arp, {
        {"ip.addr == 198.51.100.1", false},
        {"ip.addr != 198.51.100.1", false},
        {"!(ip.addr == 198.51.100.1)", true},
        {"tcp.port in {1..65535}", false},
        {"tcp.port not in {80}", true},
        {"tcp.port ~= 80", false},
        {"arp.src.proto_ipv4 == 198.51.100.1 && arp.dst.proto_ipv4 == 198.51.100.2", true},
        {"arp && !ip && !(tcp or udp)", true},
    });
}

// A flag is a field that is there whether set or not: the bare name tests
// presence, as in Wireshark, where "tcp.flags.syn" matches every TCP segment.
TEST(DisplayFilterSemantics, FlagsArePresentWhenClear) {
    const QByteArray ack = ethernet(0x0800, ipv4(6, "198.51.100.1", "198.51.100.2",
                                                 tcp(40000, 443, 0x10, {}, ip4("198.51.100.1"), ip4("198.51.100.2"))));
    expect_cases(ack, {
        {"tcp.flags.syn", true},
        {"tcp.flags.syn == 0 and tcp.flags.ack == 1", true},
        {"tcp.flags.syn == True", false},
        {"tcp.flags.ack == True", true},
        {"tcp.flags == 0x010", true},
        {"tcp.len == 0 and tcp.hdr_len == 20", true},
        {"tcp.port == 443", true},
    });
}

// Stacked VLAN tags and the headers an ICMP error quotes are occurrences of
// their fields too, as tshark shows them.
TEST(DisplayFilterSemantics, EveryOccurrenceCounts) {
    const QByteArray inner = ipv4(17, "198.51.100.1", "198.51.100.2", {});
    const QByteArray qinq = ethernet(0x88A8, vlan(100, 0x8100, vlan(200, 0x0800, inner)));
    expect_cases(qinq, {
        {"vlan.id == 200", true},
        {"vlan.id == 100", false},  // the outer tag is 802.1ad's
        {"ieee8021ad.id == 100", true},
        {"vlan && ieee8021ad", true},
    });
    const QByteArray two_tags = ethernet(0x8100, vlan(100, 0x8100, vlan(200, 0x0800, inner)));
    expect_cases(two_tags, {
        {"vlan.id == 100 && vlan.id == 200", true},
        {"vlan.id != 100", false},
        {"vlan.id ~= 100", true},
        {"vlan.id === 100", false},
    });

    const QByteArray quoted = ipv4(17, "198.51.100.9", "203.0.113.5", udp(5353, 53, {}, ip4("198.51.100.9"),
                                                                          ip4("203.0.113.5")));
    const QByteArray error = ethernet(0x0800, ipv4(1, "203.0.113.5", "198.51.100.9", icmp(3, 3, 0, quoted)));
    expect_cases(error, {
        {"icmp.type == 3 && icmp.code == 3", true},
        {"udp.dstport == 53", true},
        {"ip.src == 198.51.100.9", true},
        {"ip.addr == 198.51.100.9 && ip.addr == 203.0.113.5", true},
        {"ip.src != 198.51.100.9", false},
        {"!(tcp or udp)", false},
    });
}

TEST(DisplayFilterSemantics, StringsBytesAndRegularExpressions) {
    const QByteArray dns = udp_frame("198.51.100.7", "198.51.100.53", 5000, 53, dns_query("www.Example.com"));
    expect_cases(dns, {
        {"dns", true},
        {"mdns", false},
        {"dns.qry.name == \"www.Example.com\"", true},
        {"dns.qry.name == \"www.example.com\"", false},
        {"dns.qry.name contains \"Example\"", true},
        {"dns.qry.name matches \"(?i)^www\\\\.example\\\\.com$\"", true},
        {"dns.qry.name matches \"^example\"", false},
        {"dns.qry.name in {\"a\", \"www.Example.com\"}", true},
        {"dns.qry.type == 1 && dns.flags.response == 0 && dns.id == 0x1234", true},
        {"dns.flags.rcode == 0", false},  // only a response has one
        {"udp contains 03:77:77:77", true},
        {"udp contains \"Example\"", true},
        {"frame contains \"\\x07Example\"", true},
        {"frame matches \"E.ample\"", true},
        {"dns.qry.name == r\"www.Example.com\"", true},
        // Slices: [start:length], [first-last], [byte], [:length], [start:] and from the end.
        {"eth.src[0:3] == 02:00:00 && eth.dst[-1] == 0b", true},
        {"frame[12:2] == 08:00 && frame[12-13] == 08:00", true},
        {"ip.dst[:3] == c6:33:64 && ip.dst[3:] == 35", true},
        {"eth.dst[0:1,5] == 02:0b", true},
        {"dns.qry.name[4:7] == \"Example\"", true},
        {"ip.src[2:3] == 64:07", false},  // runs past the address: no such slice
        // Functions: count() of a field that is not there is no value at all.
        {"count(ip.addr) == 2 && count(udp.port) == 2 && count(eth.addr) == 2", true},
        {"count(tcp.port) == 0", false},
        {"len(dns.qry.name) == 15 && len(eth.src) == 6 && len(eth.src[0:2]) == 2", true},
        {"lower(dns.qry.name) == \"www.example.com\" && upper(dns.qry.name) contains \"EXAMPLE\"", true},
    });
}

// frame.number counts every frame of the run, the times are relative to the
// first frame and to the one before.
TEST(DisplayFilterSemantics, FrameNumbersAndTimes) {
    const QByteArray frame = udp_frame("198.51.100.7", "198.51.100.9", 5000, 53);
    const auto* data = reinterpret_cast<const std::uint8_t*>(frame.constData());
    FrameSequence sequence;
    const std::int64_t second = 1'000'000'000;
    (void)sequence.next(kEthernet, data, std::size_t(frame.size()), frame.size(), 100 * second);
    (void)sequence.next(kEthernet, data, std::size_t(frame.size()), frame.size(), 100 * second + second / 4);
    const FilterFrame third = sequence.next(kEthernet, data, std::size_t(frame.size()), 1500, 102 * second);
    const struct {
        const char* filter;
        bool expected;
    } cases[] = {
        {"frame.number == 3", true},
        {"frame.number in {1..2}", false},
        {"frame.time_relative == 2", true},
        {"frame.time_relative > 1.999999999", true},
        {"frame.time_delta == 1.75", true},
        {"frame.time_delta < 1.7500001 && frame.time_delta > 1.749", true},
        {"frame.len == 1500 && frame.cap_len < frame.len", true},
    };
    for (const auto& c : cases) EXPECT_EQ(compiled(c.filter).matches(third), c.expected) << c.filter;
}

// A filter on numbers, lengths and times runs without the frame's bytes.
TEST(DisplayFilterSemantics, FrameFieldsNeedNoBytes) {
    FilterFrame bare;
    bare.number = 9;
    bare.captured_length = 60;
    bare.wire_length = 60;
    const DisplayFilter numbers = compiled("frame.number == 9 && frame.len == frame.cap_len");
    EXPECT_FALSE(numbers.reads_bytes());
    EXPECT_TRUE(numbers.matches(bare));
    for (const char* text : {"tcp", "frame contains 00", "frame.number == 9 || ip.ttl == 1", "frame.len == udp.port"})
        EXPECT_TRUE(compiled(text).reads_bytes()) << text;
}

// tcp.stream and udp.stream number conversations in the order the frames
// come, so they take a sequence that numbers every frame, and a filter that
// names them says so (a caller with frames on disk must read them back).
TEST(DisplayFilterSemantics, StreamFieldsNumberConversationsInFrameOrder) {
    const QByteArray frames[] = {
        udp_frame("198.51.100.1", "198.51.100.2", 5000, 53),
        ethernet(0x0800, ipv4(6, "198.51.100.1", "198.51.100.2",
                              tcp(40000, 80, 0x02, {}, ip4("198.51.100.1"), ip4("198.51.100.2")))),
        udp_frame("198.51.100.2", "198.51.100.1", 53, 5000),  // the reply: the same stream
        udp_frame("198.51.100.1", "198.51.100.3", 5000, 53),
        ethernet(0x0800, ipv4(6, "198.51.100.2", "198.51.100.1",
                              tcp(80, 40000, 0x12, {}, ip4("198.51.100.2"), ip4("198.51.100.1")))),
    };
    const struct {
        const char* filter;
        std::vector<std::uint64_t> frames;
    } cases[] = {
        {"udp.stream == 0", {1, 3}},
        {"udp.stream == 1", {4}},
        {"tcp.stream == 0", {2, 5}},
        {"tcp.stream", {2, 5}},
        {"tcp.stream != 0 || udp.stream > 0", {4}},
        {"udp.stream == tcp.stream", {}},
    };
    for (const auto& c : cases) {
        const DisplayFilter filter = compiled(c.filter);
        EXPECT_TRUE(filter.reads_streams()) << c.filter;
        EXPECT_TRUE(filter.reads_bytes()) << c.filter;
        FrameSequence sequence(filter.reads_streams());
        std::vector<std::uint64_t> matched;
        for (const QByteArray& frame : frames) {
            const FilterFrame f = sequence.next(kEthernet, reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                                std::size_t(frame.size()), frame.size(), 0);
            if (filter.matches(f)) matched.push_back(f.number);
        }
        EXPECT_EQ(matched, c.frames) << c.filter;
    }
    EXPECT_FALSE(compiled("tcp.port == 80").reads_streams());
    // A frame no sequence numbered has no stream fields.
    EXPECT_FALSE(matches("tcp.stream == 0 || udp.stream == 0", frames[0]));
}

TEST(DisplayFilterSemantics, EmptyTextMatchesEverything) {
    const DisplayFilter filter = compiled("  \t ");
    EXPECT_TRUE(filter.empty());
    EXPECT_TRUE(filter.matches(FilterFrame{}));
}

// What a bad filter says, and the column (in characters) it points at.
TEST(DisplayFilterErrors, SayWhatAndWhere) {
    const struct {
        std::string filter;
        const char* message;
        int column;
    } cases[] = {
        {"tcp.prot", "tcp.prot: unknown field", 1},
        {"tcp.port == ", "expected a value after == at column 13", 13},
        {"tcp.port eq", "expected a value after eq at column 12", 12},
        {"tcp.port == 80 443", "unexpected \"443\" at column 16", 16},
        {"(tcp or udp", "expected ) at column 12 to close the ( at column 1", 12},
        {"tcp and", "expected a test after and at column 8", 8},
        {"!", "expected a test after ! at column 2", 2},
        {"== 80", "expected a field or a protocol, not \"==\" at column 1", 1},
        {"ip.addr == 10.0.0.300", "10.0.0.300 is not an IPv4 address at column 12", 12},
        {"ip.addr == 10.0.0.0/33", "10.0.0.0/33 is not an IPv4 address at column 12", 12},
        {"ipv6.addr == 2001:db8::g", "2001:db8::g is not an IPv6 address at column 14", 14},
        {"eth.addr == 00:11:22:33:44", "00:11:22:33:44 is not an Ethernet address at column 13", 13},
        {"tcp.port == \"80\"", "\"80\" is not a number at column 13", 13},
        {"tcp.port == 1.5", "1.5 is not a number at column 13", 13},
        {"frame.time_delta < 73709551615.5", "73709551615.5 is not a time at column 20", 20},
        {"tcp.port contains 80", "contains does not apply to tcp.port, a number at column 10", 10},
        {"ip.src matches \"x\"", "matches does not apply to ip.src, an IPv4 address at column 8", 8},
        {"tcp.port == ip.src", "ip.src is an IPv4 address, not a number at column 13", 13},
        {"tcp.port in {80 443}", "expected , or } in the set, not \"443\" at column 17", 17},
        {"tcp.port in {80,", "expected a value after , at column 17", 17},
        {"tcp.port in 80", "expected { after in at column 13", 13},
        {"ip.addr in {10.0.0.1..10.0.0.9}", "a range needs numbers, and ip.addr is an IPv4 address at column 21", 21},
        {"dns.qry.name == \"abc", "unterminated string at column 17", 17},
        {"dns.qry.name == \"a\\qb\"", "unknown escape \\q at column 19", 19},
        {"dns.qry.name == \"é\" or é", "unexpected \"é\" at column 24", 24},
        {"frame matches \"(*LIMIT_MATCH=99999999)a\"", "a regular expression may not set its own limits at column 15", 15},
        {"tcp.port[0] == 1", "tcp.port is a number: only bytes can be sliced at column 9", 9},
        {"eth.src[0:x] == 00", "\"0:x\" is not a range of bytes at column 9", 9},
        {"eth.src[0:3 == 00", "expected , or ] in the slice at column 13", 13},
        {"len(tcp.port) > 1", "len() does not apply to tcp.port, a number at column 1", 1},
        {"lower(ip.src) == 1", "lower() does not apply to ip.src, an IPv4 address at column 1", 1},
        {"count(tcp.prot) > 1", "tcp.prot: unknown field", 7},
        {"count(tcp.port > 1", "expected ) after count(tcp.port at column 16", 16},
    };
    for (const auto& c : cases) {
        const auto result = DisplayFilter::compile(QString::fromStdString(c.filter));
        const auto* error = std::get_if<FilterError>(&result);
        ASSERT_NE(error, nullptr) << c.filter;
        EXPECT_EQ(error->message.toStdString(), c.message) << c.filter;
        EXPECT_EQ(error->column, c.column) << c.filter;
    }
    const auto regex = DisplayFilter::compile(QStringLiteral("frame matches \"(\""));
    ASSERT_TRUE(std::holds_alternative<FilterError>(regex));
    EXPECT_TRUE(std::get<FilterError>(regex).message.startsWith(QStringLiteral("invalid regular expression (")));
}

// Hostile filters: too long or too deep is an error; a huge set and a
// regular expression that backtracks without end run to an answer.
TEST(DisplayFilterHostile, BoundedInLengthDepthAndWork) {
    const std::string deep_enough = std::string(kMaxFilterDepth, '(') + "udp" + std::string(kMaxFilterDepth, ')');
    EXPECT_TRUE(std::holds_alternative<FilterProgram>(compile_filter(deep_enough)));
    const auto too_deep = compile_filter("(" + deep_enough + ")");
    ASSERT_TRUE(std::holds_alternative<CompileError>(too_deep));
    EXPECT_EQ(std::get<CompileError>(too_deep).message, "nested too deeply (at most 64 levels) at column 65");
    EXPECT_TRUE(std::holds_alternative<CompileError>(compile_filter(std::string(100000, '!') + "udp")));
    const auto too_long = compile_filter(std::string(kMaxFilterLength + 1, ' ') + "udp");
    ASSERT_TRUE(std::holds_alternative<CompileError>(too_long));
    EXPECT_EQ(std::get<CompileError>(too_long).message, "longer than 65536 bytes");

    // A long run of "or" is a wide node, not a deep one.
    std::string wide = "udp.port == 1";
    for (int i = 2; i < 3000; ++i) wide += " or udp.port == " + std::to_string(i);
    const QByteArray frame = udp_frame("198.51.100.7", "198.51.100.9", 2999, 4000, QByteArray(4000, 'a') + "!");
    EXPECT_TRUE(matches(wide, frame));

    std::string set = "udp.port in {";
    for (int i = 0; i < 8000; ++i) set += (i ? ", " : "") + std::to_string(60000 + i % 5000);
    EXPECT_FALSE(matches(set + "}", frame));
    EXPECT_TRUE(matches(set + ", 4000}", frame));

    // (a+)+$ over 4000 a's and a "!": exponential backtracking, cut off by the step bound.
    EXPECT_FALSE(matches("udp matches \"(a+)+$\"", frame));
    EXPECT_TRUE(matches("udp matches \"a{4000}!\"", frame));
}

}  // namespace
