// File > Export through the real Qt file dialog and message boxes, offscreen:
// which report each file name gets, cancel, the empty check, and failures
// that must leave no partial file and any existing file as it was.
#include "reports/gui/export_command.h"

#include "reports/core/report_export.h"
#include "tests/reports/report_fixtures.h"
#include "tests/support/refusing_folder.h"
#include "tests/support/small_file_system.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <new>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

struct SeenBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    bool modal;
    bool parented;
    QMessageBox::StandardButtons buttons;
};

// Answers the dialogs of one command as an operator would: types the file
// name into the save dialog (or cancels it), picks a filter, confirms a
// replacement, and presses OK on each message box, recording what it saw.
class Operator {
public:
    QString file_name;  // empty: cancel the dialog
    QString name_filter;
    QWidget* parent = nullptr;

    bool dialog_seen = false;
    QString dialog_caption;
    QStringList dialog_filters;
    QString dialog_selected_filter;
    QList<SeenBox> boxes;
    bool pending = false;

    void run(const std::function<void()>& command) {
        QTimer poll;
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&poll, &QTimer::timeout, [&] { step(clock.elapsed() > test::kEventWaitMs); });
        poll.start(10);
        command();
    }

private:
    // Each action is queued: a click may open a nested modal loop (the
    // question before replacing a file), and a timer never fires again while
    // its own slot is still running.
    void later(const std::function<void()>& action) {
        pending = true;
        QTimer::singleShot(0, [this, action] {
            pending = false;  // before: the action may not return for a while
            action();
        });
    }

    void step(bool give_up) {
        if (pending) return;
        // Only the innermost modal window takes input: while the dialog asks
        // whether to replace a file, the dialog itself must be left alone.
        if (QWidget* w = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
                dialog_seen = true;
                dialog_caption = dialog->windowTitle();
                dialog_filters = dialog->nameFilters();
                dialog_selected_filter = dialog->selectedNameFilter();
                if (file_name.isEmpty() || give_up) {
                    later([dialog = QPointer(dialog)] { if (dialog) dialog->reject(); });
                    return;
                }
                if (!name_filter.isEmpty()) dialog->selectNameFilter(name_filter);
                // Typed into the name field: selectFile() goes through the
                // directory model, which may still be loading.
                auto* name_edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name_edit) {
                    ADD_FAILURE() << "the dialog has no file name field";
                    dialog->reject();
                    return;
                }
                name_edit->setText(file_name);
                // Pressed as the operator would: the dialog's own Save button.
                auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
                QAbstractButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
                if (save && save->isEnabled()) {
                    later([save = QPointer(save)] { if (save) save->click(); });
                } else {
                    ADD_FAILURE() << "the dialog offers no enabled Save button";
                    dialog->reject();
                }
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                // The dialog's own question before replacing a file.
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    later([yes = QPointer(yes)] { if (yes) yes->click(); });
                    return;
                }
                boxes.append({box->icon(), box->windowTitle(), box->text(), box->isModal(),
                              box->parentWidget() == parent, box->standardButtons()});
                later([box = QPointer(box)] {
                    if (!box) return;
                    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
                    else box->reject();
                });
                return;
            }
        }
    }
};

enum class Kind { Json, Html, Text };

