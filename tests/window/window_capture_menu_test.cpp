// The Capture menu: its place, its interface entries, the filter checked
// by libpcap as it is typed, and what a START hands the capture helper:
// the menu's choices, remembered across a restart, unless the command line
// set its own. The helper here is a script that writes down its arguments.
#include "app/gui/startup_options.h"
#include "capture/capture_filter_check.h"
#include "capture/capture_helper_path.h"
#include "capture/capture_source.h"
#include "capture/remote_capture_command.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>

// Drives a real window while shell scripts play the programs that START launches, and judges each
// run by the argument files those scripts leave behind. CaptureMenuTest puts a script in the
// capture helper's place, and start_and_read_arguments makes one START and STOP round trip and
// returns the words it got. RemoteChoiceTest adds an ssh script found through PATH, where each
// session leaves a file of its own. The helper path, PATH and the source factory outlive a single
// test, so the fixtures put them back. PrintTo stands in the global namespace beside QString,
// where GoogleTest finds it by argument-dependent lookup.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrune::test {
namespace {

// A filter check ends within its bounds of processor time; this much
// waiting also covers a loaded machine.
constexpr int kCheckBoundMs = 120000;

class CaptureMenuTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // START goes to the script, through the real capture source.
        set_capture_source_factory({});
        args_path = dir.filePath("args");
        const QString script = dir.filePath("helper");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // As the real helper ends a run: active, an empty capture stream, and
        // its counts once STOP has closed its input.
        const QByteArray args = args_path.toLocal8Bit();
        file.write("#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done > '" + args + ".part'\nmv '" + args +
                   ".part' '" + args +
                   "'\nprintf 'active fake0\\n' >&2\n"
                   "printf '\\324\\303\\262\\241\\002\\000\\004\\000\\000\\000\\000\\000"
                   "\\000\\000\\000\\000\\000\\000\\004\\000\\001\\000\\000\\000'\n"
                   "cat >/dev/null\nprintf 'dropped 0\\ndone\\n' >&2\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        set_capture_helper_path(script);
    }
    void TearDown() override {
        if (window && parts().sniffer() && parts().sniffer()->isRunning()) window->stop_monitoring();
        WindowTest::TearDown();
        set_capture_helper_path(QStringLiteral(KESTRUNE_CAPTURE_HELPER_PATH));
    }
    // START, the helper's arguments, STOP.
    QStringList start_and_read_arguments() {
        QFile::remove(args_path);
        window->start_monitoring();
        EXPECT_TRUE(wait_for([&] { return QFileInfo::exists(args_path); }));
        window->stop_monitoring();
        return read_arguments();
    }
    QStringList read_arguments() {
        QFile file(args_path);
        if (!file.open(QIODevice::ReadOnly)) return {"(no helper started)"};
        QStringList words = QString::fromLocal8Bit(file.readAll()).split('\n');
        words.removeLast();
        return words;
    }
    QAction* interface_entry(const QString& name) {
        for (QAction* action : parts().capture_menu()->actions())
            if (action->data().toString() == name) return action;
        return nullptr;
    }
    // Types it and waits for the check's answer on it.
    void type_filter(const QString& text) {
        parts().capture_choices().open_capture_filter_dialog();
        parts().capture_filter_dialog().edit->clear();
        QTest::keyClicks(parts().capture_filter_dialog().edit, text);
        EXPECT_TRUE(
            wait_for([&] { return !parts().capture_filter_dialog().dialog->checking(); }, kCheckBoundMs));
    }
    QPushButton* ok_button() { return parts().capture_filter_dialog().buttons->button(QDialogButtonBox::Ok); }

    QTemporaryDir dir;
    QString args_path;
};

