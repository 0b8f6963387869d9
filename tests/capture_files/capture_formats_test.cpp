// Capture files as peers write them: a pcapng of several interfaces with
// different link types (made by mergecap from real captures), each frame read
// as from its own file; hostile pcapng blocks past the point where libpcap
// gives up; gzip-compressed pcap and pcapng, whole, cut and damaged.
#include "capture_files/gzip_capture_stream.h"
#include "capture_files/pcap_file_reader.h"
#include "capture_files/pcap_library.h"
#include "capture_files/pcapng_block_reader.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace kestrune::test {
namespace {

struct ReadFrame {
    QByteArray bytes;
    qint64 wire_length = 0;
    qint64 seconds = 0, microseconds = 0;
    int link_type = 0;
    QString layer_dump;
    friend bool operator==(const ReadFrame&, const ReadFrame&) = default;
};

void PrintTo(const ReadFrame& f, std::ostream* out) {
    *out << "link " << f.link_type << ", " << f.bytes.size() << " bytes, wire " << f.wire_length << ", at "
         << f.seconds << "." << f.microseconds;
}

struct ReadResult {
    bool opened = false;
    std::vector<ReadFrame> frames;
    std::optional<QString> failure;
};

ReadResult read_with(PcapFileReader& reader) {
    ReadResult result;
    result.opened = reader.is_open();
    if (!result.opened) {
        result.failure = reader.error();
        return result;
    }
    result.failure = reader.read_all([&](const CapturedFrame& frame) {
        const CaptureTime time = frame.capture_time().value_or(CaptureTime{});
        result.frames.push_back(ReadFrame{frame.bytes(), frame.layer_dump_source().wire_length, time.seconds,
                                          time.microseconds, frame.layer_dump_source().link_type,
                                          frame.layer_dump()});
    });
    EXPECT_EQ(reader.frames_read(), qint64(result.frames.size()));
    return result;
}

ReadResult read_file(const QString& path) {
    PcapFileReader reader(path);
    return read_with(reader);
}

// The file as a stream through a pipe, which cannot be read again.
ReadResult read_stream(const QString& path) {
    const QByteArray command = "cat '" + QFile::encodeName(path) + "'";
    std::FILE* pipe = popen(command.constData(), "r");
    EXPECT_TRUE(pipe);
    // The reader owns the stream; glibc's fclose of a pipe waits for cat.
    PcapFileReader reader(pipe);
    return read_with(reader);
}

// --- pcapng made block by block ----------------------------------------------

template <typename T>
void put(QByteArray& out, T value, bool big_endian) {
    const T ordered = big_endian ? qToBigEndian(value) : qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&ordered), sizeof ordered);
}

// A block of `type` around `body`, padded to four bytes.
QByteArray block(quint32 type, QByteArray body, bool big_endian = false) {
    body.append(QByteArray((4 - body.size() % 4) % 4, '\0'));
    QByteArray out;
    put<quint32>(out, type, big_endian);
    put<quint32>(out, quint32(body.size() + 12), big_endian);
    out.append(body);
    put<quint32>(out, quint32(body.size() + 12), big_endian);
    return out;
}

QByteArray section_header(bool big_endian = false) {
    QByteArray body;
    put<quint32>(body, 0x1A2B3C4D, big_endian);
    put<quint16>(body, 1, big_endian);
    put<quint16>(body, 0, big_endian);
    put<qint64>(body, -1, big_endian);
    return block(0x0A0D0D0A, body, big_endian);
}

// `options`: already laid out (code, length, value, padding).
QByteArray interface(quint16 link_type, quint32 snapshot, const QByteArray& options = {},
                     bool big_endian = false) {
    QByteArray body;
    put<quint16>(body, link_type, big_endian);
    put<quint16>(body, 0, big_endian);
    put<quint32>(body, snapshot, big_endian);
    body.append(options);
    return block(1, body, big_endian);
}

QByteArray option(quint16 code, const QByteArray& value, bool big_endian = false) {
    QByteArray out;
    put<quint16>(out, code, big_endian);
    put<quint16>(out, quint16(value.size()), big_endian);
    out.append(value);
    out.append(QByteArray((4 - value.size() % 4) % 4, '\0'));
    return out;
}

