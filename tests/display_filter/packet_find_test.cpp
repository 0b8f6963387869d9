// Find Packet over a small store of built frames: each mode, the direction,
// wrapping past either end, the packets shown only, and the queries that
// find nothing with the reason why.
#include "display_filter/packet_find.h"
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "tests/dissect/frame_builder.h"

#include <gtest/gtest.h>

namespace kestrune::test {
namespace {

// The packets sit at positions 0 to 4 in the order of `frames`, and the tests below name them by
// position: UDP to port 53 at 0, 2 and 4, TCP to port 80 at 1 and to port 443 at 3. A changed
// order or payload changes the expected results.
PacketStore five_packets() {
    // The source address goes into the IP header and again into the UDP builder, because a UDP
    // checksum covers the addresses too; both must be the same.
    const auto udp_frame = [](const char* src, int dport, const QByteArray& payload) {
        return ethernet(0x0800, ipv4(17, src, "10.0.0.2", udp(5000, dport, payload, ip4(src), ip4("10.0.0.2"))));
    };
    const auto tcp_frame = [](int dport, const QByteArray& payload) {
        return ethernet(0x0800,
                        ipv4(6, "10.0.0.1", "10.0.0.3", tcp(4000, dport, 0x18, payload, ip4("10.0.0.1"), ip4("10.0.0.3"))));
    };
    const QByteArray frames[] = {udp_frame("10.0.0.1", 53, "hello"), tcp_frame(80, "GET /Index"),
                                 udp_frame("10.0.0.4", 53, bytes({0xde, 0xad, 0xbe, 0xef})),
                                 tcp_frame(443, "nothing"), udp_frame("10.0.0.5", 53, "HELLO again")};
    PacketStore store;
    for (const QByteArray& frame : frames) {
        // Link type 1 is Ethernet. The dissected frame is built over the bytes of `frame`, which
        // outlive it within this step of the loop.
        const DissectedFrame dissected(1, reinterpret_cast<const unsigned char*>(frame.constData()),
                                       std::size_t(frame.size()), frame.size());
        DecodeOptions options;
        // A fixed time in microseconds, so that every run decodes alike. The cast comes before the
        // multiplication, whose result does not fit 32 bits.
        options.clock = [] { return qint64(1700000000) * 1000000; };
        // std::get throws if the decoding failed, so a badly built frame ends the test here and
        // cannot shift the positions of those after it.
        store.append(std::get<PacketEvent>(decode_frame(dissected, options)));
    }
    return store;
}

struct FindCase {
    FindQuery query;
    // Empty means no starting packet: forward then begins at position 0 and backward at the last
    // one, and neither counts as wrapped.
    std::optional<std::size_t> from;
    bool backward;
    std::optional<std::size_t> found;
    bool wrapped;
};

TEST(PacketFind, EachModeFindsTheNextMatchAndWrapsPastEitherEnd) {
    const PacketStore store = five_packets();
    const FindQuery dns{FindMode::DisplayFilter, QStringLiteral("udp.port == 53")};
    // Matches positions 0 and 4, since case is ignored unless the query's third value is true.
    const FindQuery hello{FindMode::FrameString, QStringLiteral("hello")};
    // The starting packet itself comes last. With case kept, "hello" from 0 passes over "HELLO
    // again" at 4 and returns to 0, so `wrapped` is expected; a search that finds nothing expects
    // it false.
    const FindCase cases[] = {
        {dns, 0, false, 2, false},
        {dns, 4, false, 0, true},
        {dns, 0, true, 4, true},
        {dns, std::nullopt, false, 0, false},
        {dns, std::nullopt, true, 4, false},
        {{FindMode::DisplayFilter, QStringLiteral("tcp.dstport == 443")}, 3, false, 3, true},  // itself, last
        {hello, 0, false, 4, false},
        {{FindMode::FrameString, QStringLiteral("hello"), true}, 0, false, 0, true},
        {{FindMode::FrameString, QStringLiteral("index")}, 0, false, 1, false},
        {{FindMode::FrameString, QStringLiteral("index"), true}, 0, false, std::nullopt, false},
        {{FindMode::FrameHex, QStringLiteral("de ad:BE ef")}, 0, false, 2, false},
        {{FindMode::FrameHex, QStringLiteral("deadbeef00")}, 0, false, std::nullopt, false},
        {{FindMode::LayerText, QStringLiteral("10.0.0.4")}, 4, true, 2, false},
        {{FindMode::LayerText, QStringLiteral("10.0.0.4")}, 2, false, 2, true},
    };
    for (const FindCase& c : cases) {
        const auto matcher = PacketMatcher::make(c.query);
        ASSERT_TRUE(std::holds_alternative<PacketMatcher>(matcher)) << c.query.text.toStdString();
        const FindOutcome outcome =
            find_packet(store, DisplayedRows(), c.from, c.backward, std::get<PacketMatcher>(matcher));
        EXPECT_EQ(outcome.position, c.found) << c.query.text.toStdString() << " from " << c.from.value_or(99);
        EXPECT_EQ(outcome.wrapped, c.wrapped) << c.query.text.toStdString() << " from " << c.from.value_or(99);
    }
}

TEST(PacketFind, OnlyThePacketsShownAreSearchedAndPositionsAreTheirs) {
    const PacketStore store = five_packets();
    DisplayedRows shown;
    // Positions now count within this list: 0 is store row 1, 1 is row 2 and 2 is row 4.
    shown.show_only({1, 2, 4});
    const auto matcher = std::get<PacketMatcher>(PacketMatcher::make({FindMode::DisplayFilter, QStringLiteral("udp")}));
    EXPECT_EQ(find_packet(store, shown, 1, false, matcher).position, 2u);  // store row 4
    // Position 2 is the last shown, so the search goes on at position 0, a TCP packet, and stops
    // at 1.
    EXPECT_EQ(find_packet(store, shown, 2, false, matcher).position, 1u);  // past the end: store row 2
    const auto tcp443 =
        std::get<PacketMatcher>(PacketMatcher::make({FindMode::DisplayFilter, QStringLiteral("tcp.port == 443")}));
    EXPECT_EQ(find_packet(store, shown, 0, false, tcp443).position, std::nullopt);  // not shown

    std::atomic_bool cancel = true;
    EXPECT_FALSE(find_packet(store, shown, 0, false, tcp443, &cancel).position.has_value());
}

TEST(PacketFind, AQueryThatCannotFindSaysWhy) {
    // Three hex digits make no whole number of bytes, so "abc" is refused just as "xyz" is, and a
    // filter of blanks counts as empty.
    const std::pair<FindQuery, QString> cases[] = {
        {{FindMode::FrameHex, QStringLiteral("xyz")}, QStringLiteral("expected hex bytes such as 00 1a ff, not \"xyz\"")},
        {{FindMode::FrameHex, QStringLiteral("abc")}, QStringLiteral("expected hex bytes such as 00 1a ff, not \"abc\"")},
        {{FindMode::FrameString, QString()}, QStringLiteral("nothing to find")},
        {{FindMode::DisplayFilter, QStringLiteral("  ")}, QStringLiteral("nothing to find")},
        {{FindMode::DisplayFilter, QStringLiteral("tcp.prot == 1")}, QStringLiteral("tcp.prot: unknown field")},
    };
    for (const auto& [query, why] : cases) {
        const auto made = PacketMatcher::make(query);
        ASSERT_TRUE(std::holds_alternative<QString>(made)) << query.text.toStdString();
        EXPECT_EQ(std::get<QString>(made), why);
    }
}

}  // namespace
}  // namespace kestrune::test
