// Menus, the table's context menu, the edit commands on the focused widget,
// Auto-switch, About, and Exit ending the program.
#include "detailed_log/gui/detailed_log_view.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSet>
#include <QTableWidget>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace kestrune::test {
namespace {

// Drives a live window through its menus and reads the outcome back from the window's parts, the
// status text, the clipboard or the focused widget. The window has to be active first, because the
// edit commands go by the widget that has the focus. Tests that need a certain focus wait for it
// before they trigger an entry, and those that open something modal set up its closing beforehand.
class MenusTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window->activateWindow();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kEventWaitMs));
    }
    // Compares whole texts, the "…" of entries such as "Open…" included, and looks one level deep:
    // "Follow TCP Stream", which sits in a submenu, is not found. Callers use the result
    // unchecked, so a text changed in the window must change in the calls too.
    QAction* menu_entry(const QString& menu, const QString& entry) const {
        for (QAction* top : window->menuBar()->actions())
            if (top->text() == menu)
                for (QAction* action : top->menu()->actions())
                    if (action->text() == entry) return action;
        return nullptr;
    }
};

// Entry texts with their shortcuts; "-" is a separator, "[x]"/"[ ]" a tick.
QStringList describe(const QList<QAction*>& actions) {
    QStringList entries;
    for (QAction* action : actions) {
        if (action->isSeparator()) {
            entries << "-";
            continue;
        }
        QString entry = action->text();
        // toString() gives the portable form by default, so the expected texts hold whatever the
        // platform or language. The shortcut comes before the tick.
        if (!action->shortcut().isEmpty()) entry += " " + action->shortcut().toString();
        if (action->isCheckable()) entry += action->isChecked() ? " [x]" : " [ ]";
        entries << entry;
    }
    return entries;
}

TEST_F(MenusTest, MenuBarHoldsItsMenusAndTheirEntries) {
    QStringList menus;
    QList<QStringList> entries;
    // Both lists grow in step, so entries[i] belongs to menus[i].
    for (QAction* top : window->menuBar()->actions()) {
        menus << top->text();
        entries << describe(top->menu()->actions());
    }
    EXPECT_EQ(menus, (QStringList{"File", "Capture", "Edit", "View", "Go", "Analyze", "Statistics", "Help"}));
    // Fatal, because the checks below index entries up to 7.
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries[0], (QStringList{"Open… Ctrl+O", "Export Ctrl+E", "Export Packets…", "-", "Exit Ctrl+Q"}));
    // Before it first opens, the Capture menu has not listed the interfaces;
    // its section titles are entries of their own.
    EXPECT_EQ(entries[1], (QStringList{"Interface", "-", "Capture Filter…", "-", "Remote Hosts", "Add Remote Host…",
                                       "Remove Remote Host"}));
    EXPECT_EQ(entries[2], (QStringList{"Undo Ctrl+Z", "Redo Ctrl+Y", "Cut Ctrl+X", "Copy Ctrl+C", "Paste Ctrl+V",
                                       "Select All Ctrl+A", "-", "Find Packet… Ctrl+F", "Find Next F3",
                                       "Find Previous Shift+F3"}));
    EXPECT_EQ(entries[3], (QStringList{"Dark Mode [x]", "Auto-switch on selection [x]",
                                       "Show Names from Captured DNS [ ]"}));
    EXPECT_EQ(entries[4], (QStringList{"Go to Packet… Ctrl+G", "-", "First Packet Ctrl+Home", "Last Packet Ctrl+End"}));
    EXPECT_EQ(entries[5], QStringList{"Follow"});
    // describe() does not go into submenus, so Follow is read by position: entry 0 of menu 5,
    // Analyze.
    EXPECT_EQ(describe(window->menuBar()->actions()[5]->menu()->actions()[0]->menu()->actions()),
              (QStringList{"Follow TCP Stream Ctrl+Alt+Shift+T", "Follow UDP Stream Ctrl+Alt+Shift+U"}));
    EXPECT_EQ(entries[6], (QStringList{"Protocol Hierarchy", "Conversations", "Endpoints", "I/O Graph"}));
    EXPECT_EQ(entries[7], QStringList{"About"});

    // No two entries share a key, those of submenus too.
    QStringList keys;
    // A std::function, because the lambda has to call itself by name to go down into submenus.
    std::function<void(const QList<QAction*>&)> collect = [&](const QList<QAction*>& actions) {
        for (QAction* action : actions) {
            if (!action->shortcut().isEmpty()) keys << action->shortcut().toString();
            if (action->menu()) collect(action->menu()->actions());
        }
    };
    for (QAction* top : window->menuBar()->actions()) collect(top->menu()->actions());
    // File has 3, Edit 9, Go 3 and Follow 2, which makes 17. A new shortcut anywhere in the menus
    // changes this number.
    EXPECT_EQ(keys.size(), 17);
    // The set drops duplicates: were one key used twice, it would hold 16 against 17. The message
    // then lists the keys.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(' ').toStdString();
}

