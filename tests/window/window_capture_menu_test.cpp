// The Capture menu: its place, its interface entries, the filter checked
// by libpcap as it is typed, and what a START hands the capture helper:
// the menu's choices, remembered across a restart, unless the command line
// set its own. The helper here is a script that writes down its arguments.
#include "app/gui/startup_options.h"
#include "capture/capture_filter_check.h"
#include "capture/capture_helper_path.h"
#include "tests/window/window_fixture.h"
#include "window/capture_filter_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace kestrune::test {
namespace {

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
        if (window && window->sniffer && window->sniffer->isRunning()) window->stop_monitoring();
        WindowTest::TearDown();
        set_capture_helper_path(QStringLiteral(KESTRUNE_CAPTURE_HELPER_PATH));
    }
    // START, the helper's arguments, STOP.
    QStringList start_and_read_arguments() {
        QFile::remove(args_path);
        window->start_monitoring();
        EXPECT_TRUE(wait_for([&] { return QFileInfo::exists(args_path); }));
        window->stop_monitoring();
        QFile file(args_path);
        if (!file.open(QIODevice::ReadOnly)) return {"(no helper started)"};
        QStringList words = QString::fromLocal8Bit(file.readAll()).split('\n');
        words.removeLast();
        return words;
    }
    QAction* interface_entry(const QString& name) {
        for (QAction* action : window->capture_menu->actions())
            if (action->data().toString() == name) return action;
        return nullptr;
    }
    void type_filter(const QString& text) {
        window->open_capture_filter_dialog();
        window->capture_filter_dialog->expression_edit->clear();
        QTest::keyClicks(window->capture_filter_dialog->expression_edit, text);
    }
    QPushButton* ok_button() { return window->capture_filter_dialog->buttons->button(QDialogButtonBox::Ok); }

    QTemporaryDir dir;
    QString args_path;
};

