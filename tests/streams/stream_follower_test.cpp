// Follow Stream's reassembly on segments built for each rule: what the
// text shows of each side, gaps as their marks, and what stays bounded.
#include "streams/follow_capture.h"
#include "streams/follow_layout.h"
#include "streams/follow_view.h"
#include "tests/dissect/frame_builder.h"
#include "tests/streams/capture_frames.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using streams::FollowFormat;
using streams::FollowSides;
using streams::Transport;

constexpr int kFin = 0x01, kSyn = 0x02, kAck = 0x10, kPsh = 0x08;
constexpr int kEthernet = 1;  // DLT_EN10MB

// One TCP segment between the client (198.51.100.1:40000) and the server
// (203.0.113.9:80); sequence numbers count from each side's ISN.
struct Segment {
    bool from_client = true;
    std::uint32_t sequence = 0;  // relative to the sender's ISN
    const char* payload = "";
    int flags = kAck | kPsh;
    std::uint32_t acknowledged = 0;  // relative to the peer's ISN
};

constexpr std::uint32_t kClientIsn = 0x10000000, kServerIsn = 0x70000000;

test::CaptureFrame tcp_frame(const Segment& s, std::uint32_t client_isn = kClientIsn,
                             std::uint32_t server_isn = kServerIsn, int client_port = 40000) {
    const char* a = s.from_client ? "198.51.100.1" : "203.0.113.9";
    const char* b = s.from_client ? "203.0.113.9" : "198.51.100.1";
    const int sport = s.from_client ? client_port : 80, dport = s.from_client ? 80 : client_port;
    QByteArray segment = test::tcp(sport, dport, s.flags, QByteArray(s.payload), test::ip4(a), test::ip4(b));
    const std::uint32_t own = (s.from_client ? client_isn : server_isn) + s.sequence;
    const std::uint32_t peer = (s.from_client ? server_isn : client_isn) + s.acknowledged;
    segment.replace(4, 8, test::be32(own) + test::be32(peer));
    const QByteArray frame = test::ethernet(0x0800, test::ipv4(6, a, b, segment));
    return test::CaptureFrame{kEthernet, std::vector<std::uint8_t>(frame.begin(), frame.end()), frame.size()};
}

// The stream as the ASCII view shows each side, after a handshake, and
// both sides in the order the view shows them.
struct Followed {
    std::string client, server, both;
};

Followed followed(const std::vector<Segment>& segments, std::uint32_t client_isn = kClientIsn) {
    std::vector<test::CaptureFrame> frames{
        tcp_frame({true, 0, "", kSyn}, client_isn),
        tcp_frame({false, 0, "", kSyn | kAck, 1}, client_isn),
    };
    for (const Segment& s : segments) frames.push_back(tcp_frame(s, client_isn));
    const test::NumberedCapture capture = test::number_frames(std::move(frames));
    const streams::StreamFollower follower = capture.follow(Transport::Tcp, 0);
    Followed out;
    for (const streams::FollowPiece& p :
         streams::follow_text(follower, FollowFormat::Ascii, FollowSides::Both, capture.bytes())) {
        (p.side == streams::FollowSide::Node0 ? out.client : out.server) += p.text;
        out.both += p.text;
    }
    return out;
}

struct ReassemblyCase {
    const char* name;
    std::vector<Segment> segments;
    const char* client;
    const char* server;
};

class Reassembly : public ::testing::TestWithParam<ReassemblyCase> {};

TEST_P(Reassembly, EachSideInSequenceOrder) {
    const Followed f = followed(GetParam().segments);
    EXPECT_EQ(f.client, GetParam().client);
    EXPECT_EQ(f.server, GetParam().server);
}

TEST(Reassembly, AGapIsGivenUpWhenThePeerAcknowledgesPastIt) {
    // The server had the missing bytes: the client's text goes on at once,
    // before the server's reply, not at the capture's end.
    const Followed f = followed({{true, 1, "abc"}, {true, 11, "xyz"}, {false, 1, "ok", kAck | kPsh, 14}});
    EXPECT_EQ(f.both, "abc[7 bytes missing]\nxyzok");
}

