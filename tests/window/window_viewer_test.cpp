// The packet viewer, the mirroring of picks between table and list, and the
// viewer's Copy Hex, Copy Layers and Save Raw.
#include "tests/support/refusing_folder.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

#include <QClipboard>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QStatusBar>
#include <QApplication>

#include <csignal>
#include <sys/resource.h>

namespace kestrune::test {
namespace {

// Makes picks with real mouse clicks on the views, so they run through the same selection signals
// as an operator's.
class ViewerTest : public WindowTest {
protected:
    // Numbering starts at 0 on each call, so in an empty window packet N lands in row N and its
    // layers text is "TCP packet N". The tests rely on that match.
    void add_packets(int count, qint64 length = 60) {
        for (int i = 0; i < count; ++i) take_in(tcp_event(i, length));
    }
    // The table's tab is brought to the front first, because the click needs a visible view.
    // Scrolling comes before visualRect, which for a row out of sight would give a point outside
    // the viewport.
    void click_table_row(int row) {
        parts().tabs()->setCurrentIndex(1);
        kestrune::PacketTableView* table = parts().table();
        table->scrollTo(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
    }
    void click_list_row(int row) {
        parts().tabs()->setCurrentIndex(parts().packets_tab_index());
        kestrune::PacketListView* list = parts().packet_list();
        list->scrollTo(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
    // Gives -1 for no selected row and also for several, so a mirrored pick that left the old row
    // selected would fail too.
    int selected_table_row() const {
        const auto rows = parts().table()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
};

// Counts signals to show that a pick mirrored into the other view doesn't come back and display
// the packet a second time.
TEST_F(ViewerTest, PicksMirrorEachOtherWithOneDisplayAndOneTabChangeEach) {
    add_packets(8);
    QSignalSpy displays(parts().layers_view(), &QTextEdit::textChanged);
    // One display may change the text more than once, so the number of signals for a single
    // display is measured first and used as the unit below.
    parts().display_packet_payload(7);
    const qsizetype per_display = displays.size();
    ASSERT_GT(per_display, 0);

    // Only makes row 5 the picked one. The spy on the tabs is created after it, and the display
    // count is cleared.
    click_table_row(5);
    QSignalSpy tab_changes(parts().tabs(), &QTabWidget::currentChanged);
    displays.clear();
    click_table_row(5);  // already picked: no selection change, nothing happens
    EXPECT_EQ(displays.size(), 0);
    click_table_row(4);
    EXPECT_EQ(parts().packet_list()->currentRow(), 4);
    EXPECT_EQ(parts().layers_view()->toPlainText(), "TCP packet 4");
    EXPECT_EQ(parts().tabs()->currentIndex(), parts().packets_tab_index());
    // Exactly one display's worth: the list's row moved too, without displaying the packet again.
    EXPECT_EQ(displays.size(), per_display);

    displays.clear();
    tab_changes.clear();
    // The packets tab is already in front, so the helper's own tab call emits nothing and the
    // single change counted below is the switch to the table.
    click_list_row(2);
    EXPECT_EQ(selected_table_row(), 2);
    EXPECT_EQ(parts().layers_view()->toPlainText(), "TCP packet 2");
    EXPECT_EQ(parts().hex_view()->toPlainText(), hex_dump(parts().payloads()[2]));
    EXPECT_EQ(parts().tabs()->currentIndex(), 1);
    EXPECT_EQ(displays.size(), per_display);
    EXPECT_EQ(tab_changes.size(), 1);
    EXPECT_FALSE(parts().syncing());
}

TEST_F(ViewerTest, WithoutAutoSwitchPicksFollowButTabsStay) {
    add_packets(4);
    // Auto-switch is on at the start, so one toggle turns it off.
    window->toggle_auto_switch();
    ASSERT_FALSE(parts().auto_switch());
    click_table_row(3);
    EXPECT_EQ(parts().tabs()->currentIndex(), 1);
    EXPECT_EQ(parts().packet_list()->currentRow(), 3);
    EXPECT_EQ(parts().layers_view()->toPlainText(), "TCP packet 3");

    // The list's current row followed the pick, so the viewer's buttons act on it.
    parts().tabs()->setCurrentIndex(parts().packets_tab_index());
    // The click was in the table, yet the copy is of packet 3.
    click(parts().btn_copy_hex());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), parts().payloads()[3].raw_hex());

    click_list_row(1);
    EXPECT_EQ(parts().tabs()->currentIndex(), parts().packets_tab_index());
    EXPECT_EQ(selected_table_row(), 1);
}

// Home and End go to the first and the last packet in either view, from a
// row in the middle and in any column, and the other view follows.
TEST_F(ViewerTest, HomeAndEndGoToTheFirstAndTheLastPacket) {
    add_packets(6);
    // With auto-switch on, the click that picks row 3 would bring the other tab forward and hide
    // the view before the key reaches it.
    window->toggle_auto_switch();
    for (const bool in_table : {true, false}) {
        // Six packets have rows 0 to 5. Each key starts again from row 3, so neither result can be
        // left over from the key before.
        for (const auto& [key, expected] : {std::pair{Qt::Key_End, 5}, std::pair{Qt::Key_Home, 0}}) {
            SCOPED_TRACE(in_table ? "table" : "list");
            SCOPED_TRACE(key == Qt::Key_End ? "End" : "Home");
            QAbstractItemView* view = in_table ? static_cast<QAbstractItemView*>(parts().table())
                                               : static_cast<QAbstractItemView*>(parts().packet_list());
            if (in_table) {
                click_table_row(3);
                // Moves to column 4 within the same row. A QTableView by default takes Home and
                // End to the ends of the row, which would leave the row at 3 and fail below.
                parts().table()->setCurrentIndex(parts().table()->model()->index(3, 4));
            } else {
                click_list_row(3);
            }
            QTest::keyClick(view, key);
            EXPECT_EQ(view->currentIndex().row(), expected);
            EXPECT_EQ(selected_table_row(), expected);
            EXPECT_EQ(parts().packet_list()->currentRow(), expected);
            EXPECT_EQ(parts().layers_view()->toPlainText(), QStringLiteral("TCP packet %1").arg(expected));
        }
    }
}

// The viewer follows the list's current row, not the table's selection, so only losing the former
// empties it.
TEST_F(ViewerTest, ListLosingItsCurrentRowClearsTheViewer) {
    add_packets(2);
    // The viewer already shows a packet as it comes in. Without this check the empty texts below
    // would prove nothing.
    ASSERT_FALSE(parts().hex_view()->toPlainText().isEmpty());
    parts().packet_list()->setCurrentRow(-1);
    EXPECT_TRUE(parts().layers_view()->toPlainText().isEmpty());
    EXPECT_TRUE(parts().hex_view()->toPlainText().isEmpty());
    // The table losing its selection leaves the viewer alone.
    parts().display_packet_payload(1);
    parts().table()->clearSelection();
    EXPECT_FALSE(parts().hex_view()->toPlainText().isEmpty());
}

TEST_F(ViewerTest, HexViewShowsEveryByte) {
    // Length, then the number of lines and the bytes in the last one, at 16 bytes a line: 60 is 3
    // full lines and 12 bytes, 1514 is 94 full lines and 10 bytes, and 16 fills one line with no
    // empty line after it.
    const std::pair<qint64, std::pair<int, int>> cases[] = {{60, {4, 12}}, {1514, {95, 10}}, {16, {1, 16}}};
    for (const auto& [length, shape] : cases) {
        SCOPED_TRACE(length);
        // Clearing makes the new packet the first payload, which the comparison at the end of the
        // round reads.
        window->clear_log();
        take_in(tcp_event(7, length));
        const QStringList lines = lines_of(parts().hex_view()->toPlainText());
        ASSERT_EQ(lines.size(), shape.first);
        // The last line is the one that may be short. The slice below is 47 characters wide, room
        // for 16 pairs and the 15 spaces between them; trimming drops the blanks of a short line
        // before the pairs are counted.
        EXPECT_EQ(lines.last().count(u'|'), 2);
        // A line's hex column holds its byte count in pairs.
        EXPECT_EQ(lines.last().mid(10, 47).trimmed().split(u' ').size(), shape.second);
        EXPECT_EQ(parts().hex_view()->toPlainText(), hex_dump(parts().payloads().first()));
    }
    // A packet without bytes gives no text at all, not one empty dump line.
    window->clear_log();
    take_in(tcp_event(7, 0));
    EXPECT_TRUE(parts().hex_view()->toPlainText().isEmpty());
}

TEST_F(ViewerTest, CopyPutsHexOrLayersOnTheClipboard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A marker, so that a copy with no packet picked would show even if it put an empty text
    // there.
    clipboard->setText("before");
    click(parts().btn_copy_hex());
    click(parts().btn_copy_layers());
    EXPECT_EQ(clipboard->text(), "before");
    EXPECT_EQ(status_text(), "Ready");

    add_packets(3);
    // Row 1 and not the newest packet, so the copy has to go by the current row.
    parts().packet_list()->setCurrentRow(1);
    click(parts().btn_copy_hex());
    EXPECT_EQ(clipboard->text(), parts().payloads()[1].raw_hex());
    EXPECT_TRUE(clipboard->text().startsWith("01 02 03"));
    EXPECT_EQ(status_text(), "Hex copied");
    click(parts().btn_copy_layers());
    EXPECT_EQ(clipboard->text(), "TCP packet 1");
    EXPECT_EQ(status_text(), "Layers copied");
    // Lets the message run out, so that the "Hex copied" expected below can only come from the
    // next click.
    ASSERT_TRUE(wait_for([&] { return status_text() == "Ready"; }));

    window->clear_log();
    // An empty frame is still a picked packet: its empty hex replaces the old text and is
    // confirmed as usual.
    take_in(tcp_event(0, 0));
    click(parts().btn_copy_hex());
    EXPECT_EQ(clipboard->text(), "");
    EXPECT_EQ(status_text(), "Hex copied");
}

// Answers the next save dialog with `path`, after checking what it proposes.
void answer_save_dialog(const QString& path, const QString& proposed) {
    // Has to be set up before the click that opens the dialog, because the click doesn't return
    // until the dialog closes. The lambda runs after this function has returned, so it holds
    // copies of both texts.
    on_next_modal([path, proposed](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        EXPECT_EQ(dialog->windowTitle(), "Save Raw Packet");
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Binary (*.bin)"});
        EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith("/" + proposed)) << dialog->selectedFiles().value(0).toStdString();
        // An empty path stands for the operator pressing Cancel.
        if (path.isEmpty()) {
            dialog->reject();
            return true;
        }
        // Otherwise accepting the name of an existing file would bring up a second question that
        // nobody answers.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
        // Typed into the name field, as the operator would: the dialog
        // returns it even when its directory does not exist.
        auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The dialog is closed even on this failure, or the click that opened it would never
        // return.
        if (!name_field) {
            ADD_FAILURE() << "the save dialog has no name field";
            dialog->reject();
            return true;
        }
        name_field->setText(path);
        // QFileDialog makes accept() protected while QDialog's is public. It is virtual, so the
        // call still runs the file dialog's own version.
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
}

// The marker text keeps a file that can't be opened apart from an empty one.
QByteArray file_contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST_F(ViewerTest, SaveRawWritesExactlyTheFramesBytes) {
    QTemporaryDir dir;
    add_packets(12);
    // The proposed name counts from 1 with four digits, so row 11 becomes packet_0012.bin.
    parts().packet_list()->setCurrentRow(11);
    const QString path = dir.filePath("frame.bin");
    answer_save_dialog(path, "packet_0012.bin");
    click(parts().btn_save_raw());
    EXPECT_EQ(file_contents(path), parts().payloads()[11].bytes());
    EXPECT_EQ(file_contents(path).size(), 60);
    EXPECT_EQ(status_text(), "Saved 60 bytes to " + path);

    // Cancelled: no file, no message; the state text shows again once
    // the bar has been cleared.
    window->statusBar()->clearMessage();
    EXPECT_EQ(status_text(), "Ready");
    answer_save_dialog(QString(), "packet_0012.bin");
    click(parts().btn_save_raw());
    EXPECT_EQ(status_text(), "Ready");
    // Only the file from the first save is there, so cancelling left nothing behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"frame.bin"});
}

TEST_F(ViewerTest, SaveRawOfAnEmptyFrameExplainsAndOpensNoDialog) {
    take_in(tcp_event(0, 0));
    // The result is filled in when the box closes, so it is read only after the click has
    // returned.
    auto seen = close_next_message_box();
    click(parts().btn_save_raw());
    EXPECT_EQ(seen->title, "Kestrune");
    EXPECT_EQ(seen->text, "This packet has no raw payload available.");
}

// No packet has come in, so the list has no current row. Unlike the empty frame above, this brings
// up no box.
TEST_F(ViewerTest, SaveRawWithNoCurrentRowDoesNothing) {
    click(parts().btn_save_raw());
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(status_text(), "Ready");
}

// A write that breaks off half-way: the process may write at most a few
// bytes into any file, so the frame cannot be written whole.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit is lowered, because its default action ends the process;
    // once ignored, a write past the limit fails with an error instead. The limit holds for every
    // file the process writes, so an instance should live no longer than the save it is meant to
    // break.
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limited = old_;
        // Only the soft limit is lowered. An unprivileged process may raise that again up to the
        // hard one, which lets the destructor put the old value back.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores in reverse order, so the signal stays ignored for as long as the low limit is in
    // force.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST_F(ViewerTest, FailedSaveReportsAndLeavesTheExistingFileIntact) {
    QTemporaryDir dir;
    // The frame is far larger than the 16 bytes allowed below, so its write can't finish.
    add_packets(1, 1514);
    const QString existing = dir.filePath("keep.bin");
    {
        // The block closes the file, so its 100 bytes are on disk before the saves begin.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100, 'k'));
    }
    struct FailureCase {
        const char* name;
        QString path;
        bool limit_writes;
    };
    const FailureCase cases[] = {
        {"directory missing", dir.filePath("missing/sub/frame.bin"), false},
        {"write breaks off", existing, true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer_save_dialog(c.path, "packet_0001.bin");
        auto seen = close_next_message_box();
        {
            // The limit is made only for the case that needs it and ends with this block, before
            // the results are checked.
            std::optional<FileSizeLimit> limit;
            if (c.limit_writes) limit.emplace(16);
            click(parts().btn_save_raw());
        }
        EXPECT_EQ(seen->title, "Kestrune");
        EXPECT_TRUE(seen->text.startsWith("Failed to save: ")) << seen->text.toStdString();
        // The reason after the prefix depends on the system, so the test asks only that there is
        // one.
        EXPECT_GT(seen->text.size(), QString("Failed to save: ").size());
        EXPECT_EQ(file_contents(existing), QByteArray(100, 'k'));
        // Neither a partly written file nor the missing folder's file may turn up beside the old
        // one.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.bin"});
        EXPECT_EQ(status_text(), "Ready");
    }
}

// No temporary file can be made beside the target: an existing writable
// file is written in place with exactly the frame's bytes; a new name or a
// read-only file fails as before.
TEST_F(ViewerTest, SaveRawInAFolderThatRefusesNewFiles) {
    QTemporaryDir dir;
    add_packets(1);
    const QString folder = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(folder));
    // At 1000 bytes the old contents are longer than the 60-byte frame, so a write in place that
    // didn't shorten the file would leave 940 old bytes at its end.
    for (const char* name : {"frame.bin", "keep.bin"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'k'));
    }
    ASSERT_TRUE(QFile::setPermissions(folder + "/keep.bin", QFileDevice::ReadOwner));
    // Comes after the files are made and keep.bin is set read-only, since the folder takes no new
    // files from here on.
    RefusingFolder refusing(folder);
    if (!refusing.failure().isEmpty()) GTEST_SKIP() << "no folder refusing new files: " << qPrintable(refusing.failure());

    const QString target = folder + "/frame.bin";
    answer_save_dialog(target, "packet_0001.bin");
    // No box is expected. If one comes it is closed, so the test fails on its text instead of
    // hanging.
    auto unexpected = close_next_message_box();
    click(parts().btn_save_raw());
    EXPECT_EQ(unexpected->text, QString());
    // The handler for the box that never came is still waiting and would otherwise catch a box of
    // the saves below.
    cancel_modal_handlers();
    // Compared inside EXPECT_TRUE so that a failure prints the size and not the raw bytes.
    EXPECT_TRUE(file_contents(target) == parts().payloads()[0].bytes())
        << file_contents(target).size() << " bytes";
    EXPECT_EQ(status_text(), "Saved 60 bytes to " + target);

    // The two ways to fail: new.bin would have to be created, and keep.bin exists but can't be
    // opened for writing.
    for (const char* name : {"new.bin", "keep.bin"}) {
        SCOPED_TRACE(name);
        window->statusBar()->clearMessage();
        answer_save_dialog(folder + "/" + name, "packet_0001.bin");
        auto seen = close_next_message_box();
        click(parts().btn_save_raw());
        EXPECT_TRUE(seen->text.startsWith("Failed to save: ")) << seen->text.toStdString();
        EXPECT_EQ(status_text(), "Ready");
    }
    EXPECT_EQ(file_contents(folder + "/keep.bin"), QByteArray(1000, 'k'));
    // Hidden files are listed too, so a temporary file left under a dotted name would be noticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"frame.bin", "keep.bin"}));
}

}  // namespace
}  // namespace kestrune::test
