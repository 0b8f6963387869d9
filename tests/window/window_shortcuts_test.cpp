// The menus' shortcuts with real key presses on the focused text field,
// under an X11 desktop's key bindings: there a line edit claims Ctrl+E as
// "end of line", and Export did nothing while the cursor was in the target
// address field, where the focus is when the window opens.
#include "detailed_log/gui/detailed_log_view.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/window/window_fixture.h"
#include "tests/window/x11_key_bindings.h"
#include "window/packet_views.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

namespace kestrune::test {
namespace {

class ShortcutsTest : public WindowTest {
protected:
    void SetUp() override {
        use_x11_key_bindings();
        WindowTest::SetUp();
        activate();
    }
    void TearDown() override {
        WindowTest::TearDown();
        restore_key_bindings();
    }
    void activate() {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), kEventWaitMs));
    }

    // Gives `field` the keyboard focus, its tab brought to the front.
    void focus(QWidget* field) {
        // A closed dialog gives the activation back later, if at all, offscreen.
        if (!window->isActiveWindow()) activate();
        if (field == parts().console()) parts().tabs()->setCurrentIndex(0);
        if (field == parts().layers_view() || field == parts().hex_view())
            parts().tabs()->setCurrentIndex(parts().packets_tab_index());
        field->setFocus();
        ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == field; })) << describe(field);
    }

    // Presses the shortcut on the focused widget, as the operator does.
    static void press(const QKeySequence& shortcut) {
        const QKeyCombination key = shortcut[0];
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, key.key(), key.keyboardModifiers());
    }

    // Every menu entry with a shortcut, Exit last.
    QList<QAction*> entries_with_shortcuts() const {
        QList<QAction*> entries;
        for (QAction* menu : window->menuBar()->actions())
            for (QAction* entry : menu->menu()->actions())
                if (!entry->shortcut().isEmpty()) entries << entry;
        return entries;
    }

    QList<QWidget*> text_fields() const {
        return {parts().ip_edit(), parts().console(), parts().layers_view(), parts().hex_view()};
    }

    static std::string describe(QWidget* field) { return field->metaObject()->className(); }
};

// The titles of the modal dialogs opened while it lives, each closed at once.
class DialogsSeen {
public:
    DialogsSeen() { arm(); }
    ~DialogsSeen() { cancel_modal_handlers(); }
    QStringList titles() const { return *titles_; }

private:
    void arm() {
        on_next_modal([titles = titles_, this](QWidget* modal) {
            *titles << modal->windowTitle();
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            arm();
            return true;
        });
    }
    std::shared_ptr<QStringList> titles_ = std::make_shared<QStringList>();
};

TEST_F(ShortcutsTest, TheTestRunsUnderX11KeyBindings) {
    EXPECT_TRUE(QKeySequence::keyBindings(QKeySequence::MoveToEndOfLine).contains(QKeySequence("Ctrl+E")));
}

TEST_F(ShortcutsTest, CtrlEOpensTheExportDialogFromTheTargetField) {
    take_in(tcp_event(1));
    focus(parts().ip_edit());
    QTest::keyClicks(parts().ip_edit(), QStringLiteral("198.51.100.7"));
    parts().ip_edit()->setCursorPosition(3);
    {
        DialogsSeen dialogs;
        QTest::keyClick(parts().ip_edit(), Qt::Key_E, Qt::ControlModifier);
        EXPECT_EQ(dialogs.titles(), QStringList{"Export"});
    }
    EXPECT_EQ(parts().ip_edit()->text(), "198.51.100.7");
    EXPECT_EQ(parts().ip_edit()->cursorPosition(), 3) << "the key went to Export, not to the field";
}

// The first thing after the window has opened a file: the focus is where
// the window put it at start, in the target address field.
TEST_F(ShortcutsTest, CtrlERightAfterOpeningAFileOpensTheExportDialog) {
    QTemporaryDir dir;
    const QString path = dir.filePath("four.pcap");
    ASSERT_TRUE(write_file(path, classic_pcap(sample_file_frames())));
    restart_window();
    activate();
    window->open_capture_file(path);
    ASSERT_TRUE(wait_for([&] { return event_messages().contains("Opened " + path + ": 4 frames"); }));
    ASSERT_EQ(QApplication::focusWidget(), parts().ip_edit());
    DialogsSeen dialogs;
    press(QKeySequence("Ctrl+E"));
    EXPECT_EQ(dialogs.titles(), QStringList{"Export"});
}