INSTANTIATE_TEST_SUITE_P(
    Segments, Reassembly,
    ::testing::Values(
        ReassemblyCase{"in_order", {{true, 1, "GET /"}, {true, 6, " HTTP"}, {false, 1, "200 OK", kAck | kPsh, 11}},
                       "GET / HTTP", "200 OK"},
        ReassemblyCase{"retransmission_once", {{true, 1, "abc"}, {true, 1, "abc"}, {true, 4, "def"}}, "abcdef", ""},
        // An overlap keeps the bytes that came first.
        ReassemblyCase{"overlap_first_copy", {{true, 1, "abcd"}, {true, 3, "XXef"}}, "abcdef", ""},
        ReassemblyCase{"out_of_order_placed", {{true, 6, "world"}, {true, 1, "hello"}}, "helloworld", ""},
        // The server acknowledging past the hole had those bytes: a gap.
        ReassemblyCase{"gap_acknowledged",
                       {{true, 1, "abc"}, {true, 11, "xyz"}, {false, 1, "", kAck, 14}, {true, 14, "!"}},
                       "abc[7 bytes missing]\nxyz!", ""},
        // Nothing acknowledges it: the gap is marked at the capture's end.
        ReassemblyCase{"gap_at_end", {{true, 1, "abc"}, {true, 11, "xyz"}}, "abc[7 bytes missing]\nxyz", ""},
        ReassemblyCase{"billion_byte_jump", {{true, 1, "a"}, {true, 1000000002, "b"}},
                       "a[1000000000 bytes missing]\nb", ""},
        // Data with a SYN and a FIN counts from after the SYN's number.
        ReassemblyCase{"fin_carries_data", {{true, 1, "bye", kAck | kFin}}, "bye", ""},
        // ASCII shows what is not printable as dots, line ends as they are.
        ReassemblyCase{"ascii_dots", {{true, 1, "a\x01\x7f\r\n"}}, "a..\r\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reassembly, SequenceNumbersWrapAround) {
    // The ISN sits 3 below 2^32: the second segment's number wraps to 2.
    EXPECT_EQ(followed({{true, 1, "abcd"}, {true, 5, "efgh"}, {true, 1, "abcd"}}, 0xFFFFFFFDu).client, "abcdefgh");
}

TEST(Reassembly, SegmentsBehindAHoleAreBounded) {
    // Every other byte missing and never acknowledged: what waits is capped,
    // so the gaps are given up on the way rather than held to the end.
    std::vector<test::CaptureFrame> frames{tcp_frame({true, 0, "", kSyn})};
    const std::size_t count = streams::StreamFollower::kMaxWaitingSegments + 100;
    for (std::size_t i = 0; i < count; ++i) frames.push_back(tcp_frame({true, std::uint32_t(2 + 2 * i), "x"}));
    const test::NumberedCapture capture = test::number_frames(std::move(frames));
    streams::StreamFollower follower(Transport::Tcp, 0);
    for (std::size_t i = 0; i < capture.frames.size(); ++i)
        follower.add(i, capture.numbered[i].layers, capture.numbered[i].streams);
    EXPECT_GE(follower.chunks().size(), 2 * 100u);  // placed before the end
    follower.finish();
    ASSERT_EQ(follower.chunks().size(), 2 * count);
    EXPECT_TRUE(follower.chunks().front().gap);
    EXPECT_EQ(follower.chunks().front().length, 1u);
    EXPECT_EQ(follower.bytes(streams::FollowSide::Node0), count);
}

TEST(StreamNumbers, PortsUsedAgainStartANewStreamOnANewSyn) {
    std::vector<test::CaptureFrame> frames{
        tcp_frame({true, 0, "", kSyn}),
        tcp_frame({false, 0, "", kSyn | kAck, 1}),
        tcp_frame({true, 0, "", kSyn}),  // sent again: the same stream
        tcp_frame({true, 1, "one"}),
        tcp_frame({true, 0, "", kSyn}, kClientIsn + 50000),  // a new connection on the same ports
        tcp_frame({false, 0, "", kSyn | kAck, 1}, kClientIsn + 50000, kServerIsn + 7),
        tcp_frame({true, 1, "two"}, kClientIsn + 50000),
        tcp_frame({true, 1, "other"}, kClientIsn, kServerIsn, 40001),
    };
    const test::NumberedCapture capture = test::number_frames(std::move(frames));
    std::vector<streams::StreamNumber> numbers;
    for (const streams::NumberedFrame& n : capture.numbered) {
        ASSERT_EQ(n.streams.count, 1);
        numbers.push_back(n.streams.numbers[0]);
    }
    EXPECT_EQ(numbers, (std::vector<streams::StreamNumber>{0, 0, 0, 0, 1, 1, 1, 2}));
    EXPECT_EQ(capture.numbering.stream_count(Transport::Tcp), 3u);
    EXPECT_EQ(capture.numbering.stream_count(Transport::Udp), 0u);
}

TEST(FollowViews, CArraysUtf8AndRawAsTheGuiShowsThem) {
    std::vector<test::CaptureFrame> frames{
        tcp_frame({true, 0, "", kSyn}),
        tcp_frame({true, 1, "0123456789"}),
        tcp_frame({false, 1, "caf\xc3\xa9 \xff", kAck | kPsh, 11}),
    };
    const test::NumberedCapture capture = test::number_frames(std::move(frames));
    const streams::StreamFollower follower = capture.follow(Transport::Tcp, 0);
    auto text = [&](FollowFormat format, FollowSides sides) {
        std::string out;
        for (const streams::FollowPiece& p : streams::follow_text(follower, format, sides, capture.bytes()))
            out += p.text;
        return out;
    };
    EXPECT_EQ(text(FollowFormat::CArray, FollowSides::Both),
              "char peer0_0[] = { /* Packet 1 */\n"
              "0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,\n"
              "0x38, 0x39 };\n"
              "char peer1_0[] = { /* Packet 2 */\n"
              "0x63, 0x61, 0x66, 0xc3, 0xa9, 0x20, 0xff };\n");
    EXPECT_EQ(text(FollowFormat::Utf8, FollowSides::Node1Only), "caf\xc3\xa9 \xef\xbf\xbd");
    EXPECT_EQ(text(FollowFormat::Raw, FollowSides::Both), "30313233343536373839\n\t636166c3a920ff\n");
    EXPECT_EQ(text(FollowFormat::Ascii, FollowSides::Node0Only), "0123456789");
    EXPECT_EQ(streams::follow_payload(follower, FollowSides::Both, capture.bytes()), "0123456789caf\xc3\xa9 \xff");
}

// The hex dump is tshark's, line for line (`-z follow,tcp,hex,N`).
TEST(FollowViews, HexDumpEqualsTsharks) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh --test)";
    for (const char* file : {"ssh.pcap", "dns_tcp_8053.pcap"}) {
        const QString path = test::corpus_path(QStringLiteral("real/") + QLatin1String(file));
        const test::NumberedCapture capture = test::number_capture(path);
        const streams::StreamFollower follower = capture.follow(Transport::Tcp, 0);
        std::string ours;
        for (const streams::FollowPiece& p :
             streams::follow_text(follower, FollowFormat::HexDump, FollowSides::Both, capture.bytes()))
            ours += p.text;
        const test::CommandOutcome run = test::run_command(
            QStringLiteral("tshark"), {QStringLiteral("-q"), QStringLiteral("-r"), path, QStringLiteral("-z"),
                                       QStringLiteral("follow,tcp,hex,0")},
            120000);
        // tshark's dump lies between the node lines and the closing rule.
        QStringList lines = run.output.split(u'\n');
        const auto first = std::find_if(lines.begin(), lines.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("Node 1: "));
        });
        ASSERT_NE(first, lines.end()) << file;
        std::string theirs;
        for (auto it = first + 1; it != lines.end() && !it->startsWith(u'='); ++it) theirs += it->toStdString() + "\n";
        EXPECT_EQ(ours, theirs) << file;
    }
}


