// Every frame's stream numbers equal tshark's `tcp.stream` and `udp.stream`,
// and every stream's followed bytes, side by side, equal tshark's
// `-z follow,tcp,raw,N` (`follow,udp`), over the whole corpus.
#include "tests/streams/capture_frames.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <iostream>
#include <map>

namespace kestrune {
namespace {

using streams::Transport;

constexpr int kShards = 8;

QStringList corpus_files(int shard) {
    const QStringList all = QDir(test::corpus_path(QStringLiteral("real"))).entryList(QDir::Files, QDir::Name);
    QStringList mine;
    for (int i = shard; i < all.size(); i += kShards) mine.append(all[i]);
    return mine;
}

// tshark's numbers, frame by frame: "tcp.stream<TAB>udp.stream", each a
// comma-separated list when a frame has several layers.
std::vector<QString> tshark_numbers(const QString& path) {
    const test::CommandOutcome run = test::run_command(
        QStringLiteral("tshark"), {QStringLiteral("-r"), path, QStringLiteral("-T"), QStringLiteral("fields"),
                                   QStringLiteral("-e"), QStringLiteral("tcp.stream"), QStringLiteral("-e"),
                                   QStringLiteral("udp.stream"), QStringLiteral("-e"), QStringLiteral("frame.number")},
        120000);
    std::vector<QString> out;
    static const QRegularExpression line(QStringLiteral(R"(^([\d,]*)\t([\d,]*)\t\d+$)"));
    for (const QString& text : run.output.split(u'\n')) {
        const auto m = line.match(text);
        if (m.hasMatch()) out.push_back(m.captured(1) + u'\t' + m.captured(2));
    }
    return out;
}

QString our_numbers(const test::NumberedCapture& capture, std::size_t frame) {
    QStringList tcp, udp;
    const streams::NumberedFrame& numbered = capture.numbered[frame];
    for (int i = 0; i < numbered.layers.count; ++i)
        (numbered.layers.items[std::size_t(i)].transport == Transport::Tcp ? tcp : udp)
            .append(QString::number(numbered.streams.numbers[std::size_t(i)]));
    return tcp.join(u',') + u'\t' + udp.join(u',');
}

struct TsharkFollow {
    std::string sides[2];
};

// Every stream `transport` has in the file, as tshark follows it.
std::map<int, TsharkFollow> tshark_follow(const QString& path, Transport transport, int streams) {
    std::map<int, TsharkFollow> out;
    const QString name = transport == Transport::Tcp ? QStringLiteral("tcp") : QStringLiteral("udp");
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-r"), path};
    for (int n = 0; n < streams; ++n) arguments << QStringLiteral("-z") << QStringLiteral("follow,%1,raw,%2").arg(name).arg(n);
    if (streams == 0) return out;
    const test::CommandOutcome run = test::run_command(QStringLiteral("tshark"), arguments, 120000);
    static const QRegularExpression filter(QStringLiteral(R"(^Filter: \w+\.stream eq (\d+)$)"));
    static const QRegularExpression data(QStringLiteral(R"(^(\t?)([0-9a-f]+)$)"));
    int current = -1;
    for (const QString& text : run.output.split(u'\n')) {
        if (const auto m = filter.match(text); m.hasMatch()) {
            current = m.captured(1).toInt();
            out[current];
        } else if (const auto d = data.match(text); d.hasMatch() && current >= 0) {
            out[current].sides[d.captured(1).isEmpty() ? 0 : 1] +=
                QByteArray::fromHex(d.captured(2).toLatin1()).toStdString();
        }
    }
    return out;
}

// Our chunks as tshark writes them: a gap as its own text in the bytes.
std::string tshark_form(const streams::StreamFollower& follower, streams::FollowSides sides,
                        const streams::FrameBytes& bytes) {
    std::string out;
    for (const streams::FollowChunk& chunk : follower.chunks()) {
        if (!streams::shows_side(sides, chunk.side)) continue;
        if (chunk.gap) {
            out += "[" + std::to_string(chunk.length) + " bytes missing in capture file]";
            out += '\0';
            continue;
        }
        const dissect::ByteReader frame = bytes(chunk.frame);
        out.append(reinterpret_cast<const char*>(frame.bytes(chunk.offset, std::size_t(chunk.length))),
                   std::size_t(chunk.length));
    }
    return out;
}

// Where we differ from tshark, and why. Every other file agrees frame by
// frame and byte by byte; each file named here must still differ (when it
// no longer does, its line goes).
struct KnownDifference {
    const char* file;
    const char* kind;
};

constexpr const char* kNotDecoded = "an encapsulation our dissector does not decode";
constexpr KnownDifference kNumberDifferences[] = {
    {"LINKTYPE_PKTAP.pcap", kNotDecoded},             // PKTAP
    {"ieee802.11_htc.pcap", kNotDecoded},             // radiotap, 802.11
    {"mpls-ldp-hello.pcap", kNotDecoded},             // PPP
    {"icmp_inft_name_length_zero.pcap", kNotDecoded}, // PPP
    {"lspping-fec-rsvp.pcap", kNotDecoded},           // PPP, MPLS
    {"mpls-traceroute.pcap", kNotDecoded},            // PPP, MPLS
    {"arcnet-rfc1201-arp-icmp-http.pcap", kNotDecoded},
    {"ipoib.pcap", kNotDecoded},
    {"erspan-type-ii-2.pcap", kNotDecoded},
    {"pim-packet-assortment.pcap", kNotDecoded},      // PIM register
    {"wccp_redirect_gre.pcap", kNotDecoded},          // WCCP in GRE
    {"nsh.pcap", kNotDecoded},
    {"macsec-short-shorter.pcap", kNotDecoded},
    {"of13_ericsson.pcapng", kNotDecoded},            // OpenFlow carries whole frames
};
constexpr KnownDifference kFollowDifferences[] = {
    // libpcap cuts a record longer than the file's snapshot length to that
    // length; tshark reads it whole.
    {"lmp-lmp_print_data_link_subobjs-oobr.pcap", "a record past the snapshot length"},
    {"bootp_asan.pcap", "a record past the snapshot length"},
    // tshark's follow loses a segment whose payload it dissects as a frame
    // of its own (OpenFlow packet-out): that frame's addresses replace the
    // stream's.
    {"of13_ericsson.pcapng", "tshark drops a segment that carries a frame"},
};

template <std::size_t N>
const char* known(const KnownDifference (&table)[N], const QString& file) {
    for (const KnownDifference& d : table)
        if (file == QLatin1String(d.file)) return d.kind;
    return nullptr;
}

class StreamsAgainstTshark : public ::testing::TestWithParam<int> {};

TEST_P(StreamsAgainstTshark, NumbersAndFollowedBytesAgree) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh --test)";
    std::size_t frames = 0, frames_equal = 0, sides = 0, sides_equal = 0;
    for (const QString& file : corpus_files(GetParam())) {
        const QString path = test::corpus_path(QStringLiteral("real/") + file);
        const test::NumberedCapture capture = test::number_capture(path);
        const std::vector<QString> theirs = tshark_numbers(path);
        // A link type tshark does not read (DSA tags, for one) leaves it no
        // frames to compare.
        if (theirs.empty() && !capture.frames.empty()) continue;
        ASSERT_EQ(theirs.size(), capture.frames.size()) << file.toStdString();
        const char* number_kind = known(kNumberDifferences, file);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            const QString ours = our_numbers(capture, i);
            ++frames;
            if (ours == theirs[i]) {
                ++frames_equal;
                continue;
            }
            ++differing;
            if (!number_kind) {
                ADD_FAILURE() << file.toStdString() << " frame " << i + 1 << ": ours \"" << ours.toStdString()
                              << "\", tshark's \"" << theirs[i].toStdString() << "\"";
            }
        }
        if (number_kind) {
            EXPECT_GT(differing, 0u) << file.toStdString() << " agrees now: take it off the list";
        }