TEST_F(CaptureMenuTest, SitsBetweenFileAndEditWithItsOwnEntriesAndNoShortcut) {
    QStringList menus;
    for (QAction* top : window->menuBar()->actions()) menus << top->text();
    EXPECT_EQ(menus, (QStringList{"File", "Capture", "Edit", "View", "Go", "Analyze", "Statistics", "Help"}));
    for (QAction* action : parts().capture_menu()->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
    EXPECT_TRUE(parts().capture_menu()->actions().contains(parts().capture_filter_action()));

    // The interfaces libpcap lists, as the menu opens: loopback is always there.
    emit parts().capture_menu()->aboutToShow();
    ASSERT_NE(interface_entry("lo"), nullptr);
    EXPECT_TRUE(interface_entry("lo")->isCheckable());
}

TEST_F(CaptureMenuTest, InterfaceEntriesNameTheDefaultAndTickTheChoice) {
    const std::vector<CaptureInterface> interfaces = {{"lo", "Loopback", 0, {}}, {"eth9", "", 0, {}}};
    parts().capture_choices().fill_interface_entries(interfaces, QStringLiteral("eth9"));
    ASSERT_NE(interface_entry("lo"), nullptr);
    EXPECT_EQ(interface_entry("lo")->text(), "lo — Loopback");
    EXPECT_EQ(interface_entry("eth9")->text(), "eth9 (default)");
    EXPECT_FALSE(interface_entry("lo")->isChecked());
    EXPECT_TRUE(interface_entry("eth9")->isChecked());

    interface_entry("lo")->trigger();
    EXPECT_TRUE(interface_entry("lo")->isChecked());
    EXPECT_FALSE(interface_entry("eth9")->isChecked());
    EXPECT_EQ(QSettings("Tollimer", "Kestrune").value("capture_interface").toString(), "lo");
    EXPECT_EQ(event_messages().last(), "Capture interface chosen: lo (from the next START)");

    // Listed again (the menu opened again, lo gone): the default is ticked.
    parts().capture_choices().fill_interface_entries({{"eth9", "", 0, {}}}, QStringLiteral("eth9"));
    EXPECT_EQ(interface_entry("lo"), nullptr);
    EXPECT_TRUE(interface_entry("eth9")->isChecked());
    parts().capture_choices().fill_interface_entries({}, std::nullopt, "no libpcap");
    EXPECT_EQ(parts().capture_menu()->actions().at(1)->text(), "No interfaces: no libpcap");
}

TEST_F(CaptureMenuTest, ChoicesGoToTheNextStartAndOutliveARestart) {
    EXPECT_EQ(start_and_read_arguments(), QStringList{});

    emit parts().capture_menu()->aboutToShow();
    ASSERT_NE(interface_entry("lo"), nullptr);
    interface_entry("lo")->trigger();
    type_filter("tcp port 80");
    EXPECT_TRUE(parts().capture_filter_dialog().problem_label->text().isEmpty());
    ASSERT_TRUE(ok_button()->isEnabled());
    click(ok_button());
    const QStringList expected = {"--interface", "lo", "--filter", "tcp port 80"};
    EXPECT_EQ(start_and_read_arguments(), expected);
    EXPECT_TRUE(event_messages().contains("Capture filter: tcp port 80"));

    restart_window();
    EXPECT_EQ(start_and_read_arguments(), expected);
    parts().capture_choices().open_capture_filter_dialog();
    EXPECT_EQ(parts().capture_filter_dialog().edit->text(), "tcp port 80");
    parts().capture_filter_dialog().dialog->reject();

    // An empty filter is none.
    type_filter("");
    click(ok_button());
    EXPECT_EQ(start_and_read_arguments(), (QStringList{"--interface", "lo"}));
}

TEST_F(CaptureMenuTest, AFilterLibpcapRefusesShowsItsMessageAndIsNotApplied) {
    type_filter("tcp port 80");
    click(ok_button());
    type_filter("tcp port eighty");
    const auto problem = capture_filter_problem("tcp port eighty");
    ASSERT_TRUE(problem);
    EXPECT_EQ(parts().capture_filter_dialog().problem_label->text(), *problem);
    EXPECT_FALSE(ok_button()->isEnabled());
    // Enter does not take it either.
    QTest::keyClick(parts().capture_filter_dialog().edit, Qt::Key_Return);
    EXPECT_FALSE(parts().capture_choices().choose_capture_filter("tcp port eighty"));
    EXPECT_EQ(parts().capture_filter_choice(), "tcp port 80");
    EXPECT_EQ(QSettings("Tollimer", "Kestrune").value("capture_filter").toString(), "tcp port 80");
    // Corrected, it is taken again.
    type_filter("udp");
    EXPECT_TRUE(parts().capture_filter_dialog().problem_label->text().isEmpty());
    EXPECT_TRUE(ok_button()->isEnabled());
}

// Paint events that reach the object it watches.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The filter checks (kestrune-filter-check) this process runs now.
int filter_checks_running() {
    int running = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children("/proc/self/task/" + task + "/children");
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            QFile comm("/proc/" + pid.trimmed() + "/comm");
            if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("kestrune-filter"))
                ++running;
        }
    }
    return running;
}