// The layout counts a chunk's rows from its length (or its line ends) alone;
// the rows it then makes from the chunk's text must be exactly as many, each
// a whole run of code points no longer than a row, in every view and on
// every side, across a line longer than a row, multi-byte text, a billion-
// byte gap and a frame whose bytes are no longer at hand.
TEST(FollowLayout, RowsCountedFromLengthsAreTheRowsOfTheText) {
    const std::string long_line(300, 'x');
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xc3\xa9";
    const std::string lines = "a\tb\r\n\n\x01\xff" + std::string(128, 'y') + "\nend";
    std::vector<test::CaptureFrame> frames{
        tcp_frame({true, 0, "", kSyn}),
        tcp_frame({true, 1, long_line.c_str()}),
        tcp_frame({false, 1, accented.c_str(), kAck | kPsh, 301}),
        tcp_frame({true, 301, lines.c_str()}),
        tcp_frame({true, 1000000301, "after the gap"}),
    };
    const test::NumberedCapture capture = test::number_frames(std::move(frames));
    const streams::StreamFollower follower = capture.follow(Transport::Tcp, 0);
    const streams::FrameBytes bytes = capture.bytes();
    const streams::FrameBytes without_frame_3 = [&bytes](std::uint64_t frame) {
        return frame == 3 ? dissect::ByteReader{} : bytes(frame);
    };
    for (const bool whole : {true, false}) {
        const streams::FrameBytes& reader = whole ? bytes : without_frame_3;
        for (FollowFormat format : {FollowFormat::Ascii, FollowFormat::HexDump, FollowFormat::Utf8,
                                    FollowFormat::CArray, FollowFormat::Raw}) {
            for (FollowSides sides : {FollowSides::Both, FollowSides::Node0Only, FollowSides::Node1Only}) {
                SCOPED_TRACE(testing::Message() << "format " << int(format) << ", sides " << int(sides));
                const streams::FollowLayout layout(follower, format, sides, reader);
                std::vector<std::string> expected;
                std::vector<std::uint64_t> frames_of_rows;
                for (const streams::FollowPiece& piece :
                     streams::follow_text(follower, format, sides, reader)) {
                    const std::vector<std::string> rows = streams::FollowLayout::wrap(piece.text);
                    expected.insert(expected.end(), rows.begin(), rows.end());
                    frames_of_rows.insert(frames_of_rows.end(), rows.size(), piece.frame);
                }
                // Without a frame's bytes the rows are still counted from its length.
                if (whole) {
                    ASSERT_EQ(layout.row_count(), expected.size());
                }
                for (std::uint64_t r = 0; r < layout.row_count(); ++r) {
                    const streams::FollowLayout::Row row = layout.row(r);
                    const QString text = QString::fromStdString(row.text);
                    EXPECT_LE(text.toUcs4().size(), qsizetype(streams::FollowLayout::kColumns));
                    EXPECT_EQ(text.toStdString(), row.text) << "a row cut inside a code point";
                    if (whole) {
                        EXPECT_EQ(row.text, expected[std::size_t(r)]) << r;
                        EXPECT_EQ(row.frame, frames_of_rows[std::size_t(r)]) << r;
                    }
                }
            }
        }
    }
}