QByteArray enhanced_packet(quint32 interface_id, quint64 stamp, const QByteArray& data,
                           bool big_endian = false, qint64 captured = -1) {
    QByteArray body;
    put<quint32>(body, interface_id, big_endian);
    put<quint32>(body, quint32(stamp >> 32), big_endian);
    put<quint32>(body, quint32(stamp), big_endian);
    put<quint32>(body, captured < 0 ? quint32(data.size()) : quint32(captured), big_endian);
    put<quint32>(body, quint32(data.size()), big_endian);
    body.append(data);
    return block(6, body, big_endian);
}

// A raw IPv4 ICMP echo request, for the interfaces of raw-IP type.
QByteArray raw_ip_frame() { return sample_file_frames()[0].bytes.mid(14); }
QByteArray ethernet_frame(int i) { return sample_file_frames()[std::size_t(i)].bytes; }

class CaptureFormats : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QString& name, const QByteArray& contents) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(write_file(path, contents));
        return path;
    }
    QString gzip(const QString& name, const QByteArray& contents) {
        const QString path = dir.filePath(name);
        const gzFile out = gzopen(QFile::encodeName(path).constData(), "wb");
        EXPECT_TRUE(out);
        EXPECT_EQ(gzwrite(out, contents.constData(), unsigned(contents.size())), int(contents.size()));
        gzclose(out);
        return path;
    }
};

// The start of a file libpcap gives up on: an Ethernet interface and frame,
// then a raw-IP interface (link type 101) and a frame on it.
QByteArray two_link_types() {
    return section_header() + interface(1, 65535) + enhanced_packet(0, 1000001, ethernet_frame(0)) +
           interface(101, 262144) + enhanced_packet(1, 2000002, raw_ip_frame());
}

TEST_F(CaptureFormats, AFileOfSeveralLinkTypesIsReadWholeEachFrameWithItsOwn) {
    // A second section in the other byte order, with its own interfaces:
    // nanosecond stamps, an offset of a day, and a binary resolution.
    const bool big = true;
    const QByteArray nanoseconds = option(9, QByteArray(1, '\x09'), big);
    QByteArray day;
    put<qint64>(day, 86400, big);
    const QByteArray file = two_link_types() + section_header(big) +
                            interface(113, 0, nanoseconds + option(14, day, big) + option(0, {}, big), big) +
                            interface(1, 0, option(9, QByteArray(1, char(0x80 | 10)), big), big) +
                            enhanced_packet(0, 1700000000123456789ULL, QByteArray(16, '\0') + raw_ip_frame(),
                                            big) +
                            enhanced_packet(1, (quint64(5) << 10) + 512, ethernet_frame(2), big);
    const ReadResult read = read_file(write("merged.pcapng", file));
    ASSERT_TRUE(read.opened);
    EXPECT_FALSE(read.failure) << read.failure->toStdString();
    ASSERT_EQ(read.frames.size(), 4u);
    const struct {
        int link_type;
        qint64 seconds, microseconds;
    } want[] = {{1, 1, 1}, {12, 2, 2}, {113, 1700000000 + 86400, 123456}, {1, 5, 500000}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.frames[i].link_type, want[i].link_type) << "libpcap's number for it";
        EXPECT_EQ(read.frames[i].seconds, want[i].seconds);
        EXPECT_EQ(read.frames[i].microseconds, want[i].microseconds);
    }
    EXPECT_TRUE(read.frames[1].layer_dump.contains(QStringLiteral("ICMP")))
        << read.frames[1].layer_dump.toStdString();
    EXPECT_TRUE(read.frames[3].layer_dump.contains(QStringLiteral("ARP")))
        << read.frames[3].layer_dump.toStdString();
}

// Interfaces of one link type and different snapshot lengths: each frame is
// cut to its own interface's, as libpcap cuts a frame of a file of one.
TEST_F(CaptureFormats, EachInterfaceKeepsItsOwnSnapshotLength) {
    const QByteArray long_frame = ethernet_frame(3);  // 74 bytes
    const QByteArray file = section_header() + interface(1, 65535) + interface(1, 60) +
                            enhanced_packet(0, 1, long_frame) + enhanced_packet(1, 2, long_frame) +
                            enhanced_packet(0, 3, long_frame);
    const ReadResult read = read_file(write("snapshots.pcapng", file));
    EXPECT_FALSE(read.failure) << read.failure->toStdString();
    ASSERT_EQ(read.frames.size(), 3u);
    EXPECT_EQ(read.frames[0].bytes, long_frame);
    EXPECT_EQ(read.frames[1].bytes, long_frame.left(60));
    EXPECT_EQ(read.frames[1].wire_length, long_frame.size());
    EXPECT_EQ(read.frames[2].bytes, long_frame);
}