TEST_F(CaptureMenuTest, SitsBetweenFileAndEditWithItsOwnEntriesAndNoShortcut) {
    QStringList menus;
    for (QAction* top : window->menuBar()->actions()) menus << top->text();
    EXPECT_EQ(menus, (QStringList{"File", "Capture", "Edit", "View", "Statistics", "Help"}));
    for (QAction* action : window->capture_menu->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
    EXPECT_TRUE(window->capture_menu->actions().contains(window->capture_filter_action));

    // The interfaces libpcap lists, as the menu opens: loopback is always there.
    emit window->capture_menu->aboutToShow();
    ASSERT_NE(interface_entry("lo"), nullptr);
    EXPECT_TRUE(interface_entry("lo")->isCheckable());
}

TEST_F(CaptureMenuTest, InterfaceEntriesNameTheDefaultAndTickTheChoice) {
    const std::vector<CaptureInterface> interfaces = {{"lo", "Loopback", 0, {}}, {"eth9", "", 0, {}}};
    window->fill_interface_entries(interfaces, QStringLiteral("eth9"));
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
    window->fill_interface_entries({{"eth9", "", 0, {}}}, QStringLiteral("eth9"));
    EXPECT_EQ(interface_entry("lo"), nullptr);
    EXPECT_TRUE(interface_entry("eth9")->isChecked());
    window->fill_interface_entries({}, std::nullopt, "no libpcap");
    EXPECT_EQ(window->capture_menu->actions().at(1)->text(), "No interfaces: no libpcap");
}

TEST_F(CaptureMenuTest, ChoicesGoToTheNextStartAndOutliveARestart) {
    EXPECT_EQ(start_and_read_arguments(), QStringList{});

    emit window->capture_menu->aboutToShow();
    ASSERT_NE(interface_entry("lo"), nullptr);
    interface_entry("lo")->trigger();
    type_filter("tcp port 80");
    EXPECT_TRUE(window->capture_filter_dialog->problem_label->text().isEmpty());
    ASSERT_TRUE(ok_button()->isEnabled());
    click(ok_button());
    const QStringList expected = {"--interface", "lo", "--filter", "tcp port 80"};
    EXPECT_EQ(start_and_read_arguments(), expected);
    EXPECT_TRUE(event_messages().contains("Capture filter: tcp port 80"));

    restart_window();
    EXPECT_EQ(start_and_read_arguments(), expected);
    window->open_capture_filter_dialog();
    EXPECT_EQ(window->capture_filter_dialog->expression_edit->text(), "tcp port 80");
    window->capture_filter_dialog->reject();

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
    EXPECT_EQ(window->capture_filter_dialog->problem_label->text(), *problem);
    EXPECT_FALSE(ok_button()->isEnabled());
    // Enter does not take it either.
    QTest::keyClick(window->capture_filter_dialog->expression_edit, Qt::Key_Return);
    EXPECT_FALSE(window->choose_capture_filter("tcp port eighty"));
    EXPECT_EQ(window->capture_filter_choice, "tcp port 80");
    EXPECT_EQ(QSettings("Tollimer", "Kestrune").value("capture_filter").toString(), "tcp port 80");
    // Corrected, it is taken again.
    type_filter("udp");
    EXPECT_TRUE(window->capture_filter_dialog->problem_label->text().isEmpty());
    EXPECT_TRUE(ok_button()->isEnabled());
}

TEST_F(CaptureMenuTest, StoredValuesThatAreNoChoiceOrNoLongerHoldAreLeftOut) {
    struct Case {
        const char* name;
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
        window.reset();
        clear_settings();
        const QString path = QSettings("Tollimer", "Kestrune").fileName();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        file.close();
        restart_window();
        EXPECT_EQ(start_and_read_arguments(), c.arguments);
        const QStringList messages = event_messages();
        for (const QString& message : messages) EXPECT_FALSE(message.contains(QChar(0x1b)));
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
        window->choose_capture_interface("lo");
        ASSERT_TRUE(window->choose_capture_filter("tcp"));
        StartupOptions options;
        options.interface_name = c.interface_name;
        options.capture_filter = c.filter;
        apply_startup_options(*window, options);
        EXPECT_EQ(start_and_read_arguments(), c.arguments);
        // The menu's choices stay stored for the runs without the options.
        EXPECT_EQ(window->capture_interface_choice, "lo");
        set_capture_source_factory({});
    }
}

TEST_F(CaptureMenuTest, RemoteHostsHaveASectionOnlyWhileThereAreAny) {
    const int entries = window->capture_menu->actions().size();
    window->set_remote_hosts({});
    EXPECT_EQ(window->capture_menu->actions().size(), entries);
    window->set_remote_hosts({"alice@203.0.113.5", "sensor"});
    const QList<QAction*> actions = window->capture_menu->actions();
    ASSERT_EQ(actions.size(), entries + 3);
    EXPECT_TRUE(actions[entries]->isSeparator());
    EXPECT_EQ(actions[entries]->text(), "Remote Hosts");
    EXPECT_EQ(actions[entries + 1]->text(), "alice@203.0.113.5");
    EXPECT_EQ(actions[entries + 2]->text(), "sensor");
    window->set_remote_hosts({});
    EXPECT_EQ(window->capture_menu->actions().size(), entries);
}

// The hosts of --remote are what START captures on: the menu names them.
TEST_F(CaptureMenuTest, TheCommandLinesRemoteHostsAreListed) {
    const int entries = window->capture_menu->actions().size();
    StartupOptions options;
    options.remotes = {RemoteTarget{QStringLiteral("alice"), QStringLiteral("203.0.113.5"), std::nullopt},
                       RemoteTarget{std::nullopt, QStringLiteral("sensor"), QStringLiteral("eth1")}};
    apply_startup_options(*window, options);
    const QList<QAction*> actions = window->capture_menu->actions();
    ASSERT_EQ(actions.size(), entries + 3);
    EXPECT_EQ(actions[entries + 1]->text(), options.remotes[0].display_name());
    EXPECT_EQ(actions[entries + 2]->text(), options.remotes[1].display_name());
    EXPECT_TRUE(actions[entries + 1]->isChecked());
    set_capture_source_factory({});
}

}  // namespace
}  // namespace kestrune::test
