// The status bar keeps its state text: a timed message shows over it and,
// when it runs out, the state text of that moment comes back. A new state
// text shows at once, also over a timed message.
#include "tests/capture_files/capture_file_builder.h"
#include "tests/window/window_fixture.h"
#include "window/file_read_progress.h"

#include <QApplication>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace kestrune::test {
namespace {

using StatusBarTest = WindowTest;

TEST_F(StatusBarTest, TheStateTextComesBackWhenATimedMessageRunsOut) {
    // A real command's confirmation, in the idle window.
    parts().on_packet(tcp_event(1));
    click(parts().btn_copy_hex());
    EXPECT_EQ(status_text(), "Hex copied");
    ASSERT_TRUE(wait_for([&] { return status_text() == "Ready"; }));

    // The state of the moment, not the one the message covered.
    window->statusBar()->showMessage(QStringLiteral("Layers copied"), 200);
    click(parts().btn_start());
    window->statusBar()->showMessage(QStringLiteral("Saved 60 bytes to x.bin"), 50);
    ASSERT_TRUE(wait_for([&] { return status_text() == "Capturing packets…"; }));
    window->statusBar()->showMessage(QStringLiteral("Auto-switch disabled"), 50);
    click(parts().btn_stop());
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
    parts().on_packet(tcp_event(1));
    click(parts().btn_copy_hex());
    click(parts().btn_start());
    EXPECT_EQ(status_text(), "Capturing packets…");

    click(parts().btn_copy_layers());
    EXPECT_EQ(status_text(), "Layers copied");
    feed->end_run(QStringLiteral("eth0: The interface went down"));
    ASSERT_TRUE(wait_for([&] { return parts().btn_start()->isEnabled(); }));
    EXPECT_EQ(status_text(), "Ready");
    // Past the end of both messages' time: the state text stays.
    QTest::qWait(1700);
    EXPECT_EQ(status_text(), "Ready");
}

// The read's bar is no taller than the status bar's text: opening a file
// leaves the tab area where it was, during the read and after it.
TEST_F(StatusBarTest, OpeningAFileLeavesTheTabAreaAsItWas) {
    QTemporaryDir dir;
    const QString path = dir.filePath("four.pcap");
    ASSERT_TRUE(write_file(path, classic_pcap(sample_file_frames())));
    QApplication::processEvents();
    const QRect tabs = parts().tabs()->geometry();
    const int bar_height = window->statusBar()->height();
    window->open_capture_file(path);
    ASSERT_TRUE(wait_for([&] { return event_messages().contains("Opened " + path + ": 4 frames"); }));
    QApplication::processEvents();
    EXPECT_EQ(parts().tabs()->geometry(), tabs);
    EXPECT_EQ(window->statusBar()->height(), bar_height);
}

TEST(FileReadPermille, ShareOfTheFileRead) {
    struct Case {
        qint64 read, size;
        int permille;
    };
    const Case cases[] = {{0, 1000, 0},       {250, 1000, 250}, {999, 1000, 999}, {1000, 1000, 1000},
                          {1200, 1000, 1000}, {500, 0, 0},      {500, -1, 0},     {-5, 1000, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(file_read_permille(c.read, c.size), c.permille) << c.read << "/" << c.size;
}

// A read's bar waits before it shows, follows the reader, and goes at the end.
TEST(FileReadProgressBar, ShowsOnlyForALongReadAndGoesAtItsEnd) {
    QMainWindow window;
    window.show();
    FileReadProgress progress(window.statusBar());
    qint64 read = 250;
    progress.begin(1000, [&] { return read; });
    EXPECT_FALSE(progress.bar()->isVisible()) << "not at once";
    QApplication::processEvents();
    const int bar_height = window.statusBar()->height();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.bar()->isVisible(); }, kEventWaitMs));
    QApplication::processEvents();
    EXPECT_EQ(window.statusBar()->height(), bar_height) << "shown, it takes no more height";
    EXPECT_EQ(progress.bar()->value(), 250);
    read = 750;
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.bar()->value() == 750; }, kEventWaitMs));
    progress.end();
    EXPECT_FALSE(progress.bar()->isVisible());
}

}  // namespace
}  // namespace kestrune::test
