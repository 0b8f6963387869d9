// The store's stream numbers, row by row, are those of the frames read in
// order (FrameSequence, which the corpus test holds to tshark's), numbered
// as rows come; a copy keeps reading its rows while the original goes on.
#include "streams/store_streams.h"
#include "display_filter/frame_sequence.h"
#include "tests/statistics/store_from_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// Row `i` of `store` as the event that put it there.
PacketEvent event_at(const PacketStore& store, qsizetype i) {
    PacketEvent e;
    static_cast<PacketRow&>(e) = store.rows.at(i);
    e.raw = store.payloads.bytes_at(i);
    e.layers_source = store.payloads.frame_at(i).source;
    return e;
}

std::vector<std::pair<int, streams::StreamNumber>> listed(const streams::LayerStreams& s) {
    std::vector<std::pair<int, streams::StreamNumber>> out;
    for (const auto& layer : s) out.emplace_back(int(layer.transport), layer.number);
    return out;
}

TEST(StoreStreams, RowsCarryTheNumbersOfTheFramesReadInOrder) {
    for (const char* file :
         {"crafted-tunnels.pcap", "tftp.pcap", "dns_tcp_8053.pcap", "crafted-icmp-errors.pcap"}) {
        SCOPED_TRACE(file);
        const PacketStore store = test::store_from_file(
            test::source_path(QStringLiteral("tests/golden/captures/") + QLatin1String(file)));
        ASSERT_GT(store.size(), 0);
        streams::StoreStreams numbered;
        // Rows as they come: a few, then the rest.
        PacketStore growing;
        for (qsizetype i = 0; i < store.size(); ++i) {
            growing.append(event_at(store, i));
            if (i == 1) numbered.catch_up(growing);
        }
        numbered.catch_up(growing);
        ASSERT_EQ(numbered.size(), std::size_t(store.size()));
        display_filter::FrameSequence sequence(true);
        for (qsizetype i = 0; i < store.size(); ++i) {
            const PacketPayloadList::FrameView frame = store.payloads.frame_at(i);
            const display_filter::FilterFrame seen = sequence.next(
                frame.source.link_type, reinterpret_cast<const std::uint8_t*>(frame.bytes.constData()),
                std::size_t(frame.bytes.size()), frame.source.wire_length, 0);
            EXPECT_EQ(listed(numbered.at(std::size_t(i))), listed(*seen.streams)) << "row " << i;
        }
    }
}

TEST(StoreStreams, ACopyReadsItsRowsWhileTheOriginalNumbersOnAndClearStartsAgain) {
    const PacketStore whole = test::store_from_file(
        test::source_path(QStringLiteral("tests/golden/captures/tftp.pcap")));
    PacketStore store;
    for (qsizetype i = 0; i < 3; ++i) store.append(event_at(whole, i));
    streams::StoreStreams numbered;
    numbered.catch_up(store);
    const streams::StoreStreams copy = numbered;
    for (qsizetype i = 3; i < whole.size(); ++i) store.append(event_at(whole, i));
    numbered.catch_up(store);
    ASSERT_EQ(copy.size(), 3u);
    ASSERT_EQ(numbered.size(), std::size_t(whole.size()));
    for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(listed(copy.at(row)), listed(numbered.at(row)));
    // Frame 1 is the read request (stream 0), the rest the transfer (stream 1).
    EXPECT_EQ(listed(numbered.at(0)), (std::vector<std::pair<int, streams::StreamNumber>>{{1, 0}}));
    EXPECT_EQ(listed(numbered.at(6)), (std::vector<std::pair<int, streams::StreamNumber>>{{1, 1}}));

    // A store emptied and filled anew is numbered from its first row again.
    store.clear();
    store.append(event_at(whole, 3));
    numbered.catch_up(store);
    ASSERT_EQ(numbered.size(), 1u);
    EXPECT_EQ(listed(numbered.at(0)), (std::vector<std::pair<int, streams::StreamNumber>>{{1, 0}}));
}

}  // namespace
}  // namespace kestrune
