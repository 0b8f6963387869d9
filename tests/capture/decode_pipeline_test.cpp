// The frame decoding on several threads: every frame of a capture file comes
// out once, in the file's order, exactly as the decoding on one thread makes
// it, and frames the pipeline does not take leave it alone.
#include "capture/decode_pipeline.h"
#include "capture_files/pcap_file_reader.h"
#include "tests/capture/fake_captured_frame.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kestrune;

namespace {

TEST(DecodePipeline, AFilesFramesComeOutInOrderAsOneThreadDecodesThem) {
    DecodeOptions options;
    options.clock = [] { return qint64(0); };
    std::vector<DecodeOutcome> alone;
    std::vector<DecodeOutcome> parallel;
    qint64 reserved = 0;     // told on the reader's thread
    qint64 handed_bytes = 0;  // told on the emitting thread
    std::thread::id emitting;
    bool one_emitting_thread = true;
    {
        DecodePipeline pipeline(
            options, 3,
            [&](const DecodeOutcome& outcome, qint64 frame_bytes) {
                if (parallel.empty()) emitting = std::this_thread::get_id();
                one_emitting_thread = one_emitting_thread && emitting == std::this_thread::get_id();
                parallel.push_back(outcome);
                handed_bytes += frame_bytes;
            },
            [&](qint64 frame_bytes) { reserved += frame_bytes; });
        // The file's frames mix lengths and protocols, so the decoders finish
        // them out of order; many more than one batch are in flight at once.
        PcapFileReader reader(test::corpus_path("bench-mix.pcap"));
        ASSERT_TRUE(reader.is_open()) << reader.error().toStdString();
        const auto failure = reader.read_all([&](const CapturedFrame& frame) {
            alone.push_back(decode_frame(frame, options));
            ASSERT_TRUE(pipeline.add(frame));
        });
        ASSERT_FALSE(failure) << failure->toStdString();
        pipeline.finish();
    }
    ASSERT_EQ(parallel.size(), alone.size());
    ASSERT_GT(alone.size(), 100000u);
    for (std::size_t i = 0; i < alone.size(); ++i) {
        const auto* event = std::get_if<PacketEvent>(&parallel[i]);
        ASSERT_TRUE(event) << "frame " << i + 1;
        ASSERT_EQ(*event, std::get<PacketEvent>(alone[i])) << "frame " << i + 1;
        ASSERT_EQ(event->payload().layers_text(), std::get<PacketEvent>(alone[i]).payload().layers_text());
    }
    EXPECT_TRUE(one_emitting_thread);
    // Each frame's size was told before it was queued and again with its
    // outcome, the same.
    EXPECT_EQ(handed_bytes, reserved);
    EXPECT_GT(reserved, 0);
}

TEST(DecodePipeline, AFrameWithoutTheDissectorsRecipeIsNotTaken) {
    int handed_on = 0;
    DecodePipeline pipeline({}, 1, [&](const DecodeOutcome&, qint64) { ++handed_on; });
    test::FakeCapturedFrame frame;
    frame.layers = {LayerKind::Ethernet};
    EXPECT_FALSE(pipeline.add(frame));
    pipeline.finish();
    EXPECT_EQ(handed_on, 0);
}

}  // namespace
