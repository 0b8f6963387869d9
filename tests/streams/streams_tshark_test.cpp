// Every frame's stream numbers equal tshark's `tcp.stream` and `udp.stream`,
// and every stream's followed bytes, side by side, equal tshark's
// `-z follow,tcp,raw,N` (`follow,udp`), over the whole corpus.
#include "tests/streams/capture_frames.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>
#include <set>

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
    const streams::TransportLayers& layers = capture.layers[frame];
    for (int i = 0; i < layers.count; ++i)
        (layers.items[std::size_t(i)].transport == Transport::Tcp ? tcp : udp)
            .append(QString::number(capture.streams[frame].numbers[std::size_t(i)]));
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

class StreamsAgainstTshark : public ::testing::TestWithParam<int> {};

TEST_P(StreamsAgainstTshark, NumbersAndFollowedBytesAgree) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh --test)";
    for (const QString& file : corpus_files(GetParam())) {
        const QString path = test::corpus_path(QStringLiteral("real/") + file);
        const test::NumberedCapture capture = test::number_capture(path);
        const std::vector<QString> theirs = tshark_numbers(path);
        // A link type tshark does not read (DSA tags, for one) leaves it no
        // frames to compare.
        if (theirs.empty() && !capture.frames.empty()) continue;
        ASSERT_EQ(theirs.size(), capture.frames.size()) << file.toStdString();
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            const QString ours = our_numbers(capture, i);
            EXPECT_EQ(ours.toStdString(), theirs[i].toStdString()) << file.toStdString() << " frame " << i + 1;
        }
        for (Transport transport : {Transport::Tcp, Transport::Udp}) {
            const int count = int(capture.index.stream_count(transport));
            const std::map<int, TsharkFollow> follows = tshark_follow(path, transport, count);
            for (int n = 0; n < count; ++n) {
                const streams::StreamFollower follower = capture.follow(transport, streams::StreamNumber(n));
                const auto found = follows.find(n);
                const std::string where = file.toStdString() + (transport == Transport::Tcp ? " tcp " : " udp ") +
                                          std::to_string(n);
                ASSERT_NE(found, follows.end()) << where;
                for (streams::FollowSides side : {streams::FollowSides::Node0Only, streams::FollowSides::Node1Only}) {
                    const std::string ours = tshark_form(follower, side, capture.bytes());
                    const std::string& expected = found->second.sides[side == streams::FollowSides::Node0Only ? 0 : 1];
                    EXPECT_EQ(ours.size(), expected.size()) << where << " side " << int(side);
                    EXPECT_TRUE(ours == expected) << where << " side " << int(side);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, StreamsAgainstTshark, ::testing::Range(0, kShards));

}  // namespace
}  // namespace kestrune