// Every shortcut of the menus, pressed in every text field of the window,
// runs its menu entry once; Exit is last and closes the window. First and
// Last Packet are the packet views' own: a text field keeps Ctrl+Home and
// Ctrl+End for itself.
TEST_F(ShortcutsTest, EveryMenuShortcutReachesItsEntryFromEveryTextField) {
    take_in(tcp_event(1));
    const QList<QAction*> entries = entries_with_shortcuts();
    ASSERT_EQ(entries.size(), 15);
    ASSERT_EQ(entries[2]->text(), "Exit");
    const auto packet_views_own = [](QAction* entry) {
        return entry->text() == "First Packet" || entry->text() == "Last Packet";
    };
    for (QWidget* field : text_fields()) {
        for (QAction* entry : entries) {
            if (entry->text() == "Exit") continue;
            if (packet_views_own(entry)) {
                focus(field);
                QSignalSpy triggered(entry, &QAction::triggered);
                press(entry->shortcut());
                EXPECT_EQ(triggered.count(), 0) << describe(field) << " " << entry->text().toStdString();
                continue;
            }
            SCOPED_TRACE(describe(field) + " " + entry->shortcut().toString().toStdString());
            focus(field);
            QSignalSpy triggered(entry, &QAction::triggered);
            DialogsSeen dialogs;
            press(entry->shortcut());
            EXPECT_EQ(triggered.count(), 1);
            // The two entries that open a dialog open their own.
            const QStringList dialog = entry->text() == "Export"  ? QStringList{"Export"}
                                       : entry->text() == "Open…" ? QStringList{"Open Capture File"}
                                                                  : QStringList();
            EXPECT_EQ(dialogs.titles(), dialog);
        }
        SCOPED_TRACE(describe(field) + " Ctrl+Q");
        if (field == text_fields().constLast()) {
            const std::pair<QWidget*, int> views[] = {
                {static_cast<QWidget*>(parts().table()), 1},
                {static_cast<QWidget*>(parts().packet_list()), parts().packets_tab_index()}};
            for (const auto& [view, tab] : views) {
                for (QAction* entry : entries) {
                    if (!packet_views_own(entry)) continue;
                    // A pick brings the other view's tab to the front (Auto-switch).
                    parts().tabs()->setCurrentIndex(tab);
                    focus(view);
                    QSignalSpy triggered(entry, &QAction::triggered);
                    press(entry->shortcut());
                    EXPECT_EQ(triggered.count(), 1) << describe(view) << " " << entry->text().toStdString();
                }
            }
            focus(field);
        }
        focus(field);
        press(QKeySequence("Ctrl+Q"));
        EXPECT_FALSE(window->isVisible()) << "Exit closed the window";
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kEventWaitMs));
        activate();
    }
}

// In the target address field the edit commands' keys do what the Edit
// menu's commands do to it.
TEST_F(ShortcutsTest, EditKeysInTheTargetFieldDoWhatTheEditMenuDoes) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    QLineEdit* field = parts().ip_edit();
    focus(field);
    QTest::keyClicks(field, QStringLiteral("198.51.100.20"));
    press(QKeySequence("Ctrl+A"));
    EXPECT_EQ(field->selectedText(), "198.51.100.20");
    field->setSelection(0, 4);
    press(QKeySequence("Ctrl+C"));
    EXPECT_EQ(clipboard->text(), "198.");
    press(QKeySequence("Ctrl+X"));
    EXPECT_EQ(field->text(), "51.100.20");
    press(QKeySequence("Ctrl+Z"));
    EXPECT_EQ(field->text(), "198.51.100.20");
    press(QKeySequence("Ctrl+Y"));
    EXPECT_EQ(field->text(), "51.100.20");
    clipboard->setText("203.");
    field->setCursorPosition(0);
    press(QKeySequence("Ctrl+V"));
    EXPECT_EQ(field->text(), "203.51.100.20");
}

}  // namespace
}  // namespace kestrune::test
