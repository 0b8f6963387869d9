// Every frame of every real-world capture in the shared corpus (many link
// types, many of them malformed on purpose) goes through the dissector, the
// frame decoding and the layer dump, read the way the window reads a file:
// through the capture source it opens (PcapFileSource), frame by frame as the
// capture worker decodes them. Each frame is also copied into a heap buffer
// of exactly its captured length and decoded again from there, so the
// sanitizer build catches any read past it. The only frames lost are those
// whose Ethernet, IP, TCP, UDP or ICMP layer is there but cut short before
// its fields (or not a header of its kind at all). The layer dump that a
// held packet makes again from its bytes is the one the decoding made.
#include "capture/pcap_file_source.h"
#include "capture_files/pcap_library.h"
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "tests/support/exact_frame_copy.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using namespace kestrune;

namespace {

bool ascii_lines_only(const QString& text) {
    for (QChar ch : text)
        if (ch != QLatin1Char('\n') && (ch.unicode() < 32 || ch.unicode() > 126)) return false;
    return true;
}

// The decoding of every frame of one capture file, in order; a failed frame
// gives its message in place of a protocol.
struct FileOutcome {
    QStringList protocols;
    QStringList dumps;
    QStringList sources;
};

// Reads `path` as the window does: the capture source it opens for a file,
// each frame handed on as the capture worker receives it.
std::shared_ptr<const FileReadOutcome> read_as_the_window_does(
    const QString& path, const FrameHandler& on_frame,
    const StopPredicate& should_stop = [] { return false; }) {
    auto outcome = std::make_shared<FileReadOutcome>();
    PcapFileSource source(path, outcome);
    EXPECT_EQ(source.run(on_frame, should_stop), std::nullopt);
    return outcome;
}

FileOutcome decode_file(const QString& name) {
    FileOutcome out;
    const QString path = QDir(test::corpus_path("real")).filePath(name);
    DecodeOptions options;
    const auto read = read_as_the_window_does(path, [&](const CapturedFrame& frame) {
        const DecodeOutcome outcome = decode_frame(frame, options);
        if (const auto* event = std::get_if<PacketEvent>(&outcome)) {
            out.protocols << protocol_text(event->protocol);
            out.dumps << event->payload().layers_text();
            out.sources << address_text(event->src_ip) + QLatin1Char(' ') + port_text(event->src_port);
        } else {
            out.protocols << std::get<FrameFailed>(outcome).message;
            out.dumps << QString();
            out.sources << QString();
        }
    });
    if (read->failure)
        ADD_FAILURE() << "cannot read " << path.toStdString() << ": " << read->failure->toStdString();
    return out;
}

TEST(CaptureCorpus, EveryFrameDecodesOrFailsOnlyOnAnUnreadableField) {
    const PcapLibrary& pcap = PcapLibrary::instance();
    ASSERT_TRUE(pcap.available()) << pcap.load_error().toStdString();
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const QDir dir(test::corpus_path("real"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_GT(files.size(), 100) << "corpus missing at " << dir.path().toStdString();

    // The one failure a frame may end in: a layer the classification reads is
    // there, but its fields are not (the layer dump would mark it truncated).
    const QRegularExpression unreadable_field(QStringLiteral(
        "^packet parse error: (Ethernet|IPv4|IPv6|TCP|UDP|ICMP) header (cut short: .* not captured \\(\\d+ of \\d+ "
        "header bytes\\)|malformed: addresses not readable)$"));
    int opened = 0, skipped = 0;
    long frames = 0, failed = 0;
    std::map<QString, long> protocols;
    DecodeOptions options;
    options.clock = [] { return qint64(0); };  // for the exact copies, which carry no time
    for (const QString& name : files) {
        bool any_frame = false;
        const auto check = [&](const CapturedFrame& frame) {
            ++frames;
            any_frame = true;
            // As the capture worker decodes it: what the window takes in.
            const DecodeOutcome outcome = decode_frame(frame, options);
            // The recipe reaches the decoding, so the window holds the bytes
            // and not the dump's text.
            const LayerDumpSource source = frame.layer_dump_source();
            ASSERT_TRUE(source) << name.toStdString() << " frame " << frames;
            // The same frame from a buffer of exactly its bytes decodes alike.
            const test::ExactFrameCopy copy(frame.bytes());
            const DissectedFrame exact(source.link_type, copy.data(), copy.size(), source.wire_length);
            const DecodeOutcome exact_outcome = decode_frame(exact, options);
            const auto* event = std::get_if<PacketEvent>(&outcome);
            if (!event) {
                const QString& message = std::get<FrameFailed>(outcome).message;
                ASSERT_TRUE(unreadable_field.match(message).hasMatch())
                    << name.toStdString() << " frame " << frames << ": " << message.toStdString();
                ASSERT_TRUE(std::holds_alternative<FrameFailed>(exact_outcome));
                ASSERT_EQ(std::get<FrameFailed>(exact_outcome).message, message);
                ++failed;
                return;
            }
            ASSERT_TRUE(ascii_lines_only(event->payload().layers_text())) << name.toStdString() << " frame " << frames;
            ASSERT_EQ(event->raw.size(), qsizetype(copy.size()));
            const auto* exact_event = std::get_if<PacketEvent>(&exact_outcome);
            ASSERT_TRUE(exact_event) << name.toStdString() << " frame " << frames;
            ASSERT_EQ(exact_event->protocol, event->protocol) << name.toStdString() << " frame " << frames;
            ASSERT_EQ(exact_event->payload().layers_text(), event->payload().layers_text())
                << name.toStdString() << " frame " << frames;
            // The window keeps the bytes and makes the dump again from them
            // when it is read, after the capture's buffer has gone.
            ASSERT_TRUE(event->layers_source) << name.toStdString() << " frame " << frames;
            ASSERT_EQ(event->layers_source, source);
            ASSERT_EQ(event->payload().layers_text(), frame.layer_dump()) << name.toStdString() << " frame " << frames;
            // ...and the decoding made no dump text of its own on the way.
            ASSERT_TRUE(event->layers_text.isEmpty()) << name.toStdString() << " frame " << frames;
            ++protocols[protocol_text(event->protocol)];
        };
        const auto read = read_as_the_window_does(
            dir.filePath(name), check, [] { return ::testing::Test::HasFatalFailure(); });
        if (::testing::Test::HasFatalFailure()) return;
        // A file libpcap cannot open (or that breaks off before its first frame).
        if (read->failure && !any_frame) {
            ++skipped;
            continue;
        }
        ++opened;
    }
    std::string summary;
    for (const auto& [protocol, count] : protocols) summary += " " + protocol.toStdString() + "=" + std::to_string(count);
    std::printf("corpus: %d files opened, %d skipped (libpcap cannot read them), %ld frames;%s; %ld failed\n",
                opened, skipped, frames, summary.c_str(), failed);
    EXPECT_GT(opened, 300);
    EXPECT_GT(frames, 1000);
    EXPECT_LT(failed, frames / 100) << "far more frames lost than the corpus's cut-off ones";
    // The corpus holds plenty of each; a dissector that lost a layer kind would show here.
    for (const char* protocol : {"TCP", "UDP", "ICMP", "IP", "IPv6", "ARP", "Ethernet", "Unknown"})
        EXPECT_GT(protocols[QString::fromLatin1(protocol)], 0) << protocol;
}

// A crafted ARP capture: 82 of its frames claim addresses longer than the
// frame. Each is still ARP, with both addresses "N/A", its header shown as
// truncated with the fields that were captured.
TEST(CaptureCorpus, CutOffArpMessagesAreArp) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const FileOutcome file = decode_file(QStringLiteral("arp-oobr.pcap"));
    ASSERT_EQ(file.protocols.size(), 2282);
    EXPECT_EQ(file.protocols.count(QStringLiteral("ARP")), 2282);
    int truncated = 0;
    for (qsizetype i = 0; i < file.dumps.size(); ++i) {
        if (!file.dumps[i].contains(QLatin1String("\nARP (truncated: "))) continue;
        ++truncated;
        EXPECT_EQ(file.sources[i], "N/A N/A") << "frame " << i + 1;
        EXPECT_TRUE(file.dumps[i].contains(QLatin1String("    Protocol size: "))) << file.dumps[i].toStdString();
    }
    EXPECT_EQ(truncated, 82);
}

// Geneve captures: a flow inside the tunnel is classified by its own
// transport layer (the outer IP layer still gives the addresses), as tshark
// shows it.
TEST(CaptureCorpus, GeneveInnerFlowsAreTheirOwn) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const FileOutcome file = decode_file(QStringLiteral("geneve.pcap"));
    ASSERT_EQ(file.protocols.size(), 39);
    // 33 frames of a TCP flow, 6 of an ICMP echo (the outer UDP layer comes first).
    EXPECT_EQ(file.protocols.count(QStringLiteral("TCP")), 33);
    EXPECT_EQ(file.protocols.count(QStringLiteral("UDP")), 6);
    EXPECT_EQ(file.sources[2], "20.0.0.2 51225");
    EXPECT_TRUE(file.dumps[0].contains(QLatin1String(
        "Geneve\n    Version: 0\n    Options length: 8 bytes\n    Flags: 0x40 (Critical options present)\n"
        "    Protocol type: Transparent Ethernet bridging (0x6558)\n    Virtual network identifier: 10\n"
        "    Options: 8 bytes\n        Option: class 0x0000, type 0x80 (critical), 4 bytes, data 0000000c\n"
        "Ethernet II\n    Destination: fe:71:d8:83:72:4f\n    Source: b6:9e:d2:49:51:48")))
        << file.dumps[0].toStdString();
    for (const char* name : {"bigtcp-ipv4-geneve-ipv4.pcap", "bigtcp-ipv6-geneve-ipv6.pcap",
                             "gso-ipv4-geneve-ipv6.pcap", "gso-ipv6-geneve-ipv4.pcap"})
        EXPECT_EQ(decode_file(QString::fromLatin1(name)).protocols, QStringList{QStringLiteral("TCP")}) << name;
}

}  // namespace