const QString kTooCostly = QStringLiteral("too costly to compile: more than 5 s of processor time");

// The mended fault: each keystroke compiled on the GUI thread, and an
// expression of some kilobytes held it for a minute. The check runs in a
// process of its own now, within bounds, and the next keystroke ends it.
TEST_F(CaptureMenuTest, ACostlyFilterIsCheckedOffTheGuiThreadAndTheNextKeystrokeEndsItsCheck) {
    parts().capture_choices().open_capture_filter_dialog();
    const auto dialog = parts().capture_filter_dialog();
    PaintCount count;
    dialog.dialog->installEventFilter(&count);
    dialog.edit->setText(test::costly_capture_filter(8000));
    // It paints while libpcap's compiler runs.
    dialog.dialog->update();
    ASSERT_TRUE(wait_for([&] { return count.paints > 0; }));
    EXPECT_TRUE(dialog.dialog->checking());
    EXPECT_FALSE(ok_button()->isEnabled());
    EXPECT_TRUE(wait_for([] { return filter_checks_running() == 1; }));

    dialog.edit->selectAll();
    QTest::keyClicks(dialog.edit, "udp");
    ASSERT_TRUE(wait_for([&] { return !dialog.dialog->checking(); }, kCheckBoundMs));
    EXPECT_EQ(filter_checks_running(), 0);
    EXPECT_TRUE(dialog.problem_label->text().isEmpty()) << dialog.problem_label->text().toStdString();
    EXPECT_TRUE(ok_button()->isEnabled());

    // Left to run, its check meets the bound and says so, in words of its own.
    dialog.edit->setText(test::costly_capture_filter(8000));
    ASSERT_TRUE(wait_for([&] { return !dialog.dialog->checking(); }, kCheckBoundMs));
    EXPECT_EQ(dialog.problem_label->text(), kTooCostly);
    EXPECT_FALSE(ok_button()->isEnabled());
}

// The mended fault: START compiled a stored filter on the GUI thread. It
// is checked off it now, the run beginning with the answer; STOP before
// the answer ends the check.
TEST_F(CaptureMenuTest, AStoredCostlyFilterNeitherHoldsStartNorIsApplied) {
    window.reset();
    clear_settings();
    // One no other test checks: its answer is not remembered yet.
    const QString stored = "udp or " + test::costly_capture_filter(8000);
    write_settings_file("[General]\ncapture_filter=" + stored.toLatin1() + "\n");
    restart_window();
    QFile::remove(args_path);
    PaintCount count;
    window->installEventFilter(&count);
    window->start_monitoring();
    window->update();
    ASSERT_TRUE(wait_for([&] { return count.paints > 0; }));
    EXPECT_FALSE(QFileInfo::exists(args_path)) << "the run began before its filter was checked";
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    EXPECT_EQ(event_messages().last(), "▶ Monitoring started");
    ASSERT_TRUE(wait_for([&] { return QFileInfo::exists(args_path); }, kCheckBoundMs));
    window->stop_monitoring();
    EXPECT_EQ(read_arguments(), QStringList{});
    EXPECT_TRUE(event_messages().contains("⚠ Stored capture filter ignored: " + kTooCostly))
        << event_messages().join('\n').toStdString();

    // Another one, not yet checked: STOP while it is ends the check, and no run begins.
    parts().capture_filter_choice() = "tcp or " + test::costly_capture_filter(8000);
    window->start_monitoring();
    EXPECT_TRUE(wait_for([] { return filter_checks_running() == 1; }));
    window->stop_monitoring();
    EXPECT_EQ(filter_checks_running(), 0);
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
    EXPECT_EQ(event_messages().last(), "⬛ Monitoring stopped");
}

