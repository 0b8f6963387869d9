// Export Packets against tshark: a real capture taken into a store as the
// window takes a file in, its packets picked by a display filter and a
// packet range, written as pcap and as pcapng, and compared frame by frame
// (bytes, lengths, link type, time to the microsecond) with what
// `tshark -r FILE -Y EXPR -w OUT` writes for the same file and filter.
#include "capture_files/packet_export.h"
#include "capture_files/pcap_file_reader.h"
#include "display_filter/packet_find.h"
#include "records/frame_decoder.h"
#include "records/packet_range.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrune::test {
namespace {

// One frame as a reader sees it, reduced to what two exports must agree on. The defaulted equality
// compares each field, so two whole files can be compared as vectors, and a difference in order or
// count fails as surely as one in the bytes.
struct FrameSeen {
    QByteArray bytes;
    qint64 wire_length;
    qint64 seconds, microseconds;
    int link_type;
    friend bool operator==(const FrameSeen&, const FrameSeen&) = default;
};

// Reads a file back without decoding its frames. The checks are EXPECTs because a gtest ASSERT
// cannot be used in a function that returns a value, so after a failed read the caller still gets
// the frames collected up to then.
std::vector<FrameSeen> frames_of(const QString& path) {
    std::vector<FrameSeen> frames;
    PcapFileReader reader(path);
    EXPECT_TRUE(reader.is_open()) << path.toStdString() << ": " << reader.error().toStdString();
    const auto failure = reader.read_raw([&](const RawFrame& raw) {
        // The bytes are copied out of the raw buffer here, since the list outlives the callback.
        frames.push_back({QByteArray(reinterpret_cast<const char*>(raw.data), qsizetype(raw.captured_length)),
                          raw.wire_length, raw.time.seconds, raw.time.microseconds, raw.link_type});
    });
    EXPECT_FALSE(failure) << failure->toStdString();
    return frames;
}

// Builds the store by decoding each frame and appending only those that give a PacketEvent; other
// outcomes leave no row. The result of read_all is dropped, so the caller has to check the store's
// size to notice a short read.
PacketStore store_of(const QString& path) {
    PacketStore store;
    PcapFileReader reader(path);
    EXPECT_TRUE(reader.is_open());
    (void)reader.read_all([&](const CapturedFrame& frame) {
        const DecodeOutcome outcome = decode_frame(frame, {});
        if (const auto* event = std::get_if<PacketEvent>(&outcome)) store.append(*event);
    });
    return store;
}

TEST(PacketExport, FramesEqualTsharksOwnExportOfTheSameFilterAndRange) {
    if (const std::string why = corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const QString capture = corpus_path(QStringLiteral("real/afs.pcap"));
    const QString filter = QStringLiteral("ip.src == 131.151.1.59 || frame.len > 1000");
    const PacketStore store = store_of(capture);
    // Packet numbers in the store match tshark's frame numbers only while no frame is left out,
    // and the range case below depends on that.
    ASSERT_EQ(store.size(), 601);

    // What the display filter shows, as the display bar would leave it.
    const auto matcher = std::get<PacketMatcher>(PacketMatcher::make({FindMode::DisplayFilter, filter}));
    // Zero-based rows, collected in ascending order, which is also the order in which tshark
    // writes its matches.
    std::vector<std::uint32_t> matches;
    for (std::uint32_t row = 0; row < std::uint32_t(store.size()); ++row)
        if (matcher.matches(store, row)) matches.push_back(row);
    DisplayedRows displayed;
    displayed.show_only(matches);

    struct Pick {
        const char* range;  // empty: all displayed
        QString tshark_filter;
    };
    // Each pick states the same choice twice, once for picked_rows and once for tshark. The
    // parentheses around %1 make the range limit both halves of the filter's ||. With "2-150,
    // 400-", frame 200 stays out even if the filter matches it, and the open end runs to the last
    // packet, 601.
    const Pick picks[] = {
        {"", filter},
        {"2-150, 400-", QStringLiteral("(%1) && (frame.number in {2..150} || frame.number >= 400)").arg(filter)},
    };
    QTemporaryDir dir;
    for (const Pick& p : picks) {
        PacketPick pick;
        // An empty range string leaves the pick at its defaults, which stand for all displayed
        // packets.
        if (*p.range) {
            pick.scope = PacketScope::Range;
            pick.range = std::get<PacketRange>(PacketRange::parse(QString::fromLatin1(p.range)));
        }
        const std::vector<std::uint32_t> rows = picked_rows(pick, displayed, std::size_t(store.size()));
        // Two empty exports would compare equal and prove nothing.
        ASSERT_FALSE(rows.empty());
        for (const auto& [format, tshark_format] :
             {std::pair(FrameFileFormat::Pcap, QStringLiteral("pcap")),
              std::pair(FrameFileFormat::Pcapng, QStringLiteral("pcapng"))}) {
            const QString ours = dir.filePath(QStringLiteral("ours.") + tshark_format);
            const QString theirs = dir.filePath(QStringLiteral("theirs.") + tshark_format);
            QFile out(ours);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            const PacketExportOutcome outcome = export_packets(store, rows, format, out);
            // Closing flushes QFile's buffer; both frames_of and tshark open the file by its path
            // afterwards.
            out.close();
            ASSERT_FALSE(outcome.failure) << outcome.failure->toStdString();
            EXPECT_EQ(outcome.written, rows.size());
            // The format is named with -F so that tshark writes the same kind of file as ours in
            // each pass.
            const CommandOutcome tshark =
                run_command(QStringLiteral("tshark"), {QStringLiteral("-r"), capture, QStringLiteral("-Y"),
                                                       p.tshark_filter, QStringLiteral("-F"), tshark_format,
                                                       QStringLiteral("-w"), theirs});
            ASSERT_EQ(tshark.exit_code, 0) << tshark.output.toStdString();
            // Both files go through the same reader, so a difference comes from what was written
            // and not from how it was read.
            const std::vector<FrameSeen> expected = frames_of(theirs);
            EXPECT_EQ(expected.size(), rows.size()) << p.range;
            EXPECT_TRUE(frames_of(ours) == expected) << p.range << " " << tshark_format.toStdString();

            // tshark reads our file as its own: the same times and lengths.
            const QStringList fields = {QStringLiteral("-T"), QStringLiteral("fields"), QStringLiteral("-e"),
                                        QStringLiteral("frame.time_epoch"), QStringLiteral("-e"),
                                        QStringLiteral("frame.len"), QStringLiteral("-e"),
                                        QStringLiteral("frame.cap_len")};
            const CommandOutcome read_ours = run_command(QStringLiteral("tshark"), QStringList{"-r", ours} + fields);
            const CommandOutcome read_theirs =
                run_command(QStringLiteral("tshark"), QStringList{"-r", theirs} + fields);
            EXPECT_EQ(read_ours.exit_code, 0) << read_ours.output.toStdString();
            EXPECT_EQ(read_ours.output, read_theirs.output);
        }
    }
}

// Writes link types 1, 12 and 1 in turn to each format. In pcap the second write fails and the
// third must fail too, although its link type would fit; in pcapng all three succeed.
TEST(PacketExport, APcapFileRefusesASecondLinkTypeAndAPcapngOneGivesEachItsInterface) {
    const QByteArray frame(20, 'x');
    for (const FrameFileFormat format : {FrameFileFormat::Pcap, FrameFileFormat::Pcapng}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mixed"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        FrameFileWriter writer(out, format);
        // The fields are link type, microseconds since the epoch, length on the wire and bytes. A
        // write returns a value only on failure, so false means the frame went in.
        EXPECT_FALSE(writer.write({1, 1700000000123456, 60, frame}));
        const auto second = writer.write({12, 1700000000223456, 20, frame});
        // After a failure nothing more goes into the file.
        EXPECT_EQ(writer.write({1, 1700000000323456, 20, frame}).has_value(), format == FrameFileFormat::Pcap);
        out.close();
        if (format == FrameFileFormat::Pcap) {
            ASSERT_TRUE(second);
            EXPECT_EQ(*second, QStringLiteral("a pcap file holds frames of one link type, and these are of 1 "
                                              "and 12: save them as pcapng"));
            // The frame written before the refusal stays readable.
            EXPECT_EQ(frames_of(path).size(), 1u);
            continue;
        }
        EXPECT_FALSE(second);
        const std::vector<FrameSeen> frames = frames_of(path);
        ASSERT_EQ(frames.size(), 3u);
        // DLT_RAW (12), as libpcap hands raw IP frames on, goes out as
        // LINKTYPE_RAW (101) and comes back as 12.
        EXPECT_EQ((std::vector<int>{frames[0].link_type, frames[1].link_type, frames[2].link_type}),
                  (std::vector<int>{1, 12, 1}));
        // 1700000000123456 splits into 1700000000 seconds and 123456 microseconds. The wire length
        // of 60 survives beside only 20 captured bytes, so the two lengths are stored separately.
        EXPECT_EQ(frames[0], (FrameSeen{frame, 60, 1700000000, 123456, 1}));
    }
    // An empty export is still a file every reader opens.
    for (const FrameFileFormat format : {FrameFileFormat::Pcap, FrameFileFormat::Pcapng}) {
        QTemporaryDir dir;
        QFile out(dir.filePath(QStringLiteral("empty")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // No store rows and no picked rows: success here must still leave a file that frames_of
        // can open, which it checks itself.
        EXPECT_FALSE(export_packets(PacketStore(), {}, format, out).failure);
        out.close();
        EXPECT_TRUE(frames_of(out.fileName()).empty());
    }
}

}  // namespace
}  // namespace kestrune::test
