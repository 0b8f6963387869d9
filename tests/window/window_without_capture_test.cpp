// START on a machine without libpcap: run by ctest with KESTRUNE_PCAP_LIBRARY
// pointing at a file that does not exist. The worker's one message follows
// "Monitoring started", and the controls return to Stopped after it.
#include "base/app_constants.h"
#include "capture_files/pcap_library.h"
#include "tests/window/window_fixture.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace kestrune::test {
namespace {

class WithoutCaptureTest : public WindowTest {
protected:
    void SetUp() override {
        if (PcapLibrary::instance().available())
            GTEST_SKIP() << "libpcap loaded; run with KESTRUNE_PCAP_LIBRARY=/nonexistent";
        WindowTest::SetUp();
    }
};

TEST_F(WithoutCaptureTest, EveryStartSaysWhyAndShowsStopped) {
    ASSERT_FALSE(HAS_CAPTURE);
    QStringList expected;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        click(parts().btn_start());
        ASSERT_TRUE(wait_for([&] { return parts().btn_start()->isEnabled(); }));
        QCoreApplication::processEvents();
        const QStringList messages = event_messages();
        ASSERT_EQ(messages.size(), expected.size() + 2);
        expected << "▶ Monitoring started" << messages.last();
        EXPECT_EQ(messages, expected);
        EXPECT_TRUE(messages.last().startsWith("⚠ live capture is unavailable")) << messages.last().toStdString();
        EXPECT_FALSE(parts().btn_stop()->isEnabled());
        EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
        EXPECT_EQ(status_text(), "Ready");
    }
    EXPECT_EQ(feed->runs_started(), 0);
}

}  // namespace
}  // namespace kestrune::test
