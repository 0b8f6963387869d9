#pragma once
// What the window tests share: a shown window whose capture runs take their
// frames from a fake feed, settings of this process's own, and helpers for
// packets and for the modal boxes that the window opens.
#include "tests/support/shown_fields.h"
#include "tests/support/test_support.h"
#include "tests/window/fake_capture.h"
#include "window/monitor_window.h"
#include "window/monitor_window_test_access.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrune::test {

// Gives this process a settings directory of its own: the test main's
// isolation puts QSettings into one directory shared by every test process,
// and the tests here run in parallel.
void isolate_settings();
// Removes everything stored, before a window reads it.
void clear_settings();
// Writes the settings file itself, as an operator or another program might.
void write_settings_file(const QByteArray& contents);

// A TCP packet as the worker would emit it; `seed` varies its port and bytes.
PacketEvent tcp_event(int seed = 0, qint64 length = 60);

// Lines of a text view, as its plain text shows them.
QStringList lines_of(const QString& plain_text);

// Runs `act` on the next modal widget (message box, file dialog) as soon as
// it is open; returns at once. `act` answers whether the widget was the one
// it waits for (then it must close it); if not, it is asked again later.
void on_next_modal(std::function<bool(QWidget*)> act);
// Drops the handlers whose widget never came, so that none outlives its test.
void cancel_modal_handlers();
// The texts of the next message box, which is then closed; empty if none came.
struct MessageBoxSeen {
    QString title;
    QString text;
};
std::shared_ptr<MessageBoxSeen> close_next_message_box();

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Drops the window and builds a new one, as a new start of the program.
    void restart_window();
    // Takes one packet in and shows it at once, as the next display tick would.
    void take_in(const PacketEvent& event);
    // Clicks a button with the mouse.
    static void click(QWidget* widget);
    // Processes events until `condition` holds, for at most `timeout_ms`.
    static bool wait_for(const std::function<bool()>& condition, int timeout_ms = kEventWaitMs);
    // The status bar's current text.
    QString status_text() const;
    // The event messages of the detailed log, without their time stamps.
    QStringList event_messages() const;

    // The window's widgets, data and internal steps.
    MonitorWindowTestAccess parts() const { return MonitorWindowTestAccess(*window); }

    std::shared_ptr<FakeFeed> feed;
    std::unique_ptr<MonitorWindow> window;
};

}  // namespace kestrune::test
