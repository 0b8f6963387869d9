// The parsed log read from the entries is the parser's reading of the log's
// text, event for event and packet for packet, for every mix of ordinary
// and hostile entries; the decoder's rows are read from their fields.
#include "detailed_log/parsed_log_from_entries.h"
#include "tests/detailed_log/hostile_log_entries.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using test::LogOfEntries;

ParsedLog from_entries(const LogOfEntries& log) {
    ParsedLog parsed;
    read_parsed_log(
        log.entries, log.rows, [&](ParsedEvent&& e) { parsed.events.append(std::move(e)); },
        [&](ParsedPacket&& p) { parsed.packets.append(std::move(p)); });
    return parsed;
}

// The report reads the events and the packets in passes of their own.
ParsedLog from_entries_in_two_passes(const LogOfEntries& log) {
    ParsedLog parsed;
    read_parsed_log(log.entries, log.rows, [&](ParsedEvent&& e) { parsed.events.append(std::move(e)); }, {});
    read_parsed_log(log.entries, log.rows, {},
                    [&](ParsedPacket&& p) { parsed.packets.append(std::move(p)); });
    return parsed;
}

void expect_read_as_the_text_is(const LogOfEntries& log) {
    const QString text = log.plain_text();
    const ParsedLog expected = parse_detailed_log(text);
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(from_entries(log), expected);
    EXPECT_EQ(from_entries_in_two_passes(log), expected);
}

TEST(ParsedLogFromEntries, EveryPieceAloneAndEveryPairReadsAsTheText) {
    const std::vector<test::LogPiece> pieces = test::every_hostile_piece();
    for (const test::LogPiece& first : pieces) {
        LogOfEntries alone;
        std::visit([&](const auto& p) { alone.add(p); }, first);
        expect_read_as_the_text_is(alone);
        for (const test::LogPiece& second : pieces) {
            LogOfEntries pair;
            std::visit([&](const auto& p) { pair.add(p); }, first);
            std::visit([&](const auto& p) { pair.add(p); }, second);
            expect_read_as_the_text_is(pair);
            if (HasFailure()) return;
        }
    }
}

TEST(ParsedLogFromEntries, MixedLogsReadAsTheText) {
    test::for_each_mixed_log(3000, 10, [](const LogOfEntries& log) { expect_read_as_the_text_is(log); });
}

TEST(ParsedLogFromEntries, AnEmptyLogHasNeitherEventsNorPackets) {
    EXPECT_EQ(from_entries(LogOfEntries{}), ParsedLog{});
}

// Whatever parsed_packet_of gives is what the block alone reads as; and it
// gives the decoder's rows, so that a report of a long run makes no block.
TEST(ParsedLogFromEntries, RowsReadFromTheirFieldsAreWhatTheirBlocksReadAs) {
    for (const PacketRow& row : test::decoder_rows()) {
        SCOPED_TRACE((protocol_text(row.protocol) + u' ' + address_text(row.src_ip)).toStdString());
        const std::optional<ParsedPacket> read = parsed_packet_of(row);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(parse_detailed_log(packet_block_of(row)).packets, QList<ParsedPacket>{*read});
    }
    for (const PacketRow& row : test::odd_rows()) {
        SCOPED_TRACE(packet_block_of(row).toStdString());
        if (const std::optional<ParsedPacket> read = parsed_packet_of(row)) {
            EXPECT_EQ(parse_detailed_log(packet_block_of(row)).packets, QList<ParsedPacket>{*read});
        }
    }
}

}  // namespace
}  // namespace kestrune