Kind kind_of(const QByteArray& content) {
    if (content.startsWith("<!DOCTYPE html>")) return Kind::Html;
    if (content.startsWith("{")) {
        EXPECT_TRUE(nlohmann::ordered_json::accept(content.toStdString()));
        return Kind::Json;
    }
    EXPECT_TRUE(content.startsWith("====")) << content.left(40).constData();
    return Kind::Text;
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Runs the command with `op` answering; the snapshot is the example run.
    void export_with(Operator& op, const test::CaptureRun& run) {
        op.parent = &parent;
        op.run([&] { run_export_dialog(&parent, [&] { return run.snapshot(); }); });
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QWidget parent;
    QTemporaryDir dir;
    test::CaptureRun run = test::example_run();
};

void expect_plain_box(const SeenBox& box, QMessageBox::Icon icon) {
    EXPECT_EQ(box.icon, icon);
    EXPECT_EQ(box.title, QStringLiteral("Kestrune"));
    EXPECT_TRUE(box.modal);
    EXPECT_TRUE(box.parented);
    EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

TEST_F(ExportCommand, TheNameEndingChoosesTheReport) {
    struct Case {
        const char* name;
        const char* filter;
        Kind kind;
    };
    const Case cases[] = {
        {"run.json", "", Kind::Json},          {"run.html", "", Kind::Html},
        {"run.JSON", "", Kind::Text},          {"run.htm", "", Kind::Text},
        {"run.Html", "", Kind::Text},          {"run", "", Kind::Text},
        {"run.json.txt", "", Kind::Text},      {"run.txt.json", "", Kind::Json},
        {"chosen.txt", "HTML (*.html)", Kind::Text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Operator op;
        op.file_name = dir.filePath(QString::fromUtf8(c.name));
        op.name_filter = QString::fromUtf8(c.filter);
        export_with(op, run);
        EXPECT_TRUE(op.dialog_seen);
        EXPECT_EQ(op.dialog_caption, QStringLiteral("Export"));
        EXPECT_EQ(op.dialog_filters,
                  (QStringList{QStringLiteral("JSON (*.json)"), QStringLiteral("Text (*.txt)"), QStringLiteral("HTML (*.html)")}));
        EXPECT_EQ(op.dialog_selected_filter, QStringLiteral("JSON (*.json)"));
        ASSERT_EQ(op.boxes.size(), 1);
        expect_plain_box(op.boxes[0], QMessageBox::Information);
        EXPECT_EQ(op.boxes[0].text, QStringLiteral("Exported to ") + op.file_name);

        const QByteArray content = read_file(op.file_name);
        EXPECT_EQ(kind_of(content), c.kind);
        EXPECT_FALSE(content.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    }
    EXPECT_EQ(files().size(), std::size(cases)) << "no temporary file left: " << qPrintable(files().join(u' '));
}

// Root exporting to a name in /tmp where another user planted a link to a
// file of root's: the dialog asks whether to replace the file, and the answer
// is a refusal that says why; the link's target stays as it was.
TEST_F(ExportCommand, ALinkPlantedInASharedFolderIsRefusedWithTheReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath("precious");
    {
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root's own\n");
    }
    Operator op;
    op.file_name = dir.filePath(QStringLiteral("report.json"));
    const QByteArray link = QFile::encodeName(op.file_name);
    ASSERT_EQ(symlink(QFile::encodeName(precious).constData(), link.constData()), 0);
    ASSERT_EQ(lchown(link.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    export_with(op, run);
    ASSERT_EQ(op.boxes.size(), 1);
    expect_plain_box(op.boxes[0], QMessageBox::Critical);
    EXPECT_EQ(op.boxes[0].text.toStdString(),
              QStringLiteral("Export failed: not followed: the symbolic link %1 in %2, a folder anyone may "
                             "write to, is another user's (nobody, uid %3): '%1'")
                  .arg(op.file_name, dir.path())
                  .arg(nobody->pw_uid)
                  .toStdString());
    EXPECT_EQ(read_file(precious), "root's own\n");
    EXPECT_TRUE(QFileInfo(op.file_name).isSymLink());
}

TEST_F(ExportCommand, CancelWritesAndShowsNothing) {
    Operator op;
    export_with(op, run);
    EXPECT_TRUE(op.dialog_seen);
    EXPECT_TRUE(op.boxes.isEmpty());
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(ExportCommand, NoPacketsMeansNoDialog) {
    test::CaptureRun events_only;
    events_only.log_text = QStringLiteral("[10:00:00] Log cleared\n[10:00:01] \u25B6 Monitoring started");
    Operator op;
    op.file_name = dir.filePath(QStringLiteral("never.json"));
    export_with(op, events_only);
    EXPECT_FALSE(op.dialog_seen);
    ASSERT_EQ(op.boxes.size(), 1);
    expect_plain_box(op.boxes[0], QMessageBox::Information);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("No data to export"));

    // The window can answer the check without a snapshot of its log.
    Operator again;
    again.parent = &parent;
    bool snapshot_taken = false;
    again.run([&] {
        run_export_dialog(&parent, [&] { snapshot_taken = true; return run.snapshot(); }, [] { return false; });
    });
    EXPECT_FALSE(snapshot_taken);
    EXPECT_FALSE(again.dialog_seen);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(ExportCommand, AFileThatCannotBeCreatedIsReported) {
    Operator op;
    op.file_name = dir.filePath(QStringLiteral("missing/report.json"));
    export_with(op, run);
    ASSERT_EQ(op.boxes.size(), 1);
    expect_plain_box(op.boxes[0], QMessageBox::Critical);
    EXPECT_TRUE(op.boxes[0].text.startsWith(QStringLiteral("Export failed: "))) << qPrintable(op.boxes[0].text);
    EXPECT_TRUE(op.boxes[0].text.contains(QDir::toNativeSeparators(op.file_name))) << "the message names the file";
    EXPECT_TRUE(files().isEmpty());
}

// A write that the system refuses half-way (here: the file size limit) must
// neither report success nor touch the file being replaced. Small reports
// matter as much as large ones: Qt buffers a small write and would commit
// a file that the disk cut short.
TEST_F(ExportCommand, AWriteFailureLeavesTheExistingFileAsItWas) {
    struct Case {
        const char* name;
        qsizetype log_characters;
        rlim_t limit;
    };
    const Case cases[] = {
        {"old.txt", 200000, 4096}, {"old.json", 200000, 4096}, {"old.html", 200000, 4096},
        {"small.txt", 0, 1024},    {"small.json", 0, 1024},    {"small.html", 0, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        const QByteArray old_content = "the operator's earlier report\n";
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(old_content);
        }
        test::CaptureRun report = run;
        report.log_text += QString(c.log_characters, u'x');

        Operator op;
        op.file_name = path;
        op.parent = &parent;
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        op.run([&] {
            rlimit small{c.limit, saved.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
            run_export_dialog(&parent, [&] { return report.snapshot(); });
            setrlimit(RLIMIT_FSIZE, &saved);
        });
        std::signal(SIGXFSZ, old_handler);

        ASSERT_EQ(op.boxes.size(), 1);
        expect_plain_box(op.boxes[0], QMessageBox::Critical);
        EXPECT_TRUE(op.boxes[0].text.startsWith(QStringLiteral("Export failed: File too large")))
            << qPrintable(op.boxes[0].text);
        EXPECT_EQ(read_file(path), old_content);
        QFile::remove(path);
        EXPECT_TRUE(files().isEmpty()) << "no partial file: " << qPrintable(files().join(u' '));
    }
}

TEST_F(ExportCommand, ReplacingAnExistingFileWritesTheWholeReport) {
    const QString path = dir.filePath(QStringLiteral("again.html"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    Operator op;
    op.file_name = path;
    export_with(op, run);
    ASSERT_EQ(op.boxes.size(), 1);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Exported to ") + path);
    const QByteArray content = read_file(path);
    EXPECT_TRUE(content.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(content.endsWith("</body></html>"));
}

ino_t inode_of(const QString& path) {
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Where no temporary file can be made beside it, an existing file that may
// be written is written in place, whole; everything else there still fails
// and leaves the folder as it was.
TEST_F(ExportCommand, InAFolderThatRefusesNewFilesOnlyAWritableExistingFileIsReplaced) {
    // What each report holds, written where new files are allowed.
    QMap<QString, QByteArray> reference;
    for (const char* name : {"ref.txt", "ref.json", "ref.html"}) {
        Operator op;
        op.file_name = dir.filePath(QString::fromUtf8(name));
        export_with(op, run);
        reference[QFileInfo(op.file_name).suffix()] = read_file(op.file_name);
        ASSERT_FALSE(reference[QFileInfo(op.file_name).suffix()].isEmpty());
    }
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Longer than any report: a file written in place must be cut to its new end.
    const QByteArray old_content(512 * 1024, 'o');
    for (const char* name : {"old.txt", "old.json", "old.html", "keep.html"}) {
        QFile file(folder + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old_content);
    }
    ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("/keep.html"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    test::RefusingFolder refusing(folder);
    if (!refusing.failure().isEmpty()) GTEST_SKIP() << "no folder refusing new files: " << qPrintable(refusing.failure());

    struct Case {
        const char* name;
        bool exported;
    };
    const Case cases[] = {
        {"old.txt", true}, {"old.json", true}, {"old.html", true},
        {"keep.html", false},  // not writable itself
        {"new.json", false},   // would be a new file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + u'/' + QString::fromUtf8(c.name);
        const ino_t inode = inode_of(path);
        Operator op;
        op.file_name = path;
        export_with(op, run);
        ASSERT_EQ(op.boxes.size(), 1);
        if (c.exported) {
            EXPECT_EQ(op.boxes[0].text.toStdString(), ("Exported to " + path).toStdString());
            EXPECT_TRUE(read_file(path) == reference[QFileInfo(path).suffix()]) << "the whole new report, nothing after it";
            EXPECT_EQ(inode_of(path), inode) << "written in place";
        } else {
            expect_plain_box(op.boxes[0], QMessageBox::Critical);
            EXPECT_TRUE(op.boxes[0].text.startsWith(QStringLiteral("Export failed: "))) << qPrintable(op.boxes[0].text);
            EXPECT_TRUE(op.boxes[0].text.contains(QDir::toNativeSeparators(path))) << qPrintable(op.boxes[0].text);
            if (inode) EXPECT_TRUE(read_file(path) == old_content) << "left as it was";
            else EXPECT_FALSE(QFile::exists(path));
        }
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"keep.html", "old.html", "old.json", "old.txt"}));

    // Written in place a write can still break off (here: past the file
    // size limit); it is reported, never taken for success, and the old
    // file is back whole.
    ASSERT_GT(reference["txt"].size(), 1024);
    {
        QFile file(folder + QStringLiteral("/old.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old_content), old_content.size());
    }
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    Operator op;
    op.file_name = folder + QStringLiteral("/old.txt");
    op.parent = &parent;
    op.run([&] {
        rlimit small{1024, saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);
        run_export_dialog(&parent, [&] { return run.snapshot(); });
        setrlimit(RLIMIT_FSIZE, &saved);
    });
    std::signal(SIGXFSZ, old_handler);
    ASSERT_EQ(op.boxes.size(), 1);
    EXPECT_TRUE(op.boxes[0].text.startsWith(QStringLiteral("Export failed: File too large"))) << qPrintable(op.boxes[0].text);
    EXPECT_TRUE(read_file(op.file_name) == old_content) << "the old file is back whole";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"keep.html", "old.html", "old.json", "old.txt"}));
}

// A disk that fills up while a file is written in place (its folder refuses
// new files): the export fails, and the file it was to replace is as it was,
// not cut short. With room again, the same export replaces it whole.
TEST_F(ExportCommand, AFullDiskLeavesAFileWrittenInPlaceAsItWas) {
    test::SmallFileSystem disk(dir.filePath(QStringLiteral("disk")), 64);
    if (!disk.failure().isEmpty()) GTEST_SKIP() << qPrintable(disk.failure());
    const QString folder = disk.file_path(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QByteArray old_content = "the operator's earlier report\n";
    for (const char* name : {"old.txt", "old.json", "old.html"}) {
        QFile file(folder + u'/' + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old_content), old_content.size());
    }
    // Reports far larger than the disk's room.
    test::CaptureRun report = run;
    report.log_text += QString(200000, u'x');
    ASSERT_GT(disk.fill(QStringLiteral("filler")), 0);

    test::RefusingFolder refusing(folder);
    if (!refusing.failure().isEmpty())
        GTEST_SKIP() << "no folder refusing new files: " << qPrintable(refusing.failure());
    const auto export_to = [&](const QString& path) {
        Operator op;
        op.file_name = path;
        op.parent = &parent;
        op.run([&] { run_export_dialog(&parent, [&] { return report.snapshot(); }); });
        return op;
    };
    for (const char* name : {"old.txt", "old.json", "old.html"}) {
        SCOPED_TRACE(name);
        const QString path = folder + u'/' + QString::fromUtf8(name);
        const ino_t inode = inode_of(path);
        const Operator op = export_to(path);
        ASSERT_EQ(op.boxes.size(), 1);
        expect_plain_box(op.boxes[0], QMessageBox::Critical);
        EXPECT_TRUE(op.boxes[0].text.startsWith(QStringLiteral("Export failed: No space left on device")))
            << qPrintable(op.boxes[0].text);
        EXPECT_TRUE(op.boxes[0].text.contains(QDir::toNativeSeparators(path)))
            << qPrintable(op.boxes[0].text);
        EXPECT_TRUE(read_file(path) == old_content)
            << "the old file is as it was: " << read_file(path).size() << " bytes";
        EXPECT_EQ(inode_of(path), inode);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"old.html", "old.json", "old.txt"}));

    // With room again, written in place, whole.
    ASSERT_TRUE(QFile::remove(disk.file_path(QStringLiteral("filler"))));
    report.log_text = run.log_text;
    const QString path = folder + QStringLiteral("/old.json");
    const Operator op = export_to(path);
    ASSERT_EQ(op.boxes.size(), 1);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Exported to ") + path);
    const QByteArray content = read_file(path);
    EXPECT_EQ(kind_of(content), Kind::Json);
    EXPECT_TRUE(content.endsWith("}")) << "whole, nothing after it";
}

// Memory that runs out while a report is made is one failure however the
// file is written: the writer passes it on for the export to name, never as
// "std::bad_alloc", and the file is as it was.
TEST_F(ExportCommand, RunningOutOfMemoryGoesOnToTheExportAlsoWhenWrittenInPlace) {
    const QString folder = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + QStringLiteral("/old.txt");
    const QByteArray old_content = "the operator's earlier report\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(old_content), old_content.size());
    }
    const auto out_of_memory = [](QIODevice& device) {
        write_all(device, "half a report");
        throw std::bad_alloc();
    };
    EXPECT_THROW(write_report_file(path, out_of_memory), std::bad_alloc) << "through a temporary file";
    EXPECT_TRUE(read_file(path) == old_content);

    test::RefusingFolder refusing(folder);
    if (!refusing.failure().isEmpty())
        GTEST_SKIP() << "no folder refusing new files: " << qPrintable(refusing.failure());
    EXPECT_THROW(write_report_file(path, out_of_memory), std::bad_alloc) << "written in place";
    EXPECT_TRUE(read_file(path) == old_content);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"old.txt"});
}

// The export holds at its first step until the window's event loop has gone
// round with the progress dialog on screen: a frozen loop would never let
// it go on. Then the operator either lets it finish or presses Cancel.
TEST_F(ExportCommand, ProgressShowsWhileTheEventLoopGoesOnAndCancelLeavesNoFile) {
    struct Case {
        const char* name;
        bool existing;
        bool cancel;
    };
    const Case cases[] = {
        {"long.json", false, false}, {"long.html", true, false}, {"long.json", false, true},
        {"long.json", true, true},   {"long.html", true, true},  {"long.txt", false, true},
    };
    const test::CaptureRun report = test::long_run();
    const QByteArray old_content = "the operator's earlier report\n";
    constexpr int kTicksWhileHeld = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.name << (c.existing ? " over a file" : "") << (c.cancel ? " cancelled" : ""));
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        if (c.existing) {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(old_content);
        }

        QSemaphore go_on;
        std::atomic<bool> first_step{true};
        std::atomic<bool> held_until_told{false};
        ExportProgressOptions options;
        options.show_after_ms = 0;
        options.on_step = [&](qint64) {
            if (first_step.exchange(false)) held_until_told = go_on.tryAcquire(1, test::kEventWaitMs);
        };

        int ticks_with_dialog = 0;
        QString label, title, cancel_text;
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            auto* dialog = parent.findChild<QProgressDialog*>();
            if (!dialog || !dialog->isVisible() || ticks_with_dialog >= kTicksWhileHeld) return;
            label = dialog->labelText();
            title = dialog->windowTitle();
            auto* cancel = dialog->findChild<QPushButton*>();
            cancel_text = cancel ? cancel->text() : QString();
            if (++ticks_with_dialog < kTicksWhileHeld) return;
            if (c.cancel && cancel) cancel->click();
            go_on.release();
        });
        ticks.start(5);

        Operator op;
        op.file_name = path;
        op.parent = &parent;
        op.run([&] {
            run_export_dialog(
                &parent, [&] { return report.snapshot(); }, {}, options);
        });
        ticks.stop();

        EXPECT_TRUE(held_until_told) << "the event loop stopped while the export ran";
        EXPECT_EQ(ticks_with_dialog, kTicksWhileHeld);
        EXPECT_EQ(label, QStringLiteral("Exporting report…"));
        EXPECT_EQ(title, QStringLiteral("Kestrune"));
        EXPECT_EQ(cancel_text, QStringLiteral("Cancel"));
        EXPECT_EQ(files(), c.existing || !c.cancel ? QStringList{QString::fromUtf8(c.name)} : QStringList{})
            << "no temporary or partial file";
        if (c.cancel) {
            EXPECT_TRUE(op.boxes.isEmpty()) << "a cancelled export says nothing";
            if (c.existing) {
                EXPECT_EQ(read_file(path), old_content);
            }
        } else {
            ASSERT_EQ(op.boxes.size(), 1);
            expect_plain_box(op.boxes[0], QMessageBox::Information);
            EXPECT_EQ(op.boxes[0].text, QStringLiteral("Exported to ") + path);
            EXPECT_TRUE(read_file(path) == test::builders_output(path, report.snapshot()));
        }
        QFile::remove(path);
    }
}

// An export that ends before the dialog's time shows no dialog at all; the
// time is longer than any machine takes for the example run.
TEST_F(ExportCommand, AShortExportShowsNoProgress) {
    bool dialog_seen = false;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (auto* dialog = parent.findChild<QProgressDialog*>(); dialog && dialog->isVisible())
            dialog_seen = true;
    });
    ticks.start(1);
    Operator op;
    op.file_name = dir.filePath(QStringLiteral("short.json"));
    op.parent = &parent;
    ExportProgressOptions options;
    options.show_after_ms = test::kEventWaitMs;
    op.run([&] {
        run_export_dialog(
            &parent, [&] { return run.snapshot(); }, {}, options);
    });
    EXPECT_FALSE(dialog_seen);
    ASSERT_EQ(op.boxes.size(), 1);
    EXPECT_EQ(op.boxes[0].text, QStringLiteral("Exported to ") + op.file_name);
}

}  // namespace
}  // namespace kestrune
