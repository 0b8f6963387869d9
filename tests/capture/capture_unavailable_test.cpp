// Start-up without libpcap: run by ctest with KESTRUNE_PCAP_LIBRARY pointing
// at a file that does not exist, so that loading fails as on a machine
// without the library.
#include "base/app_constants.h"
#include "capture/packet_sniffer.h"
#include "capture/pcap_capture_source.h"
#include "capture_files/pcap_library.h"
#include "tests/capture/scripted_capture_source.h"
#include "tests/support/test_support.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::test::kEventWaitMs;

namespace {

class WithoutLibpcap : public ::testing::Test {
protected:
    void SetUp() override {
        if (PcapLibrary::instance().available())
            GTEST_SKIP() << "libpcap loaded; run with KESTRUNE_PCAP_LIBRARY=/nonexistent";
    }
};

TEST_F(WithoutLibpcap, BothStartUpFlagsAreFalse) {
    EXPECT_FALSE(HAS_CAPTURE);
    EXPECT_FALSE(HAS_IPV6);
    EXPECT_FALSE(PcapLibrary::instance().load_error().isEmpty());
}

TEST_F(WithoutLibpcap, StartedWorkerReportsOnceAndEnds) {
    // Even a source that would deliver frames is never asked for.
    auto control = std::make_shared<test::ScriptedSourceControl>();
    test::ScopedScriptedSource scoped(control);
    PacketSniffer sniffer;
    QSignalSpy packets(&sniffer, &PacketSniffer::packet);
    QSignalSpy errors(&sniffer, &PacketSniffer::error);
    sniffer.start();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(packets.count(), 0);
    EXPECT_EQ(control->runs, 0);
    const QString message = errors[0][0].toString();
    EXPECT_TRUE(message.startsWith("live capture is unavailable")) << message.toStdString();
    EXPECT_TRUE(message.contains("install libpcap"));
    EXPECT_TRUE(message.contains("capture privileges"));
    // Not running: a frame handed in now would be ignored.
    EXPECT_FALSE(sniffer.isRunning());
}

TEST_F(WithoutLibpcap, LiveSourceFailsWithTheLoadError) {
    PcapCaptureSource source;
    const auto failure = source.run([](const CapturedFrame&) {}, [] { return false; });
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith("libpcap could not be loaded: ")) << failure->toStdString();
}

}  // namespace