        const char* follow_kind = known(kFollowDifferences, file);
        differing = 0;
        for (Transport transport : {Transport::Tcp, Transport::Udp}) {
            const int count = int(capture.numbering.stream_count(transport));
            const std::map<int, TsharkFollow> follows = tshark_follow(path, transport, count);
            for (int n = 0; n < count; ++n) {
                const streams::StreamFollower follower = capture.follow(transport, streams::StreamNumber(n));
                const auto found = follows.find(n);
                const std::string where = file.toStdString() + (transport == Transport::Tcp ? " tcp " : " udp ") +
                                          std::to_string(n);
                ASSERT_NE(found, follows.end()) << where;
                for (int side = 0; side < 2; ++side) {
                    const std::string ours = tshark_form(
                        follower, side == 0 ? streams::FollowSides::Node0Only : streams::FollowSides::Node1Only,
                        capture.bytes());
                    ++sides;
                    if (ours == found->second.sides[side]) {
                        ++sides_equal;
                        continue;
                    }
                    ++differing;
                    if (!follow_kind) {
                        ADD_FAILURE() << where << " node " << side << ": " << ours.size() << " bytes, tshark's "
                                      << found->second.sides[side].size();
                    }
                }
            }
        }
        if (follow_kind) {
            EXPECT_GT(differing, 0u) << file.toStdString() << " follows alike now: take it off the list";
        }
    }
    std::cout << "frames with tshark's stream numbers: " << frames_equal << " of " << frames
              << "; stream sides with tshark's bytes: " << sides_equal << " of " << sides << "\n";
}

INSTANTIATE_TEST_SUITE_P(Corpus, StreamsAgainstTshark, ::testing::Range(0, kShards));

}  // namespace
}  // namespace kestrune