// Follow Stream's one pass (the picked frame's conversation, its latest
// stream followed until the picked frame names it) opens what numbering the
// frames up to the picked one and following that stream opens: over the
// corpus, from frames spread over each file, and on ports used again.
TEST(FollowCapture, OnePassFollowsWhatTheStreamOfThePickedFrameHolds) {
    std::vector<test::NumberedCapture> captures;
    captures.push_back(test::number_frames({
        tcp_frame({true, 0, "", kSyn}),
        tcp_frame({true, 1, "first"}),
        tcp_frame({true, 0, "", kSyn}, kClientIsn + 5000),
        tcp_frame({true, 1, "second"}, kClientIsn + 5000),
        tcp_frame({false, 1, "answer", kAck | kPsh, 7}, kClientIsn + 5000),
    }));
    if (test::corpus_missing().empty())
        for (const QString& file :
             QDir(test::corpus_path(QStringLiteral("real"))).entryList(QDir::Files, QDir::Name))
            captures.push_back(test::number_capture(test::corpus_path(QStringLiteral("real/") + file)));
    std::size_t compared = 0;
    for (const test::NumberedCapture& capture : captures) {
        const std::uint64_t count = capture.frames.size();
        const streams::CaptureFrames frames = [&capture](std::uint64_t i) {
            const test::CaptureFrame& f = capture.frames[std::size_t(i)];
            return streams::CapturedFrame{f.link_type, dissect::ByteReader(f.bytes.data(), f.bytes.size()),
                                          f.wire_length};
        };
        const std::uint64_t step = count > 12 ? count / 12 : 1;
        for (std::uint64_t picked = 0; picked < count; picked += step) {
            for (Transport transport : {Transport::Tcp, Transport::Udp}) {
                const std::optional<streams::StreamNumber> stream = streams::stream_of_frame(frames, picked,
                                                                                             transport);
                const std::optional<streams::StreamFollower> one_pass = streams::follow_stream_of_frame(
                    frames, count, picked, transport, 1);
                ASSERT_EQ(one_pass.has_value(), stream.has_value()) << picked;
                if (!stream) continue;
                const streams::StreamFollower two_passes = streams::follow_stream(frames, count, transport,
                                                                                  *stream, 1);
                ASSERT_EQ(one_pass->stream(), *stream);
                ASSERT_EQ(one_pass->chunks().size(), two_passes.chunks().size()) << picked;
                for (std::size_t c = 0; c < two_passes.chunks().size(); ++c) {
                    const streams::FollowChunk& a = one_pass->chunks()[c];
                    const streams::FollowChunk& b = two_passes.chunks()[c];
                    ASSERT_TRUE(a.side == b.side && a.gap == b.gap && a.frame == b.frame &&
                                a.offset == b.offset && a.length == b.length)
                        << "frame " << picked << ", chunk " << c;
                }
                ++compared;
            }
        }
    }
    // The ports used again: the later stream's three segments, not the first's.
    const streams::CaptureFrames reused = [&captures](std::uint64_t i) {
        const test::CaptureFrame& f = captures[0].frames[std::size_t(i)];
        return streams::CapturedFrame{f.link_type, dissect::ByteReader(f.bytes.data(), f.bytes.size()),
                                      f.wire_length};
    };
    const auto second = streams::follow_stream_of_frame(reused, 5, 4, Transport::Tcp);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stream(), 1u);
    EXPECT_EQ(streams::follow_payload(*second, FollowSides::Both, captures[0].bytes()), "secondanswer");
    EXPECT_GT(compared, 5u);
}

}  // namespace
}  // namespace kestrune