// The other two blocks that hold a frame: the simple packet block (no time
// stamp, the first interface's, cut to its snapshot length) and the
// obsolete packet block (a 16-bit interface index).
TEST_F(CaptureFormats, SimpleAndObsoletePacketBlocksHoldFramesToo) {
    QByteArray simple_body;
    put<quint32>(simple_body, quint32(ethernet_frame(2).size()), false);
    simple_body.append(ethernet_frame(2));
    QByteArray obsolete_body;
    put<quint16>(obsolete_body, 1, false);  // interface
    put<quint16>(obsolete_body, 0, false);  // drops
    put<quint32>(obsolete_body, 0, false);
    put<quint32>(obsolete_body, 7000007, false);
    put<quint32>(obsolete_body, quint32(raw_ip_frame().size()), false);
    put<quint32>(obsolete_body, quint32(raw_ip_frame().size()), false);
    obsolete_body.append(raw_ip_frame());
    const ReadResult read = read_file(
        write("simple-obsolete.pcapng", two_link_types() + block(3, simple_body) + block(2, obsolete_body)));
    EXPECT_FALSE(read.failure) << read.failure->toStdString();
    ASSERT_EQ(read.frames.size(), 4u);
    EXPECT_EQ(read.frames[2].bytes, ethernet_frame(2));
    EXPECT_EQ(read.frames[2].link_type, 1);
    EXPECT_EQ(read.frames[2].seconds, 0);
    EXPECT_EQ(read.frames[3].bytes, raw_ip_frame());
    EXPECT_EQ(read.frames[3].link_type, 12);
    EXPECT_EQ(read.frames[3].seconds, 7);
    EXPECT_EQ(read.frames[3].microseconds, 7);
}

// mergecap, as a peer writes them, from real captures of three link types:
// each frame as read from the file it came from.
TEST_F(CaptureFormats, MergecapsFileOfEthernetCookedAndRawIpReadsAsItsSources) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const QString mergecap = QStandardPaths::findExecutable(QStringLiteral("mergecap"));
    if (mergecap.isEmpty()) GTEST_SKIP() << "mergecap (wireshark-common) not installed";
    QStringList sources;
    for (const char* name :
         {"3560_CDP.pcap", "tcp-handshake-nano.pcap", "LINKTYPE_RAW_ipv6.pcap", "gquic.pcap"})
        sources << test::corpus_path(QStringLiteral("real/") + QLatin1String(name));
    const QString merged = dir.filePath(QStringLiteral("merged.pcapng"));
    ASSERT_EQ(QProcess::execute(mergecap, QStringList{"-a", "-F", "pcapng", "-w", merged} + sources), 0);

    std::vector<ReadFrame> expected;
    for (const QString& source : sources) {
        const ReadResult one = read_file(source);
        ASSERT_TRUE(one.opened && !one.failure) << source.toStdString();
        expected.insert(expected.end(), one.frames.begin(), one.frames.end());
    }
    const ReadResult read = read_file(merged);
    ASSERT_TRUE(read.opened);
    EXPECT_FALSE(read.failure) << read.failure->toStdString();
    ASSERT_EQ(read.frames.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(read.frames[i], expected[i]) << "frame " << i + 1;
    EXPECT_EQ(read.frames.front().link_type, 1);
    EXPECT_EQ(read.frames[3].link_type, 113);
    EXPECT_EQ(read.frames.back().link_type, 12);

    // The same, compressed.
    QFile file(merged);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ReadResult compressed = read_file(gzip(QStringLiteral("merged.pcapng.gz"), file.readAll()));
    EXPECT_FALSE(compressed.failure);
    EXPECT_EQ(compressed.frames, read.frames);
}