TEST_F(MenusTest, AutoSwitchTogglesAndSays) {
    QAction* entry = parts().auto_switch_action();
    // trigger() flips the tick itself, so the first call switches off what starts out on.
    entry->trigger();
    EXPECT_FALSE(parts().auto_switch());
    EXPECT_FALSE(entry->isChecked());
    EXPECT_EQ(status_text(), "Auto-switch disabled");
    entry->trigger();
    EXPECT_TRUE(parts().auto_switch());
    EXPECT_TRUE(entry->isChecked());
    EXPECT_EQ(status_text(), "Auto-switch enabled");
    // When the message runs out the state text comes back.
    ASSERT_TRUE(wait_for([&] { return status_text() == "Ready"; }));

    // Never stored: a new start begins ticked, whatever it was before.
    entry->trigger();
    // Switched off just before, so the tick seen afterwards cannot be left over from the old
    // window. The action is fetched again because entry came from that window.
    restart_window();
    EXPECT_TRUE(parts().auto_switch());
    EXPECT_TRUE(parts().auto_switch_action()->isChecked());
}

TEST_F(MenusTest, AboutShowsItsSixLines) {
    // Set up before the trigger, since it has to be waiting when the box opens. The two blank
    // lines count among the six.
    auto seen = close_next_message_box();
    menu_entry("Help", "About")->trigger();
    EXPECT_EQ(seen->title, "About");
    EXPECT_EQ(seen->text,
              "Kestrune\n\nTollimer\n\n"
              "Light/Dark modes, JSON/TXT/HTML export, packet payload viewer, right-click Edit menu.\n"
              "For authorized monitoring only.");
}

// One chain of steps, each working on the text, selection or clipboard the step before left
// behind; Cut, for one, removes the "198" that was selected for Copy. Reordering the steps changes
// every expected value after them.
TEST_F(MenusTest, EditCommandsActOnTheTargetField) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    QLineEdit* field = parts().ip_edit();
    field->setFocus();
    ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == field; }));
    // setText() also clears the field's undo history, so the Undo below takes back the Cut and
    // nothing earlier.
    field->setText("198.51.100.20");
    field->setSelection(0, 3);
    menu_entry("Edit", "Copy")->trigger();
    EXPECT_EQ(clipboard->text(), "198");
    menu_entry("Edit", "Cut")->trigger();
    EXPECT_EQ(field->text(), ".51.100.20");
    menu_entry("Edit", "Undo")->trigger();
    EXPECT_EQ(field->text(), "198.51.100.20");
    menu_entry("Edit", "Redo")->trigger();
    EXPECT_EQ(field->text(), ".51.100.20");
    // Differs from the "198" that Cut put there, so the pasted text shows that the current
    // clipboard was used.
    clipboard->setText("203");
    field->setCursorPosition(0);
    menu_entry("Edit", "Paste")->trigger();
    EXPECT_EQ(field->text(), "203.51.100.20");
    menu_entry("Edit", "Select All")->trigger();
    EXPECT_EQ(field->selectedText(), "203.51.100.20");
    // The shortcut reaches the same command.
    field->setSelection(4, 2);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "51");
}

