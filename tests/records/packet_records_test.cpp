/*
 * Checks how packet bytes become hex and ASCII text, how the dump lays out its lines, and that an
 * event's payload gives back the bytes and layer text it was made with. The counting helper
 * supplies bytes whose values follow their offsets, so a dump can be predicted from its length
 * alone.
 */
#include "records/packet_records.h"
#include "tests/support/shown_fields.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::test;

namespace {
// Takes ints because values above 127 do not fit a signed char in a braced list.
QByteArray bytes_of(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    return b;
}
QByteArray counting(int n) {
    QByteArray b;
    for (int i = 0; i < n; ++i) b.append(char(i & 0xFF));
    return b;
}
}  // namespace

// Printable runs from 32 to 126; 31, 127 and 255 show as dots, just as a real dot (46) does.
TEST(HexAscii, ByteValuesAtTheEdgesOfPrintable) {
    const auto [hex, ascii] = bytes_to_hex_ascii(bytes_of({31, 32, 46, 126, 127, 255}));
    EXPECT_EQ(hex, "1F 20 2E 7E 7F FF");
    EXPECT_EQ(ascii, ". .~..");
}

TEST(HexAscii, NoBytesGiveEmptyTexts) {
    const auto [hex, ascii] = bytes_to_hex_ascii(QByteArray());
    EXPECT_TRUE(hex.isEmpty());
    EXPECT_TRUE(ascii.isEmpty());
    EXPECT_TRUE(hex_dump(QByteArray()).isEmpty());
}

// 1500 pairs and 1499 spaces make 4499 characters; at 16 bytes a line, 93 lines are full and a
// 94th holds the last 12.
TEST(HexAscii, LengthsOfAFullSizeFrame) {
    const auto [hex, ascii] = bytes_to_hex_ascii(counting(1500));
    EXPECT_EQ(hex.size(), 4499);
    EXPECT_EQ(ascii.size(), 1500);
    EXPECT_EQ(hex_dump(counting(1500)).split('\n').size(), 94);
}

// A full line's hex takes 16 pairs and 15 spaces, 47 columns. Three pairs take 8, so 39 spaces pad
// the rest, and 13 fill the ASCII part to 16.
TEST(HexDump, ThreeBytesGiveOnePaddedLine) {
    EXPECT_EQ(hex_dump(QByteArray("GET")),
              "00000000  47 45 54" + QString(39, ' ') + "  |GET" + QString(13, ' ') + "|");
}

// A limit of -1 dumps every byte; otherwise the dump stops after that many.
struct DumpCase {
    int bytes;
    qsizetype limit;
    int lines;
    const char* last_offset;
    int last_count;
};

class HexDumpShape : public ::testing::TestWithParam<DumpCase> {};

TEST_P(HexDumpShape, LinesOffsetsAndWidths) {
    const DumpCase c = GetParam();
    const QStringList lines = hex_dump(counting(c.bytes), c.limit).split('\n');
    ASSERT_EQ(lines.size(), c.lines);
    for (const QString& line : lines) EXPECT_EQ(line.size(), kHexDumpLineLength) << line.toStdString();
    const QString& last = lines.back();
    EXPECT_TRUE(last.startsWith(c.last_offset)) << last.toStdString();
    // The hex part holds last_count pairs, then spaces up to column 57.
    const QString hex_part = last.mid(10, 47);
    // Single spaces part the pairs, so once the padding is trimmed the split gives one item per
    // byte.
    EXPECT_EQ(hex_part.trimmed().split(' ').size(), c.last_count);
    EXPECT_EQ(last.mid(57, 3), "  |");
    EXPECT_EQ(last.back(), '|');
}

// For 1514 bytes, 94 full lines cover 1504, so the last starts at 0x5E0 with 10 bytes. A limit of
// 64 cuts 100 bytes to 4 full lines but leaves 42 bytes whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexDumpShape,
    ::testing::Values(DumpCase{16, -1, 1, "00000000", 16}, DumpCase{17, -1, 2, "00000010", 1},
                      DumpCase{60, -1, 4, "00000030", 12}, DumpCase{100, -1, 7, "00000060", 4},
                      DumpCase{1514, -1, 95, "000005E0", 10}, DumpCase{100, 64, 4, "00000030", 16},
                      DumpCase{42, 64, 3, "00000020", 10}));

TEST(HexDump, SeventeenthByteLine) {
    const QStringList lines = hex_dump(counting(17)).split('\n');
    EXPECT_EQ(lines[1], "00000010  10" + QString(45, ' ') + "  |." + QString(15, ' ') + "|");
    EXPECT_EQ(lines[0].mid(10, 47), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
}

TEST(PacketEvent, SplitsIntoRowAndPayload) {
    const PacketEvent e = shown_event(shown_row(u"09:05:03.042", u"ICMP", u"10.0.0.1", u"10.0.0.2", u"N/A", u"N/A", 3,
                                                {}, {}, 0, 0),
                                      "GET", "dump");
    const PacketRow row = e.row();
    EXPECT_EQ(row.icmp_type, 0);
    EXPECT_FALSE(row.mac_src.has_value());
    const PacketPayload p = e.payload();
    EXPECT_EQ(p.raw_hex(), "47 45 54");
    EXPECT_EQ(p.raw_ascii(), "GET");
    EXPECT_EQ(p.layers_text(), "dump");
}

// The payload holds an ASCII dump narrowed and any other dump as it is: what
// it gives back must be the very text it was made with, whichever way it is held.
TEST(PacketPayload, LayerDumpReadsBackExactly) {
    const QString wide_cases[] = {
        QString(),
        QStringLiteral("Ethernet II\n  Type: IPv4 (0x0800)\n\t~\x7f"),
        QStringLiteral("Name: caf\u00e9 \u2192 \U0001F600"),
        QString(QChar(0xD800)) + QStringLiteral(" lone surrogate"),
        QStringLiteral("\u00ff only Latin-1"),
    };
    for (const QString& text : wide_cases) {
        const PacketPayload payload(QByteArray("\x01\x02", 2), text);
        EXPECT_EQ(payload.layers_text(), text);
        EXPECT_EQ(payload.layers_text().size(), text.size());
        EXPECT_EQ(payload.bytes(), QByteArray("\x01\x02", 2));
        EXPECT_EQ(payload, PacketPayload(QByteArray("\x01\x02", 2), text));
    }
    // Equality has to look at the layer text too, not at the bytes alone.
    EXPECT_FALSE(PacketPayload({}, QStringLiteral("a")) == PacketPayload({}, QStringLiteral("b")));
}