// A stream cannot be read again where libpcap gives up, so a pcapng stream
// is the block reader's throughout; a pcap stream stays libpcap's.
TEST_F(CaptureFormats, StreamsOfSeveralLinkTypesAreReadWholeToo) {
    const QByteArray several = two_link_types() + enhanced_packet(0, 3000003, ethernet_frame(1));
    const QString path = write("several.pcapng", several);
    const ReadResult from_file = read_file(path);
    ASSERT_EQ(from_file.frames.size(), 3u);
    const ReadResult streamed = read_stream(path);
    EXPECT_FALSE(streamed.failure) << streamed.failure->toStdString();
    EXPECT_EQ(streamed.frames, from_file.frames);

    const QString classic = write("classic.pcap", classic_pcap(sample_file_frames()));
    EXPECT_EQ(read_stream(classic).frames, read_file(classic).frames);

    const ReadResult cut = read_stream(write("cut.pcapng", several.left(several.size() - 3)));
    ASSERT_TRUE(cut.failure);
    EXPECT_TRUE(cut.failure->contains("ends inside a block")) << cut.failure->toStdString();
    EXPECT_EQ(cut.frames.size(), 2u);

    // What a stream that is no capture, or none yet, says: libpcap's words
    // for those it reads, the block reader's for a pcapng one.
    const struct {
        const char* name;
        QByteArray contents;
        const char* why;
    } refused[] = {
        {"empty", QByteArray(), "truncated"},
        {"garbage", QByteArray(64, 'x'), "unknown file format"},
        {"section-only.pcapng", section_header(), "describes no interface"},
        {"frame-first.pcapng", section_header() + enhanced_packet(0, 0, ethernet_frame(0)),
         "before any interface"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const ReadResult read = read_stream(write(QString::fromLatin1(c.name), c.contents));
        EXPECT_FALSE(read.opened);
        ASSERT_TRUE(read.failure);
        EXPECT_TRUE(read.failure->contains(QString::fromLatin1(c.why))) << read.failure->toStdString();
    }
}

// Hostile blocks after the point where the block reader has taken over:
// the frames before stay, the reason is told, nothing is read past it.
TEST_F(CaptureFormats, HostilePcapngBlocksGiveAReasonAndKeepTheFramesBefore) {
    const QByteArray start = two_link_types();
    const QByteArray good = enhanced_packet(0, 3000003, ethernet_frame(1));
    QByteArray zero_length = block(6, QByteArray(20, '\0'));
    std::memset(zero_length.data() + 4, 0, 4);
    QByteArray huge_length = good;
    qToLittleEndian<quint32>(0xFFFFFFF0u, huge_length.data() + 4);
    QByteArray odd_length = good;
    qToLittleEndian<quint32>(quint32(good.size() - 2), odd_length.data() + 4);
    QByteArray unequal_lengths = good;
    qToLittleEndian<quint32>(quint32(good.size() + 4), unequal_lengths.data() + good.size() - 4);
    QByteArray bad_magic = section_header();
    qToLittleEndian<quint32>(0x12345678u, bad_magic.data() + 8);
    QByteArray long_option;
    put<quint16>(long_option, 2, false);
    put<quint16>(long_option, 400, false);
    const struct {
        const char* name;
        QByteArray rest;
        const char* why;
    } cases[] = {
        {"cut-in-block", good.left(good.size() - 6), "ends inside a block (78 of its 84 bytes)"},
        {"cut-in-header", good.left(5), "ends inside a block's header (5 of its 8 bytes)"},
        {"unknown-interface", enhanced_packet(7, 0, ethernet_frame(1)), "names interface 7"},
        {"zero-length", zero_length, "invalid length 0"},
        {"huge-length", huge_length, "length 4294967280"},
        {"length-not-of-fours", odd_length, "invalid length"},
        {"lengths-differ", unequal_lengths, "differs from the one at its start"},
        {"bad-byte-order-magic", bad_magic, "unknown byte-order magic 0x12345678"},
        {"captured-past-block", enhanced_packet(0, 0, ethernet_frame(1), false, 5000), "runs past its block"},
        {"option-past-block", interface(1, 0, long_option), "option runs past its block"},
        {"resolution-too-fine", interface(1, 0, option(9, QByteArray(1, char(20)))), "10^-20 is too fine"},
        {"short-packet-block", block(6, QByteArray(8, '\0')), "too short"},
        {"version-2", section_header().replace(12, 2, QByteArray("\x02\x00", 2)), "version 2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good frame after the bad block must not be read; a cut is the file's end.
        const bool cut = QByteArray(c.name).startsWith("cut");
        const ReadResult read = read_file(
            write(QString::fromLatin1(c.name) + ".pcapng", start + c.rest + (cut ? QByteArray() : good)));
        ASSERT_TRUE(read.opened);
        ASSERT_TRUE(read.failure);
        EXPECT_TRUE(read.failure->contains(QString::fromLatin1(c.why))) << read.failure->toStdString();
        ASSERT_EQ(read.frames.size(), 2u);
        EXPECT_EQ(read.frames[1].link_type, 12);
    }
    // Blocks a frame needs nothing of are passed over.
    const ReadResult skipped = read_file(
        write("other-blocks.pcapng", start + block(5, QByteArray(28, 'x')) + good));
    EXPECT_FALSE(skipped.failure);
    EXPECT_EQ(skipped.frames.size(), 3u);
}

// The block reader on its own, where libpcap does not come first: a file
// that is no pcapng, and an empty one.
TEST(PcapngBlocks, AFileThatIsNoPcapngIsToldSoAndAnEmptyOneToo) {
    const struct {
        QByteArray contents;
        const char* why;
    } cases[] = {{classic_pcap(sample_file_frames()), "does not begin with a pcapng section header"},
                 {QByteArray(), "ends inside a block's header (0 of its 8 bytes)"}};
    for (const auto& c : cases) {
        QByteArray contents = c.contents;
        std::FILE* stream = fmemopen(contents.isEmpty() ? nullptr : contents.data(),
                                     std::size_t(contents.size()), "rb");
        if (contents.isEmpty()) stream = fmemopen(nullptr, 1, "w+");
        ASSERT_TRUE(stream);
        PcapngBlockReader reader(stream);
        PcapngFrame frame;
        EXPECT_EQ(reader.next(frame), PcapngBlockReader::Step::Failed);
        EXPECT_TRUE(reader.error().contains(QString::fromLatin1(c.why))) << reader.error().toStdString();
        EXPECT_EQ(reader.next(frame), PcapngBlockReader::Step::Failed) << "a fault stays";
        std::fclose(stream);
    }
}

// gzip is told by its magic, not by the name; the content is read as it
// would be uncompressed; a cut or damaged stream keeps what came before it.
TEST_F(CaptureFormats, GzipCompressedCapturesReadAsTheirContent) {
    std::vector<FileFrame> frames = sample_file_frames();
    // Enough that zlib hands on the start before it meets a damage at the end.
    for (int i = 0; i < 2000; ++i) frames.push_back(frames[std::size_t(i % 4)]);
    const QByteArray classic = classic_pcap(frames);
    const QByteArray ng = pcapng(frames);
    const ReadResult plain_classic = read_file(write("plain.pcap", classic));
    const ReadResult plain_ng = read_file(write("plain.pcapng", ng));
    ASSERT_EQ(plain_classic.frames.size(), frames.size());

    for (const auto& [name, contents, plain] :
         {std::tuple{"a.pcap.gz", classic, &plain_classic}, std::tuple{"a.pcapng.gz", ng, &plain_ng},
          std::tuple{"no-suffix", classic, &plain_classic}}) {
        SCOPED_TRACE(name);
        const ReadResult read = read_file(gzip(QString::fromLatin1(name), contents));
        EXPECT_FALSE(read.failure) << read.failure->toStdString();
        EXPECT_EQ(read.frames, plain->frames);
    }
    // A file named .gz that is not compressed is read as what it is.
    EXPECT_EQ(read_file(write("plain-named.pcap.gz", classic)).frames, plain_classic.frames);
    // Members one after another (cat a.gz b.gz) are one content, as gzip -d
    // makes them; bytes after the last member that start none are no part of it.
    const qsizetype half = classic.size() / 2 + 3;
    const QByteArray members = gzip_compressed(classic.left(half)) + gzip_compressed(classic.mid(half));
    for (const QByteArray& after : {QByteArray(), QByteArray(100, '\0')}) {
        const ReadResult read = read_file(write("members.pcap.gz", members + after));
        EXPECT_FALSE(read.failure) << read.failure->toStdString();
        EXPECT_EQ(read.frames, plain_classic.frames);
    }

    QFile compressed(gzip(QStringLiteral("whole.pcap.gz"), classic));
    ASSERT_TRUE(compressed.open(QIODevice::ReadOnly));
    const QByteArray whole = compressed.readAll();
    {
        // How far into the file itself, for a progress against its size.
        auto state = std::make_shared<GzipStreamState>();
        QString error;
        std::FILE* stream = open_gzip_content(compressed.fileName(), state, error);
        ASSERT_TRUE(stream) << error.toStdString();
        QByteArray content(classic.size() + 10, '\0');
        EXPECT_EQ(std::fread(content.data(), 1, std::size_t(content.size()), stream),
                  std::size_t(classic.size()));
        EXPECT_EQ(state->file_bytes_read, whole.size());
        EXPECT_TRUE(state->fault.isEmpty());
        std::fclose(stream);
    }
    QByteArray damaged = whole;
    for (qsizetype i = whole.size() - 8; i < whole.size(); ++i)
        damaged[i] = char(~damaged[i]);  // the check sum
    const struct {
        const char* name;
        QByteArray contents;
        const char* why;
        qsizetype frames_kept;  // -1: some, not all
    } broken[] = {
        {"cut.pcap.gz", whole.left(whole.size() / 2), "the compressed data is cut short", -1},
        // Every frame came whole before the cut or the damage: every one stays.
        {"cut-before-the-check.pcap.gz", whole.left(whole.size() - 4), "the compressed data is cut short",
         qsizetype(frames.size())},
        {"damaged.pcap.gz", damaged, "the compressed data is damaged (incorrect data check)",
         qsizetype(frames.size())},
        {"cut-in-gzip-header.pcap.gz", whole.left(5), "cut short", 0},
        {"bad-gzip-header.pcap.gz", whole.left(2) + QByteArray(30, 'x'), "damaged", 0},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        const ReadResult read = read_file(write(QString::fromLatin1(c.name), c.contents));
        ASSERT_TRUE(read.failure);
        EXPECT_TRUE(read.failure->contains(QString::fromLatin1(c.why))) << read.failure->toStdString();
        if (c.frames_kept < 0) {
            EXPECT_GT(read.frames.size(), 0u);
            EXPECT_LT(read.frames.size(), frames.size());
        } else {
            EXPECT_EQ(qsizetype(read.frames.size()), c.frames_kept);
        }
        ASSERT_LE(read.frames.size(), plain_classic.frames.size());
        for (std::size_t i = 0; i < read.frames.size(); ++i)
            EXPECT_EQ(read.frames[i], plain_classic.frames[i]);
    }
}

// Every file libpcap reads whole reads as it does: the same frames, the
// same time stamps and link type; one it breaks off reads as far, at least.
TEST(CaptureCorpusFormats, EveryFileReadsAsLibpcapItselfReadsIt) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const PcapLibrary& pcap = PcapLibrary::instance();
    ASSERT_TRUE(pcap.available());
    const QDir real(test::corpus_path("real"));
    const QStringList names = real.entryList(QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 400);
    int whole = 0, streams = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = real.filePath(name);
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        pcap_t* handle = pcap.fn().open_offline(QFile::encodeName(path).constData(), errbuf);
        PcapFileReader reader(path);
        EXPECT_EQ(reader.is_open(), handle != nullptr);
        if (!handle) continue;
        std::vector<ReadFrame> by_libpcap;
        pcap_pkthdr* header = nullptr;
        const unsigned char* data = nullptr;
        int result = 0;
        while ((result = pcap.fn().next_ex(handle, &header, &data)) == 1)
            by_libpcap.push_back(
                ReadFrame{QByteArray(reinterpret_cast<const char*>(data), int(header->caplen)),
                          qint64(header->len),
                          qint64(header->ts.tv_sec),
                          qint64(header->ts.tv_usec),
                          pcap.fn().datalink(handle),
                          {}});
        pcap.fn().close(handle);
        std::vector<ReadFrame> by_reader;
        const auto failure = reader.read_raw([&](const RawFrame& f) {
            by_reader.push_back(
                ReadFrame{QByteArray(reinterpret_cast<const char*>(f.data), int(f.captured_length)),
                          f.wire_length,
                          f.time.seconds,
                          f.time.microseconds,
                          f.link_type,
                          {}});
        });
        if (result == PCAP_ERROR_BREAK) {
            EXPECT_FALSE(failure);
            EXPECT_EQ(by_reader, by_libpcap);
            ++whole;
            // A pcapng stream is the block reader's from its first byte.
            if (name.endsWith(QLatin1String(".pcapng"))) {
                const ReadResult streamed = read_stream(path);
                EXPECT_FALSE(streamed.failure) << streamed.failure->toStdString();
                ASSERT_EQ(streamed.frames.size(), by_libpcap.size());
                for (std::size_t i = 0; i < by_libpcap.size(); ++i) {
                    ReadFrame frame = streamed.frames[i];
                    frame.layer_dump.clear();
                    EXPECT_EQ(frame, by_libpcap[i]) << "frame " << i + 1;
                }
                ++streams;
            }
        } else {
            ASSERT_GE(by_reader.size(), by_libpcap.size());
            by_reader.resize(by_libpcap.size());
            EXPECT_EQ(by_reader, by_libpcap);
        }
    }
    EXPECT_GT(whole, 300);
    EXPECT_GE(streams, 10);
}

}  // namespace
}  // namespace kestrune::test
