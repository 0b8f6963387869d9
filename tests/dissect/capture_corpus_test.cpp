// Every frame of every real-world capture in the shared corpus (many link
// types, many of them malformed on purpose) goes through the dissector, the
// frame decoding and the layer dump. Each frame is copied into a heap buffer
// of exactly its captured length, so the sanitizer build catches any read
// past it.
#include "capture/dissect/dissected_frame.h"
#include "capture/frame_decoder.h"
#include "capture/pcap_library.h"
#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

using namespace kestrune;

namespace {

bool ascii_lines_only(const QString& text) {
    for (QChar ch : text)
        if (ch != QLatin1Char('\n') && (ch.unicode() < 32 || ch.unicode() > 126)) return false;
    return true;
}

TEST(CaptureCorpus, EveryFrameDecodesWithoutFailure) {
    const PcapLibrary& pcap = PcapLibrary::instance();
    ASSERT_TRUE(pcap.available()) << pcap.load_error().toStdString();
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const QDir dir(test::corpus_path("real"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    ASSERT_GT(files.size(), 100) << "corpus missing at " << dir.path().toStdString();

    int opened = 0, skipped = 0;
    long frames = 0;
    std::map<QString, long> protocols;
    DecodeOptions options;
    options.clock = [] { return QTime(12, 0); };
    for (const QString& name : files) {
        char error[PCAP_ERRBUF_SIZE] = {};
        pcap_t* handle = pcap.fn().open_offline(QFile::encodeName(dir.filePath(name)).constData(), error);
        if (!handle) {
            ++skipped;
            continue;
        }
        ++opened;
        const int link_type = pcap.fn().datalink(handle);
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        while (pcap.fn().next_ex(handle, &header, &data) == 1) {
            ++frames;
            const std::size_t caplen = header->caplen;
            std::unique_ptr<unsigned char[]> copy(new unsigned char[caplen ? caplen : 1]);
            if (caplen) std::memcpy(copy.get(), data, caplen);
            const DissectedFrame frame(link_type, copy.get(), caplen, header->len);
            const DecodeOutcome outcome = decode_frame(frame, options);
            const auto* event = std::get_if<PacketEvent>(&outcome);
            ASSERT_NE(event, nullptr) << name.toStdString() << " frame " << frames << ": "
                                      << std::get<FrameFailed>(outcome).message.toStdString();
            ASSERT_TRUE(ascii_lines_only(event->layers_text)) << name.toStdString() << " frame " << frames;
            ASSERT_EQ(event->raw.size(), qsizetype(caplen));
            ++protocols[event->protocol];
        }
        pcap.fn().close(handle);
    }
    std::string summary;
    for (const auto& [protocol, count] : protocols) summary += " " + protocol.toStdString() + "=" + std::to_string(count);
    std::printf("corpus: %d files opened, %d skipped (libpcap cannot read them), %ld frames;%s\n", opened,
                skipped, frames, summary.c_str());
    EXPECT_GT(opened, 300);
    EXPECT_GT(frames, 1000);
    // The corpus holds plenty of each; a dissector that lost a layer kind would show here.
    for (const char* protocol : {"TCP", "UDP", "ICMP", "IP", "IPv6", "ARP", "Ethernet", "Unknown"})
        EXPECT_GT(protocols[QString::fromLatin1(protocol)], 0) << protocol;
}

}  // namespace