TEST_F(CaptureMenuTest, StoredValuesThatAreNoChoiceOrNoLongerHoldAreLeftOut) {
    struct Case {
        const char* name;
        // Raw text of the settings file, so that QSettings' own reading is part of the test: an
        // unquoted comma, for instance, yields a list and not a string. The case with a NUL byte
        // gives its length, since a plain C string would end there: 10 bytes for the section line,
        // 15 for "capture_filter=" and 5 for the rest make 30.
        QByteArray file;
        QStringList arguments;
        QString warning;  // the log's line, when there is one
    } cases[] = {
        {"interface gone",
         "[General]\ncapture_interface=gone0\n",
         {},
         "⚠ Capture interface gone0 is not there: capturing on the default interface"},
        {"filter no longer compiles",
         "[General]\ncapture_filter=tcp port eighty\n",
         {},
         "⚠ Stored capture filter ignored: " + capture_filter_problem("tcp port eighty").value_or("?")},
        {"a list", "[General]\ncapture_interface=lo, eth0\ncapture_filter=tcp, udp\n", {}, {}},
        {"control characters",
         "[General]\ncapture_interface=\"lo\\x1b[2J\"\ncapture_filter=\"tcp\\0udp\"\n",
         {},
         {}},
        {"undecodable variant",
         "[General]\ncapture_interface=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x3zz)\n",
         {},
         {}},
        {"too long", "[General]\ncapture_filter=" + QByteArray(9000, 'x') + "\n", {}, {}},
        {"binary noise", QByteArray("[General]\ncapture_filter=\xff\xfe\x00\x01\n", 30), {}, {}},
        {"good ones",
         "[General]\ncapture_interface=lo\ncapture_filter=udp\n",
         {"--interface", "lo", "--filter", "udp"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old window goes before the file is replaced, so it cannot write its own values into
        // the new one. The next window then starts from exactly these bytes.
        window.reset();
        clear_settings();
        write_settings_file(c.file);
        restart_window();
        EXPECT_EQ(start_and_read_arguments(), c.arguments);
        const QStringList messages = event_messages();
        // A stored escape character must not reach the log, not even inside a warning about the
        // value.
        for (const QString& message : messages) EXPECT_FALSE(message.contains(QChar(0x1b)));
        // A case without a warning must stay silent: any "⚠" in the log fails it, so values of the
        // wrong shape have to be dropped without a line.
        if (!c.warning.isEmpty())
            EXPECT_TRUE(messages.contains(c.warning)) << messages.join('\n').toStdString();
        else
            EXPECT_FALSE(messages.join('\n').contains("⚠")) << messages.join('\n').toStdString();
    }
}

TEST_F(CaptureMenuTest, TheCommandLineWinsOptionByOption) {
    struct Case {
        const char* name;
        std::optional<QString> interface_name, filter;
        QStringList arguments;
    } cases[] = {
        {"both", "cmdline0", "udp", {"--interface", "cmdline0", "--filter", "udp"}},
        {"only --filter", std::nullopt, "udp", {"--interface", "lo", "--filter", "udp"}},
        {"only --interface", "cmdline0", std::nullopt, {"--interface", "cmdline0", "--filter", "tcp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_window();
        parts().capture_choices().choose_capture_interface("lo");
        ASSERT_TRUE(parts().capture_choices().choose_capture_filter("tcp"));
        StartupOptions options;
        options.interface_name = c.interface_name;
        options.capture_filter = c.filter;
        apply_startup_options(*window, options);
        EXPECT_EQ(start_and_read_arguments(), c.arguments);
        // The menu's choices stay stored for the runs without the options.
        EXPECT_EQ(parts().capture_interface_choice(), "lo");
        set_capture_source_factory({});
    }
}

// The remote hosts' entries: the hosts as the menu shows them, ticked or
// not, and whether they may be changed.
struct HostEntry {
    QString text;
    bool ticked;
    bool enabled;
    friend bool operator==(const HostEntry&, const HostEntry&) = default;
    // Names just what departs from an unticked entry that can be changed: such an entry prints as
    // "web2", a fixed and ticked one as "sensor ticked disabled".
    friend void PrintTo(const HostEntry& e, std::ostream* out) {
        *out << e.text.toStdString() << (e.ticked ? " ticked" : "") << (e.enabled ? "" : " disabled");
    }
};

// Adds the remote hosts' part: an ssh in PATH that writes down its
// arguments, one file per session, and then sends an empty capture until
// STOP closes its input, as the real one does with the remote tcpdump's.
class RemoteChoiceTest : public CaptureMenuTest {
protected:
    void SetUp() override {
        CaptureMenuTest::SetUp();
        QDir().mkpath(dir.filePath("bin"));
        QFile ssh(dir.filePath("bin/ssh"));
        ASSERT_TRUE(ssh.open(QIODevice::WriteOnly));
        const QByteArray sessions = dir.filePath("ssh.").toLocal8Bit();
        ssh.write("#!/bin/sh\nf='" + sessions +
                  "'$$\nfor a; do printf '%s\\n' \"$a\"; done > \"$f.part\"\n"
                  "mv \"$f.part\" \"$f\"\n"
                  "printf '\\324\\303\\262\\241\\002\\000\\004\\000\\000\\000\\000\\000"
                  "\\000\\000\\000\\000\\000\\000\\004\\000\\001\\000\\000\\000'\n"
                  "cat >/dev/null\n");
        ssh.close();
        ssh.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        saved_path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.filePath("bin")) + ":" + saved_path);
    }
    void TearDown() override {
        CaptureMenuTest::TearDown();
        set_capture_source_factory({});
        qputenv("PATH", saved_path);
    }
    QStringList session_files() const { return QDir(dir.path()).entryList({"ssh.*"}, QDir::Files); }
    // START with `sessions` ssh sessions expected, then STOP: what each ssh
    // was given, as (destination, interface, filter) with ssh's "-l USER"
    // before the destination, sorted. The interface and filter are the
    // remote command's last two words, quoted for the far side's shell.
    QStringList start_and_read_sessions(int sessions) {
        for (const QString& name : session_files()) QFile::remove(dir.filePath(name));
        window->start_monitoring();
        EXPECT_TRUE(wait_for([&] { return session_files().size() == sessions; }));
        QTest::qWait(50);  // no more than those
        window->stop_monitoring();
        EXPECT_TRUE(wait_for([&] { return parts().sniffer()->isFinished(); }));
        QStringList seen;
        for (const QString& name : session_files()) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            QStringList words = QString::fromLocal8Bit(file.readAll()).split('\n');
            words.removeLast();
            const qsizetype end = words.indexOf("--");
            const qsizetype user = words.indexOf("-l");
            QString session = user >= 0 && user < end ? "-l " + words.value(user + 1) + " " : QString();
            session += words.value(end + 1) + " " + words.value(words.size() - 2) + " " + words.last();
            seen << session;
            file.remove();
        }
        seen.sort();
        return seen;
    }
    // The interface entries are the only other checkable ones, in a group of their own.
    QList<HostEntry> host_entries() {
        QList<HostEntry> entries;
        for (QAction* a : parts().capture_menu()->actions())
            if (a->isCheckable() && !a->actionGroup())
                entries << HostEntry{a->text(), a->isChecked(), a->isEnabled()};
        return entries;
    }
    QStringList remove_entries() {
        QStringList texts;
        for (QAction* a : parts().remove_remote_host_menu()->actions()) texts << a->text();
        return texts;
    }
    void type_host(const QString& text) {
        parts().capture_choices().open_remote_host_dialog();
        QTest::keyClicks(parts().remote_host_dialog().edit, text);
    }
    QPushButton* host_ok() { return parts().remote_host_dialog().buttons->button(QDialogButtonBox::Ok); }
    void write_settings(const QByteArray& contents) {
        window.reset();
        clear_settings();
        write_settings_file(contents);
        restart_window();
    }

    QByteArray saved_path;
};

// An interface or filter that was not given still takes its place in the remote command as a
// quoted empty word. That is what lets the last two words be read by position.
const QString kQuotedNone = shell_quoted(QString());

TEST_F(RemoteChoiceTest, TheAddDialogChecksTheLineAsItIsTyped) {
    struct Case {
        QString typed;
        QString problem;  // beside the line; empty: OK takes it
        bool ok;
    } cases[] = {
        {"ops@web1.example:eth0", "", true},
        {"[2001:db8::2]:eth0", "", true},
        {"  sensor  ", "", true},
        {"", "", false},
        {"-oProxyCommand=touch", "the host may not begin with \"-\"", false},
        {"ops@-oProxyCommand=x", "the host may not begin with \"-\"", false},
        {"-l@server", "the user may not begin with \"-\"", false},
        {"web1:-i", "the interface may not begin with \"-\"", false},
        {"web1;reboot", "the host may hold only letters, digits, \".\", \"_\" and \"-\"", false},
        {"web1:", "the interface is empty", false},
        {"[2001:db8::2", "the host's \"[\" has no \"]\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type_host(c.typed);
        EXPECT_EQ(parts().remote_host_dialog().problem_label->text(), c.problem);
        EXPECT_EQ(host_ok()->isEnabled(), c.ok);
        // Enter takes only what OK takes.
        QTest::keyClick(parts().remote_host_dialog().edit, Qt::Key_Return);
        if (!c.ok) parts().remote_host_dialog().dialog->reject();
    }
    // The three good ones, ticked, in their order, each logged.
    EXPECT_EQ(host_entries(), (QList<HostEntry>{{"ops@web1.example:eth0", true, true},
                                                {"[2001:db8::2]:eth0", true, true},
                                                {"sensor", true, true}}));
    EXPECT_TRUE(event_messages().contains("Remote host added: [2001:db8::2]:eth0 (from the next START)"));
    EXPECT_FALSE(parts().capture_choices().add_remote_host("-oProxyCommand=touch"));
    EXPECT_EQ(parts().remote_host_choices().size(), 3u);
}

TEST_F(RemoteChoiceTest, TickedHostsAreWhatTheNextStartCapturesOnAndTheyOutliveARestart) {
    EXPECT_EQ(remove_entries(), QStringList{});
    EXPECT_FALSE(parts().remove_remote_host_menu()->menuAction()->isEnabled());
    ASSERT_TRUE(parts().capture_choices().add_remote_host("ops@web1:eth0"));
    ASSERT_TRUE(parts().capture_choices().add_remote_host("web2"));
    ASSERT_TRUE(parts().capture_choices().choose_capture_filter("udp port 53"));
    EXPECT_EQ(start_and_read_sessions(2),
              (QStringList{"-l ops web1 " + shell_quoted("eth0") + " " + shell_quoted("udp port 53"),
                           "web2 " + kQuotedNone + " " + shell_quoted("udp port 53")}));
    EXPECT_TRUE(event_messages().contains("Capture filter: udp port 53"));

    // Unticked from its own entry: the next START leaves it out.
    for (QAction* a : parts().capture_menu()->actions())
        if (a->text() == "web2" && a->isCheckable()) a->trigger();
    EXPECT_EQ(event_messages().last(), "Remote host no longer chosen: web2 (from the next START)");
    EXPECT_EQ(start_and_read_sessions(1),
              QStringList{"-l ops web1 " + shell_quoted("eth0") + " " + shell_quoted("udp port 53")});

    restart_window();
    EXPECT_EQ(host_entries(), (QList<HostEntry>{{"ops@web1:eth0", true, true}, {"web2", false, true}}));
    EXPECT_EQ(remove_entries(), (QStringList{"ops@web1:eth0", "web2"}));
    // Removed from the submenu (its entry goes once the trigger is over).
    parts().remove_remote_host_menu()->actions().first()->trigger();
    EXPECT_TRUE(wait_for([&] { return host_entries().size() == 1; }));
    EXPECT_EQ(event_messages().last(), "Remote host removed: ops@web1:eth0 (from the next START)");
    // Listed again, an unticked host is ticked again, not listed twice.
    ASSERT_TRUE(parts().capture_choices().add_remote_host("web2"));
    EXPECT_EQ(host_entries(), (QList<HostEntry>{{"web2", true, true}}));

    // None ticked: this host's capture again, with the menu's interface.
    parts().capture_choices().choose_remote_host("web2", false);
    parts().capture_choices().choose_capture_interface("lo");
    EXPECT_EQ(start_and_read_arguments(), (QStringList{"--interface", "lo", "--filter", "udp port 53"}));
    EXPECT_EQ(session_files(), QStringList{});
}

TEST_F(RemoteChoiceTest, StoredHostsThatAreNoTargetAreLeftOut) {
    const QByteArray good = "1\\host=ops@web1:eth0\n1\\ticked=true\n";
    struct Case {
        const char* name;
        QByteArray entries;  // of [capture_remote_hosts]
        std::vector<RemoteHostChoice> choices;
    } cases[] = {
        {"an ssh option as the host", "size=1\n1\\host=-oProxyCommand=touch\n", {}},
        {"an ssh option after the user", "size=1\n1\\host=ops@-oProxyCommand=x\n", {}},
        {"an option as the interface", "size=1\n1\\host=web1:-w\n", {}},
        {"the shell's words", "size=1\n1\\host=\"web1;reboot\"\n", {}},
        {"a line break", "size=1\n1\\host=\"web1\\nweb2\"\n", {}},
        {"a list", "size=1\n1\\host=web1, web2\n", {}},
        {"a number as a variant", "size=1\n1\\host=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n", {}},
        {"too long", "size=1\n1\\host=" + QByteArray(900, 'a') + "\n", {}},
        {"a count past the bound", "size=2000000000\n" + good, {{{"ops", "web1", "eth0"}, true}}},
        {"a negative count", "size=-5\n" + good, {}},
        {"twice the same host",
         "size=3\n" + good + "2\\host=web2\n2\\ticked=false\n3\\host=ops@web1:eth0\n",
         {{{"ops", "web1", "eth0"}, true}, {{std::nullopt, "web2", std::nullopt}, false}}},
        {"noise among good ones",
         "size=3\n1\\host=\xff\xfe" + QByteArray(1, '\0') + "\x01\n2\\host=web3\n",
         {{{std::nullopt, "web3", std::nullopt}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_settings("[capture_remote_hosts]\n" + c.entries);
        EXPECT_EQ(parts().remote_host_choices(), c.choices);
        EXPECT_EQ(int(host_entries().size()), int(c.choices.size()));
        // None left: START captures on this host.
        if (c.choices.empty()) {
            EXPECT_EQ(start_and_read_arguments(), QStringList{});
        }
    }
}

TEST_F(RemoteChoiceTest, TheCommandLineWinsOverTheMenusHosts) {
    const auto remote = [](const char* user, const char* host) {
        return RemoteTarget{user ? std::optional<QString>(user) : std::nullopt, host, std::nullopt};
    };
    // --remote: its hosts, shown ticked and fixed; the menu's wait. The
    // menu's filter fills in where --filter is not given.
    parts().capture_choices().add_remote_host("menuhost");
    ASSERT_TRUE(parts().capture_choices().choose_capture_filter("tcp"));
    parts().capture_choices().choose_capture_interface("lo");
    StartupOptions options;
    options.remotes = {remote("alice", "203.0.113.5"), remote(nullptr, "sensor")};
    apply_startup_options(*window, options);
    EXPECT_EQ(host_entries(),
              (QList<HostEntry>{{"alice@203.0.113.5", true, false}, {"sensor", true, false}}));
    EXPECT_FALSE(parts().add_remote_host_action()->isEnabled());
    EXPECT_FALSE(parts().remove_remote_host_menu()->menuAction()->isEnabled());
    EXPECT_EQ(start_and_read_sessions(2),
              (QStringList{"-l alice 203.0.113.5 " + kQuotedNone + " " + shell_quoted("tcp"),
                           "sensor " + kQuotedNone + " " + shell_quoted("tcp")}));
    EXPECT_FALSE(QFileInfo::exists(args_path));  // no capture on this host
    options.capture_filter = "udp";
    apply_startup_options(*window, options);
    EXPECT_EQ(start_and_read_sessions(2),
              (QStringList{"-l alice 203.0.113.5 " + kQuotedNone + " " + shell_quoted("udp"),
                           "sensor " + kQuotedNone + " " + shell_quoted("udp")}));
    set_capture_source_factory({});

    // --interface and --write are for capture on this host: they win, and
    // each START says why the menu's hosts are left out.
    struct Case {
        const char* name;
        std::optional<QString> interface_name, write;
        QStringList arguments;
        QString warning;
    } cases[] = {
        {"--interface",
         "cmdline0",
         std::nullopt,
         {"--interface", "cmdline0", "--filter", "tcp"},
         "⚠ The Capture menu's remote hosts are left out: --interface is for capture on this host"},
        {"--write",
         std::nullopt,
         dir.filePath("run.pcap"),
         {"--interface", "lo", "--filter", "tcp"},
         "⚠ The Capture menu's remote hosts are left out: --write does not take frames from remote hosts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart_window();
        ASSERT_EQ(host_entries(), (QList<HostEntry>{{"menuhost", true, true}}));
        StartupOptions local;
        local.interface_name = c.interface_name;
        local.write_path = c.write;
        apply_startup_options(*window, local);
        EXPECT_EQ(start_and_read_arguments(), c.arguments);
        EXPECT_EQ(session_files(), QStringList{});
        EXPECT_TRUE(event_messages().contains(c.warning)) << event_messages().join('\n').toStdString();
        set_capture_source_factory({});
    }
}


// The rows of `image` inside `rect` where a pixel differs from the rect's
// most common colour, its background, in the rect's left third: a title's
// letters mark several rows there, a separator's line one or two, a blank
// strip none.
int inked_rows(const QImage& image, const QRect& rect) {
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first;
    int rows = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        bool inked = false;
        for (int x = rect.left(); x < rect.left() + rect.width() / 3; ++x)
            inked = inked || image.pixel(x, y) != background;
        rows += inked;
    }
    return rows;
}

TEST_F(CaptureMenuTest, TheSectionTitlesAreDrawnInBothThemes) {
    parts().capture_choices().fill_interface_entries({{"lo", "Loopback", 0, {}}}, QStringLiteral("lo"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(parts().dark_mode() ? "dark" : "light");
        parts().capture_menu()->popup(window->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parts().capture_menu()));
        const QImage image = parts().capture_menu()->grab().toImage();
        for (const char* title : {"Interface", "Remote Hosts"}) {
            QAction* entry = nullptr;
            for (QAction* a : parts().capture_menu()->actions())
                if (a->text() == QLatin1String(title)) entry = a;
            ASSERT_TRUE(entry) << title;
            EXPECT_FALSE(entry->isEnabled()) << title << " is no choice";
            EXPECT_GE(inked_rows(image, parts().capture_menu()->actionGeometry(entry)), 5) << title;
        }
        parts().capture_menu()->hide();
        window->toggle_dark_mode();
    }
}

// START captures on ticked remote hosts instead of on this host: no
// interface is ticked then, and the one START would take is ticked again
// once no host is.
TEST_F(RemoteChoiceTest, NoInterfaceIsTickedWhileARemoteHostIs) {
    const auto ticked_interfaces = [&] {
        QStringList names;
        for (QAction* a : parts().capture_menu()->actions())
            if (a->actionGroup() && a->isChecked()) names << a->data().toString();
        return names;
    };
    parts().capture_choices().fill_interface_entries({{"lo", "", 0, {}}, {"eth9", "", 0, {}}},
                                                     QStringLiteral("eth9"));
    EXPECT_EQ(ticked_interfaces(), QStringList{"eth9"});
    parts().capture_choices().add_remote_host("sensor");
    EXPECT_EQ(ticked_interfaces(), QStringList{});
    // Listed again as the menu opens, and an interface chosen meanwhile: still none.
    parts().capture_choices().fill_interface_entries({{"lo", "", 0, {}}, {"eth9", "", 0, {}}},
                                                     QStringLiteral("eth9"));
    EXPECT_EQ(ticked_interfaces(), QStringList{});
    parts().capture_choices().choose_capture_interface("lo");
    EXPECT_EQ(ticked_interfaces(), QStringList{});
    parts().capture_choices().choose_remote_host("sensor", false);
    EXPECT_EQ(ticked_interfaces(), QStringList{"lo"});
    parts().capture_choices().choose_remote_host("sensor", true);
    EXPECT_EQ(ticked_interfaces(), QStringList{});
    parts().capture_choices().remove_remote_host("sensor");
    EXPECT_EQ(ticked_interfaces(), QStringList{"lo"});

    // --remote: its hosts are what every START captures on.
    StartupOptions options;
    options.remotes = {RemoteTarget{std::nullopt, "sensor", std::nullopt}};
    apply_startup_options(*window, options);
    EXPECT_EQ(ticked_interfaces(), QStringList{});
}

}  // namespace
}  // namespace kestrune::test
