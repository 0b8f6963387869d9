// Every frame's stream numbers, as the display filter's tcp.stream and
// udp.stream read them, equal tshark's, and every stream's followed bytes,
// side by side, equal tshark's `-z follow,tcp,raw,N` (`follow,udp`), over the
// whole corpus; tshark's answers are kept in tshark_streams.txt.
#include "display_filter/frame_sequence.h"
#include "tests/streams/capture_frames.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <iostream>
#include <map>
#include <tuple>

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

// What tshark says of the corpus's streams (tshark_streams.txt, made by
// make_tshark_streams.py): for each file, its frame count, each frame's
// "tcp.stream<TAB>udp.stream" (comma-separated lists when a frame has
// several layers), and each stream side's followed bytes as a length and a
// SHA-256.
struct TsharkSide {
    std::size_t length = 0;
    QByteArray sha256;
};
struct TsharkFile {
    bool unreadable = false;
    std::size_t frames = 0;
    std::map<std::size_t, QString> numbers;  // by frame number; frames without either are left out
    std::map<std::tuple<Transport, int, int>, TsharkSide> sides;  // transport, stream, side
};

const std::map<QString, TsharkFile>& tshark_golden() {
    static const std::map<QString, TsharkFile> golden = [] {
        std::map<QString, TsharkFile> out;
        QFile file(test::source_path(QStringLiteral("tests/streams/tshark_streams.txt")));
        if (!file.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QStringList f = QString::fromUtf8(raw).split(u'\t');
            if (f.size() < 2 || f[0].startsWith(u'#')) continue;
            TsharkFile& entry = out[f[1]];
            if (f[0] == u"U")
                entry.unreadable = true;
            else if (f[0] == u"F" && f.size() == 3)
                entry.frames = f[2].toULongLong();
            else if (f[0] == u"N" && f.size() == 5)
                entry.numbers[f[2].toULongLong()] = f[3] + u'\t' + f[4];
            else if (f[0] == u"S" && f.size() == 7)
                entry.sides[{f[2] == u"tcp" ? Transport::Tcp : Transport::Udp, f[3].toInt(), f[4].toInt()}] =
                    TsharkSide{f[5].toULongLong(), f[6].toLatin1()};
        }
        return out;
    }();
    return golden;
}

// Our numbers of every frame of the file as a display filter reads them
// (tcp.stream, udp.stream), the frames numbered as kestrune-inspect -Y does.
std::vector<QString> filter_numbers(const test::NumberedCapture& capture) {
    struct Values final : display_filter::ValueSink {
        QStringList numbers;
        bool take(const display_filter::FieldValue& v) override {
            numbers.append(QString::number(v.number));
            return false;
        }
    };
    const display_filter::FieldId tcp = display_filter::find_field("tcp.stream")->id;
    const display_filter::FieldId udp = display_filter::find_field("udp.stream")->id;
    display_filter::FrameSequence sequence(true);
    std::vector<QString> out;
    for (const test::CaptureFrame& frame : capture.frames) {
        const display_filter::FilterFrame seen = sequence.next(frame.link_type, frame.bytes.data(),
                                                               frame.bytes.size(), frame.wire_length, 0);
        display_filter::FrameFields fields(seen);
        Values tcp_values, udp_values;
        fields.read(tcp, tcp_values);
        fields.read(udp, udp_values);
        out.push_back(tcp_values.numbers.join(u',') + u'\t' + udp_values.numbers.join(u','));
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
    const std::map<QString, TsharkFile>& golden = tshark_golden();
    ASSERT_FALSE(golden.empty()) << "tests/streams/tshark_streams.txt is missing: run make_tshark_streams.py";
    std::size_t frames = 0, frames_equal = 0, sides = 0, sides_equal = 0;
    for (const QString& file : corpus_files(GetParam())) {
        const auto found_file = golden.find(file);
        ASSERT_NE(found_file, golden.end()) << file.toStdString() << " is not in tshark_streams.txt";
        const TsharkFile& theirs = found_file->second;
        // A link type tshark does not read (DSA tags, for one) leaves it no
        // frames to compare.
        if (theirs.unreadable) continue;
        const QString path = test::corpus_path(QStringLiteral("real/") + file);
        const test::NumberedCapture capture = test::number_capture(path);
        ASSERT_EQ(theirs.frames, capture.frames.size()) << file.toStdString();
        const std::vector<QString> ours = filter_numbers(capture);
        const char* number_kind = known(kNumberDifferences, file);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const auto listed = theirs.numbers.find(i + 1);
            const QString their_numbers = listed == theirs.numbers.end() ? QStringLiteral("\t")
                                                                         : listed->second;
            ++frames;
            if (ours[i] == their_numbers) {
                ++frames_equal;
                continue;
            }
            ++differing;
            if (!number_kind) {
                ADD_FAILURE() << file.toStdString() << " frame " << i + 1 << ": ours \""
                              << ours[i].toStdString() << "\", tshark's \"" << their_numbers.toStdString()
                              << "\"";
            }
        }
        if (number_kind) {
            EXPECT_GT(differing, 0u) << file.toStdString() << " agrees now: take it off the list";
        }

        const char* follow_kind = known(kFollowDifferences, file);
        differing = 0;
        for (Transport transport : {Transport::Tcp, Transport::Udp}) {
            const int count = int(capture.numbering.stream_count(transport));
            for (int n = 0; n < count; ++n) {
                const streams::StreamFollower follower = capture.follow(transport, streams::StreamNumber(n));
                const std::string where = file.toStdString() +
                                          (transport == Transport::Tcp ? " tcp " : " udp ") +
                                          std::to_string(n);
                for (int side = 0; side < 2; ++side) {
                    const auto found = theirs.sides.find({transport, n, side});
                    if (found == theirs.sides.end() && number_kind) continue;  // a stream tshark does not see
                    ASSERT_NE(found, theirs.sides.end()) << where;
                    const std::string bytes = tshark_form(
                        follower,
                        side == 0 ? streams::FollowSides::Node0Only : streams::FollowSides::Node1Only,
                        capture.bytes());
                    const QByteArray sha = QCryptographicHash::hash(
                                               QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                               QCryptographicHash::Sha256)
                                               .toHex();
                    ++sides;
                    if (bytes.size() == found->second.length && sha == found->second.sha256) {
                        ++sides_equal;
                        continue;
                    }
                    ++differing;
                    if (!follow_kind) {
                        ADD_FAILURE() << where << " node " << side << ": " << bytes.size()
                                      << " bytes, tshark's " << found->second.length;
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