TEST_F(MenusTest, OnTheTableOnlySelectAllDoesAnything) {
    for (int i = 0; i < 5; ++i) take_in(tcp_event(i));
    // Kept in front: a pick that brings another tab forward moves the focus
    // into that tab.
    parts().auto_switch() = false;
    parts().tabs()->setCurrentIndex(1);
    kestrune::PacketTableView* table = parts().table();
    // An item view takes its mouse input on the viewport, and visualRect() is in the viewport's
    // coordinates. The click gives the table the focus and picks row 3, the fourth packet.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(3, 0)).center());
    ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == table; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus")
        << " active=" << window->isActiveWindow();
    // A marker text: a Copy or Cut that reached the table would replace it.
    QGuiApplication::clipboard()->setText("untouched");
    for (const char* entry : {"Undo", "Redo", "Cut", "Copy", "Paste"}) menu_entry("Edit", entry)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");
    EXPECT_EQ(table->rowCount(), 5);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);

    menu_entry("Edit", "Select All")->trigger();
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 5);
    // Selecting all five rows must not move the current packet, which is still the one clicked.
    EXPECT_EQ(parts().packet_list()->currentRow(), 3);
}

TEST_F(MenusTest, EditCommandsWithoutATargetDoNothingAndSayNothing) {
    // Static because a message handler is a plain function pointer, so the lambda cannot capture a
    // local. The list outlives the test and is therefore emptied first.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg) warnings << text;
    });
    // Shows whether a command fell through to the target field although the focus is elsewhere.
    parts().ip_edit()->setText("198.51.100.1");
    // A focused widget without the operations.
    parts().btn_apply()->setFocus();
    ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == parts().btn_apply(); }));
    for (const char* entry : {"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}) menu_entry("Edit", entry)->trigger();
    // No focused widget at all.
    QApplication::focusWidget()->clearFocus();
    ASSERT_FALSE(QApplication::focusWidget());
    for (const char* entry : {"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}) menu_entry("Edit", entry)->trigger();
    // Put back before the checks, so that later messages go to the earlier handler again.
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList{});
    EXPECT_EQ(parts().ip_edit()->text(), "198.51.100.1");
}

TEST_F(MenusTest, ContextMenuOpensAtThePointerWithTheEditEntries) {
    take_in(tcp_event(1));
    parts().tabs()->setCurrentIndex(1);
    QWidget* cells = parts().table()->viewport();
    const QPoint pos(40, 12);
    QStringList seen_entries;
    QList<QAction*> seen_actions;
    QSize seen_size, plain_size;
    QPoint seen_at;
    auto* poll = new QTimer(window.get());
    // The menu runs inside sendEvent() below, which returns once it is closed. Whatever has to be
    // seen or done while it is open therefore happens in this timer, and the checks after
    // sendEvent() read what it stored.
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Not open yet; the next tick, 10 ms later, looks again.
        if (!menu) return;
        // Stopped before anything is collected, so a further tick cannot add the entries twice.
        poll->stop();
        for (QAction* action : menu->actions()) {
            seen_entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            // Separators are left out here, so positions 0 to 5 are the edit commands and 6 and 7
            // the Follow entries.
            if (!action->isSeparator()) seen_actions << action;
        }
        seen_at = menu->pos();
        // It shows no shortcuts: it is exactly as wide as a menu of the same
        // entries that have none.
        seen_size = menu->sizeHint();
        QMenu plain(window.get());
        for (const QString& entry : std::as_const(seen_entries))
            entry == "-" ? plain.addSeparator() : plain.addAction(entry);
        // The plain menu is not shown, so its style has to be applied by hand before its size can
        // be compared.
        plain.ensurePolished();
        plain_size = plain.sizeHint();
        // Its commands go to the focused widget, here the target field.
        parts().ip_edit()->setFocus();
        parts().ip_edit()->setText("203.0.113.5");
        for (QAction* action : menu->actions())
            if (action->text() == "Select All") action->trigger();
        // Lets sendEvent() return; without it the test would hang in the open menu.
        menu->close();
    });
    poll->start(10);
    QContextMenuEvent request(QContextMenuEvent::Mouse, pos, cells->mapToGlobal(pos));
    QApplication::sendEvent(cells, &request);
    EXPECT_EQ(seen_entries, (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All", "-",
                                         "Follow TCP Stream", "Follow UDP Stream"}));
    // The Edit menu's own actions, not copies made for each opening, and
    // the Analyze menu's Follow entries.
    QList<QAction*> edit_actions;
    for (const char* entry : {"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"})
        edit_actions << menu_entry("Edit", entry);
    // Compares pointers, so an equal text on a different action would not pass.
    EXPECT_EQ(seen_actions.mid(0, 6), edit_actions);
    EXPECT_EQ(seen_actions.mid(6), (QList<QAction*>{parts().follow_streams()->follow_tcp,
                                                    parts().follow_streams()->follow_udp}));
    EXPECT_EQ(seen_size, plain_size);
    // The shared actions keep their shortcuts in the Edit menu.
    EXPECT_EQ(describe(edit_actions).first(), "Undo Ctrl+Z");
    EXPECT_EQ(seen_at, cells->mapToGlobal(pos));
    EXPECT_EQ(parts().ip_edit()->selectedText(), "203.0.113.5");
}

