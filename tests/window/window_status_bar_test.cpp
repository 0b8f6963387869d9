// The status bar keeps its state text: a timed message shows over it and,
// when it runs out, the state text of that moment comes back. A new state
// text shows at once, also over a timed message.
#include "tests/window/window_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>

namespace kestrune::test {
namespace {

using StatusBarTest = WindowTest;

TEST_F(StatusBarTest, TheStateTextComesBackWhenATimedMessageRunsOut) {
    // A real command's confirmation, in the idle window.
    window->_on_packet(tcp_event(1));
    click(window->btn_copy_hex);
    EXPECT_EQ(status_text(), "Hex copied");
    ASSERT_TRUE(wait_for([&] { return status_text() == "Ready"; }, 4000));

    // The state of the moment, not the one the message covered.
    window->statusBar()->showMessage(QStringLiteral("Layers copied"), 200);
    click(window->btn_start);
    window->statusBar()->showMessage(QStringLiteral("Saved 60 bytes to x.bin"), 50);
    ASSERT_TRUE(wait_for([&] { return status_text() == "Capturing packets…"; }));
    window->statusBar()->showMessage(QStringLiteral("Auto-switch disabled"), 50);
    click(window->btn_stop);
    EXPECT_EQ(status_text(), "Ready");
    window->statusBar()->showMessage(QStringLiteral("Hex copied"), 50);
    ASSERT_TRUE(wait_for([&] { return status_text() == "Ready"; }));

    // Passing over a menu entry without a status tip blanks the bar too.
    QStatusTipEvent no_tip{QString()};
    QApplication::sendEvent(window.get(), &no_tip);
    EXPECT_EQ(status_text(), "Ready");
}

// The newest text wins: a state change (the operator's START or STOP, or a
// failed capture) replaces a timed message at once instead of waiting for
// it, and the message, cut short, does not come back.
TEST_F(StatusBarTest, ANewStateTextReplacesATimedMessageAtOnce) {
    window->_on_packet(tcp_event(1));
    click(window->btn_copy_hex);
    click(window->btn_start);
    EXPECT_EQ(status_text(), "Capturing packets…");

    click(window->btn_copy_layers);
    EXPECT_EQ(status_text(), "Layers copied");
    feed->end_run(QStringLiteral("eth0: The interface went down"));
    ASSERT_TRUE(wait_for([&] { return window->btn_start->isEnabled(); }));
    EXPECT_EQ(status_text(), "Ready");
    // Past the end of both messages' time: the state text stays.
    QTest::qWait(1700);
    EXPECT_EQ(status_text(), "Ready");
}

}  // namespace
}  // namespace kestrune::test