TEST_F(MenusTest, TheEditMenuStillShowsTheShortcutsOfTheSharedActions) {
    QAction* edit = nullptr;
    for (QAction* top : window->menuBar()->actions())
        if (top->text() == "Edit") edit = top;
    ASSERT_TRUE(edit);
    // Opened from the menu bar, as the operator opens it.
    window->menuBar()->setActiveAction(edit);
    ASSERT_TRUE(wait_for([&] { return edit->menu()->isVisible(); }));
    QMenu plain(window.get());
    // Separators become entries with empty text here, which adds height but does not matter, as
    // only the widths are compared.
    for (QAction* action : edit->menu()->actions()) plain.addAction(action->text());
    plain.ensurePolished();
    EXPECT_GT(edit->menu()->sizeHint().width(), plain.sizeHint().width());
    edit->menu()->close();
}

TEST_F(MenusTest, ExportAndTheReportsWorkOnTheWindowsData) {
    auto seen = close_next_message_box();
    menu_entry("File", "Export")->trigger();
    EXPECT_EQ(seen->text, "No data to export");

    parts().ip_edit()->setText("198.51.100.7");
    // Apply comes before the snapshot, which is expected to carry the address as its filter text.
    click(parts().btn_apply());
    take_in(tcp_event(3));
    const ReportSnapshot snapshot = parts().report_snapshot();
    // The addresses are compared: the snapshot refers to the window's own rows and payloads and
    // does not copy them, so it must not outlive the window.
    EXPECT_EQ(&snapshot.rows, &parts().captured());
    EXPECT_EQ(&snapshot.payloads, &parts().payloads());
    EXPECT_EQ(snapshot.log_text, parts().console()->toPlainText());
    EXPECT_EQ(snapshot.filter_text, "198.51.100.7");
    EXPECT_TRUE(parts().txt_report().contains("203.0.113.9"));
    EXPECT_TRUE(parts().html_report().contains("203.0.113.9"));
    EXPECT_EQ(parts().json_report()["packet_count"], 1);
    EXPECT_EQ(parts().parse_detailed_log().packets.size(), 1);
}

// Runs a separate program, because quitting inside this process would end the test run itself.
// Both modes, idle and capturing, must end the same way.
TEST_F(MenusTest, CtrlQEndsTheProgramWithExitCodeZero) {
    for (const char* mode : {"--idle", "--capturing"}) {
        SCOPED_TRACE(mode);
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(QUIT_PROBE), {QString::fromLatin1(mode)});
        ASSERT_TRUE(probe.waitForStarted(kEventWaitMs));
        const bool ended = probe.waitForFinished(kInnerRunWaitMs);
        // The outcome of the wait is already kept in ended, so the assertion still fails after the
        // kill.
        if (!ended) probe.kill();
        ASSERT_TRUE(ended) << "the window did not end the program";
        // Checked besides the exit code, which means something only after a normal exit and not
        // after a crash.
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    }
}

}  // namespace
}  // namespace kestrune::test
