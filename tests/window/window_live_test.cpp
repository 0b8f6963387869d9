// The real worker on real libpcap: a ping across a veth pair between two
// network namespaces that the test creates reaches all three views. The
// window must capture inside one of them, so the test runs its own binary
// again there (`ip netns exec`); only documentation addresses are used and
// nothing leaves the pair.
#include "app/gui/startup_options.h"
#include "capture/capture_helper_path.h"
#include "capture/pcap_default_interface.h"
#include "capture_files/pcap_file_reader.h"
#include "detailed_log/gui/detailed_log_view.h"
#include "statistics/gui/conversation_owners.h"
#include "statistics/gui/statistics_models.h"
#include "statistics/gui/statistics_windows.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <QTemporaryDir>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kestrune::test {
namespace {

const char* const kPeerVariable = "KESTRUNE_LIVE_PEER_NS";
const QString kWindowAddress = QStringLiteral("198.51.100.1");
const QString kPeerAddress = QStringLiteral("198.51.100.2");

// Two namespaces joined by a veth pair; the window's end carries the
// default route, so it is the interface a capture picks.
class NamespacePair {
public:
    NamespacePair() {
        const QString id = QString::number(getpid());
        window_ns = "kw-win-" + id;
        peer_ns = "kw-peer-" + id;
        const QString window_if = "kwa" + id, peer_if = "kwb" + id;
        const QList<QStringList> steps = {
            {"netns", "add", window_ns},
            {"netns", "add", peer_ns},
            {"link", "add", window_if, "netns", window_ns, "type", "veth", "peer", "name", peer_if, "netns", peer_ns},
            {"-n", window_ns, "addr", "add", kWindowAddress + "/24", "dev", window_if},
            {"-n", peer_ns, "addr", "add", kPeerAddress + "/24", "dev", peer_if},
            {"-n", window_ns, "link", "set", "lo", "up"},
            {"-n", window_ns, "link", "set", window_if, "up"},
            {"-n", peer_ns, "link", "set", peer_if, "up"},
            {"-n", window_ns, "route", "add", "default", "via", kPeerAddress},
        };
        for (const QStringList& step : steps) {
            const CommandOutcome result = run_command("ip", step);
            if (result.exit_code != 0) {
                failure = "ip " + step.join(' ') + ": " + result.output;
                return;
            }
        }
    }
    ~NamespacePair() {
        run_command("ip", {"netns", "del", window_ns});
        run_command("ip", {"netns", "del", peer_ns});
    }
    QString window_ns, peer_ns, failure;
};

// Runs this test program's `inner_filter` inside the window's namespace of a
// new pair, offscreen, and expects its one test to pass there.
void run_inside_a_namespace_pair(const QString& inner_filter) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
    if (qEnvironmentVariableIsSet(kPeerVariable)) GTEST_SKIP() << "this is the inner run";
    NamespacePair pair;
    ASSERT_TRUE(pair.failure.isEmpty()) << pair.failure.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPeerVariable, pair.peer_ns);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const CommandOutcome inner = run_command(
        "ip",
        {"netns", "exec", pair.window_ns, QCoreApplication::applicationFilePath(),
         "--gtest_filter=" + inner_filter},
        kInnerRunWaitMs, environment);
    EXPECT_EQ(inner.exit_code, 0) << inner.output.toStdString();
    EXPECT_TRUE(inner.output.contains("[  PASSED  ] 1 test")) << inner.output.toStdString();
    EXPECT_FALSE(inner.output.contains("SKIPPED")) << inner.output.toStdString();
}

TEST(LiveCapture, PingInANamespaceReachesAllThreeViews) { run_inside_a_namespace_pair("LiveCaptureInside.*"); }

// Runs inside the window's namespace, started by the test above.
TEST(LiveCaptureInside, PingReachesAllThreeViews) {
    const QString peer_ns = qEnvironmentVariable(kPeerVariable);
    if (peer_ns.isEmpty()) GTEST_SKIP() << "started by LiveCapture inside its namespace";
    isolate_settings();
    set_capture_source_factory({});  // real libpcap
    MonitorWindow window;
    window.show();
    test_access(window).btn_start()->click();

    auto echo_index = [&]() -> qsizetype {
        for (qsizetype i = 0; i < test_access(window).captured().size(); ++i) {
            const PacketRow& row = test_access(window).captured()[i];
            if (row.protocol == PacketProtocol::ICMP && address_text(row.src_ip) == kPeerAddress && address_text(row.dst_ip) == kWindowAddress)
                return i;
        }
        return -1;
    };
    const std::optional<QString> capture_interface = default_capture_interface();
    ASSERT_TRUE(capture_interface);
    ASSERT_TRUE(QTest::qWaitFor([&] { return packet_socket_running(*capture_interface); }, kEventWaitMs))
        << "the capture never became active";
    QProcess ping;
    ping.start("ip", {"netns", "exec", peer_ns, "ping", "-c", "1", kWindowAddress});
    (void)QTest::qWaitFor([&] { return echo_index() >= 0; }, kEventWaitMs);  // told below
    ping.waitForFinished(kEventWaitMs);
    const QStringList warnings = [&] {
        QStringList lines;
        for (const QString& line : test_access(window).console()->toPlainText().split('\n'))
            if (line.contains(QStringLiteral("⚠"))) lines << line;
        return lines;
    }();
    const qsizetype i = echo_index();
    ASSERT_GE(i, 0) << "no echo request captured; log warnings: " << warnings.join(" | ").toStdString();
    // The views show it at the next display tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test_access(window).table()->rowCount() > i; }, kEventWaitMs));

    EXPECT_EQ(test_access(window).table()->text(int(i), 1), "ICMP");
    EXPECT_EQ(test_access(window).table()->text(int(i), 2), kPeerAddress);
    EXPECT_EQ(test_access(window).table()->text(int(i), 9), "8");  // echo request
    EXPECT_TRUE(
        test_access(window).packet_list()->text(int(i)).contains("ICMP  198.51.100.2 → 198.51.100.1"));
    const QString log = test_access(window).console()->toPlainText();
    EXPECT_TRUE(log.contains("198.51.100.2")) << log.toStdString();
    EXPECT_TRUE(log.contains("ICMP: type=8 code=0")) << log.toStdString();
    EXPECT_FALSE(test_access(window).payloads()[i].bytes().isEmpty());

    test_access(window).btn_stop()->click();
    EXPECT_EQ(test_access(window).lbl_status()->text(), "STOPPED");
}

// TCP conversations that `nc` clients open from the window's namespace to a
// listener in the peer's, captured through START, in the Conversations
// window: one of this user's that is over before the window opens shows its
// name and PID, one of another user's (`nobody`, whose /proc entries the
// lookup does not read) that user's name, and no error box opens.
TEST(LiveCapture, ConversationsShowTheProcessOfEachLocalEnd) {
    run_inside_a_namespace_pair("ConversationProcessInside.*");
}

TEST(ConversationProcessInside, ShortLivedAndOtherUsersConnections) {
    const QString peer_ns = qEnvironmentVariable(kPeerVariable);
    if (peer_ns.isEmpty()) GTEST_SKIP() << "started by LiveCapture inside its namespace";
    isolate_settings();
    set_capture_source_factory({});  // real libpcap
    const QString port = QStringLiteral("9000");
    QProcess listener;
    listener.start("ip", {"netns", "exec", peer_ns, "nc", "-k", "-l", kPeerAddress, port});
    ASSERT_TRUE(listener.waitForStarted(kEventWaitMs));
    // A client that comes before the listener listens is refused and gone at
    // once: on a loaded machine nc takes a while to get there.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
        QProcess ss;
        ss.start("ip", {"netns", "exec", peer_ns, "ss", "-Hltn", "sport = :" + port});
        return ss.waitForFinished(kEventWaitMs) && !ss.readAllStandardOutput().trimmed().isEmpty();
        },
        kEventWaitMs))
        << "the peer's nc never listened";
    MonitorWindow window;
    window.show();
    test_access(window).btn_start()->click();

    auto captured_from = [&](const QString& client_port) {
        for (const PacketRow& row : test_access(window).captured())
            if (row.protocol == PacketProtocol::TCP && address_text(row.src_ip) == kWindowAddress && port_text(row.src_port) == client_port &&
                port_text(row.dst_port) == port)
                return true;
        return false;
    };
    const std::optional<QString> capture_interface = default_capture_interface();
    ASSERT_TRUE(capture_interface);
    ASSERT_TRUE(QTest::qWaitFor([&] { return packet_socket_running(*capture_interface); }, kEventWaitMs))
        << "the capture never became active";
    // A client that says hello and ends once the capture has seen it and its
    // end has been looked up: on a loaded machine the lookup may come later
    // than a client that ends at once would live. It is gone before the
    // Conversations window opens, so only an answer from the time of the
    // capture can show its process.
    const QString short_port = QStringLiteral("45000");
    QProcess client;
    client.start("nc", {"-q", "0", "-p", short_port, kPeerAddress, port});
    ASSERT_TRUE(client.waitForStarted(kEventWaitMs));
    const qint64 client_pid = client.processId();
    client.write("hello\n");
    const SocketEndpoint short_end{kWindowAddress, short_port.toUShort(), SocketProtocol::Tcp};
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
        const ConversationOwners& owners = *test_access(window).statistics_windows()->owners;
        return captured_from(short_port) && owners.lookup && owners.lookup->result(short_end);
        },
        kEventWaitMs))
        << (client.readAllStandardError() + listener.readAllStandardError()).toStdString();
    client.closeWriteChannel();
    ASSERT_TRUE(client.state() == QProcess::NotRunning || client.waitForFinished(kEventWaitMs));

    // Another user's client, open until the end.
    const QString nobody_port = QStringLiteral("45001");
    QProcess other;
    other.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "nc", "-p", nobody_port,
                            kPeerAddress, port});
    ASSERT_TRUE(other.waitForStarted(kEventWaitMs));
    other.write("hello\n");

    // Opened only now: the short client's socket is long gone.
    test_access(window).statistics_windows()->show_conversations();
    ConversationModel& model = *test_access(window).statistics_windows()->port_pairs_model;
    const auto owner_of = [&](const QString& local_port) {
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.data(model.index(row, 1), Qt::DisplayRole) == kWindowAddress &&
                model.data(model.index(row, 2), Qt::DisplayRole) == local_port)
                return model.data(model.index(row, model.columnCount() - 1), Qt::DisplayRole).toString();
        return QStringLiteral("(no row)");
    };
    ASSERT_EQ(model.headerData(model.columnCount() - 1, Qt::Horizontal, Qt::DisplayRole).toString(), "Process");
    const QString short_owner = "nc (" + QString::number(client_pid) + ")";
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner_of(short_port) == short_owner; }, kEventWaitMs))
        << owner_of(short_port).toStdString() << " for pid " << client_pid;
    EXPECT_TRUE(QTest::qWaitFor([&] { return owner_of(nobody_port) == "user nobody"; }, kEventWaitMs))
        << owner_of(nobody_port).toStdString() << other.readAllStandardError().toStdString();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && qobject_cast<QMessageBox*>(w)) << w->windowTitle().toStdString();
    for (const QString& line : test_access(window).console()->toPlainText().split('\n'))
        EXPECT_FALSE(line.contains(QStringLiteral("⚠"))) << line.toStdString();

    test_access(window).btn_stop()->click();
    other.kill();
    listener.kill();
    other.waitForFinished(3000);
    listener.waitForFinished(3000);
}

// --- an unprivileged operator ------------------------------------------------
//
// The window runs as `nobody`; only a copy of the build's capture helper holds
// the capture capabilities, owned by root and a group made for this run, mode
// 0750, as the package installs it. With the group, capture works end to end
// and the --write file holds exactly what tcpdump writes for the same traffic;
// without it, START says how to get the rights and gives the controls back.

const char* const kHelperVariable = "KESTRUNE_TEST_CAPTURE_HELPER";
const char* const kWriteVariable = "KESTRUNE_TEST_WRITE";
const char* const kExpectRightsVariable = "KESTRUNE_TEST_EXPECT_RIGHTS";
const QString kCaptureFilter = QStringLiteral("icmp");

struct FrameCopy {
    QByteArray bytes;
    qint64 wire_length = 0;
    bool operator==(const FrameCopy&) const = default;
};

std::vector<FrameCopy> frames_of(const QString& path) {
    std::vector<FrameCopy> frames;
    PcapFileReader reader(path);
    EXPECT_TRUE(reader.is_open()) << path.toStdString() << ": " << reader.error().toStdString();
    reader.read_raw([&](const RawFrame& f) {
        frames.push_back({QByteArray(reinterpret_cast<const char*>(f.data), qsizetype(f.captured_length)),
                          f.wire_length});
    });
    return frames;
}

class TemporaryGroup {
public:
    TemporaryGroup() : name("kst-" + QString::number(getpid())) {
        run_command("groupdel", {name});  // a left-over of a killed run
        const CommandOutcome made = run_command("groupadd", {"--system", name});
        if (made.exit_code == 0)
            if (const group* g = getgrnam(name.toLocal8Bit().constData())) gid = g->gr_gid;
        if (gid < 0) failure = "groupadd: " + made.output;
    }
    ~TemporaryGroup() {
        if (gid >= 0) run_command("groupdel", {name});
    }
    QString name, failure;
    long gid = -1;
};

TEST(UnprivilegedCapture, WithTheGroupCaptureWorksAndWithoutItStartSaysHowToGetTheRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create namespaces, a group and file capabilities";
    if (qEnvironmentVariableIsSet(kPeerVariable)) GTEST_SKIP() << "this is the inner run";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    NamespacePair pair;
    ASSERT_TRUE(pair.failure.isEmpty()) << pair.failure.toStdString();
    TemporaryGroup group;
    ASSERT_TRUE(group.failure.isEmpty()) << group.failure.toStdString();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    const QString helper = dir.filePath("kestrune-capture");
    ASSERT_TRUE(QFile::copy(KESTRUNE_CAPTURE_HELPER_PATH, helper));
    for (const QStringList& step : {QStringList{"chown", "root:" + group.name, helper},
                                    QStringList{"chmod", "0750", helper}}) {
        const CommandOutcome r = run_command(step[0], step.mid(1));
        ASSERT_EQ(r.exit_code, 0) << r.output.toStdString();
    }
    const CommandOutcome granted = run_command("setcap", {"cap_net_raw,cap_net_admin=ep", helper});
    ASSERT_EQ(granted.exit_code, 0) << granted.output.toStdString();
    // A copy of this test that nobody can run, whatever the build tree's modes.
    const QString inner_test = dir.filePath("window_live_test");
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), inner_test));
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkdir(out));
    ASSERT_EQ(chown(out.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid), 0);

    // The peer of the comparison, root's tcpdump on the same interface and filter.
    const QString peer_file = dir.filePath("tcpdump.pcap");
    QProcess tcpdump;
    tcpdump.setProcessChannelMode(QProcess::MergedChannels);
    tcpdump.start("ip", {"netns", "exec", pair.window_ns, "tcpdump", "-n", "-U", "-i", "any", "-w", peer_file,
                         "--immediate-mode", kCaptureFilter});
    // Not "any" for real: the window captures its default interface; see below.
    tcpdump.kill();
    tcpdump.waitForFinished(2000);
    const QString window_if = "kwa" + QString::number(getpid());
    tcpdump.start("ip", {"netns", "exec", pair.window_ns, "tcpdump", "-n", "-U", "-i", window_if, "-w", peer_file,
                         kCaptureFilter});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tcpdump.readAll().contains("listening on") || tcpdump.state() == QProcess::NotRunning; },
        kEventWaitMs));
    ASSERT_EQ(tcpdump.state(), QProcess::Running);

    const auto run_inside = [&](bool with_group) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kPeerVariable, pair.peer_ns);
        environment.insert(kHelperVariable, helper);
        environment.insert(kWriteVariable, out + (with_group ? "/window.pcap" : "/refused.pcap"));
        environment.insert(kExpectRightsVariable, with_group ? "1" : "0");
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", out);
        QStringList identity = {"setpriv", "--reuid", QString::number(nobody->pw_uid), "--regid",
                                QString::number(nobody->pw_gid)};
        identity += with_group ? QStringList{"--groups", QString::number(group.gid)} : QStringList{"--clear-groups"};
        QProcess inner;
        inner.setProcessEnvironment(environment);
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start("ip", QStringList{"netns", "exec", pair.window_ns} + identity +
                              QStringList{"--inh-caps=-all", "--", inner_test,
                                          "--gtest_filter=UnprivilegedCaptureInside.*"});
        // The operator's traffic comes from the peer while the window runs:
        // the window's user may not enter the peer's namespace.
        QProcess ping;
        if (with_group)
            ping.start("ip", {"netns", "exec", pair.peer_ns, "ping", "-i", "0.2", kWindowAddress});
        EXPECT_TRUE(inner.waitForFinished(kInnerRunWaitMs));
        ping.kill();
        ping.waitForFinished(3000);
        const QString output = QString::fromLocal8Bit(inner.readAll());
        EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        EXPECT_FALSE(output.contains("SKIPPED")) << output.toStdString();
    };
    run_inside(true);
    const std::vector<FrameCopy> written = frames_of(out + "/window.pcap");
    ASSERT_FALSE(written.empty());
    // tcpdump is stopped once it has written the window's last frame: on a
    // loaded machine it may write it well after the window has.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
        const std::vector<FrameCopy> so_far = frames_of(peer_file);
        return std::find(so_far.begin(), so_far.end(), written.back()) != so_far.end();
        },
        kEventWaitMs))
        << "tcpdump never wrote the window's last frame";
    kill(pid_t(tcpdump.processId()), SIGINT);
    ASSERT_TRUE(tcpdump.waitForFinished(kEventWaitMs));
    run_inside(false);

    const std::vector<FrameCopy> peer = frames_of(peer_file);
    ASSERT_GE(written.size(), 3u);
    // tcpdump ran before and after the window's capture: the window's frames
    // are a run of tcpdump's, byte for byte.
    const auto first = std::find(peer.begin(), peer.end(), written.front());
    ASSERT_NE(first, peer.end()) << "the window's first frame is not among tcpdump's";
    ASSERT_GE(peer.end() - first, std::ptrdiff_t(written.size()));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), first));
}

TEST(UnprivilegedCapture, ToolsThatNeedNoRightsWorkAsNobody) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create namespaces and become nobody";
    if (qEnvironmentVariableIsSet(kPeerVariable)) GTEST_SKIP() << "this is the inner run";
    NamespacePair pair;
    ASSERT_TRUE(pair.failure.isEmpty()) << pair.failure.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther);
    // One frame of a local experimental EtherType, little-endian pcap.
    QByteArray file = QByteArray::fromHex("d4c3b2a1020004000000000000000000ffff000001000000");
    file += QByteArray::fromHex("00e1f505000000003c0000003c000000");
    file += QByteArray::fromHex("02000000000102000000000288b5") + QByteArray(46, '\0');
    const QString sample = dir.filePath("one.pcap");
    QFile out(sample);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();
    QFile::setPermissions(sample, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    const auto as_nobody = [&](const QStringList& command) {
        // From a shell, which has no capabilities: setpriv would carry its own up to the program.
        return run_command("ip", QStringList{"netns", "exec", pair.window_ns, "setpriv", "--reuid=nobody",
                                             "--regid=nogroup", "--clear-groups", "--", "sh", "-c", "exec \"$@\"",
                                             "sh"} + command);
    };
    // Copies that nobody can run, whatever the build tree's modes.
    const QString kestrune = dir.filePath("kestrune"), inspect_tool = dir.filePath("kestrune-inspect");
    ASSERT_TRUE(QFile::copy(KESTRUNE_BINARY, kestrune));
    ASSERT_TRUE(QFile::copy(KESTRUNE_INSPECT_PATH, inspect_tool));
    const CommandOutcome list = as_nobody({kestrune, "--list-interfaces"});
    EXPECT_EQ(list.exit_code, 0) << list.output.toStdString();
    EXPECT_TRUE(list.output.contains("kwa" + QString::number(getpid()) + " (default)")) << list.output.toStdString();
    const CommandOutcome inspect = as_nobody({inspect_tool, sample});
    EXPECT_EQ(inspect.exit_code, 0) << inspect.output.toStdString();
    EXPECT_EQ(inspect.output.count("\"frame\""), 1) << inspect.output.toStdString();
}

// Runs as `nobody` inside the window's namespace, started by the test above.
TEST(UnprivilegedCaptureInside, StartWithOrWithoutTheRights) {
    const QString helper = qEnvironmentVariable(kHelperVariable);
    if (helper.isEmpty()) GTEST_SKIP() << "started by UnprivilegedCapture inside its namespace";
    ASSERT_NE(geteuid(), 0u);
    const bool expect_rights = qEnvironmentVariable(kExpectRightsVariable) == "1";
    isolate_settings();
    set_capture_helper_path(helper);
    {
        MonitorWindow window;
        window.show();
        StartupOptions options;
        options.capture_filter = kCaptureFilter;
        options.write_path = qEnvironmentVariable(kWriteVariable);
        apply_startup_options(window, options);
        test_access(window).btn_start()->click();
        if (!expect_rights) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return test_access(window).btn_start()->isEnabled(); }, kEventWaitMs))
                << test_access(window).console()->toPlainText().toStdString();
            const QString log = test_access(window).console()->toPlainText();
            EXPECT_TRUE(log.contains("⚠ sniff error: cannot start the capture helper " + helper +
                                     ": Permission denied. "))
                << log.toStdString();
            EXPECT_TRUE(log.contains("sudo adduser $USER kestrune")) << log.toStdString();
            EXPECT_EQ(test_access(window).lbl_status()->text(), "STOPPED");
            EXPECT_FALSE(test_access(window).btn_stop()->isEnabled());
        } else {
            const auto echo_requests = [&] {
                int n = 0;
                for (const PacketRow& row : test_access(window).captured())
                    n += row.protocol == PacketProtocol::ICMP && address_text(row.src_ip) == kPeerAddress;
                return n;
            };
            ASSERT_TRUE(QTest::qWaitFor([&] { return echo_requests() >= 3; }, kEventWaitMs))
                << test_access(window).console()->toPlainText().toStdString();
            const int last = int(test_access(window).captured().size()) - 1;
            ASSERT_TRUE(QTest::qWaitFor([&] { return test_access(window).table()->rowCount() > last; },
                                        kEventWaitMs));
            EXPECT_EQ(test_access(window).table()->text(last, 1), "ICMP");
            EXPECT_TRUE(test_access(window).packet_list()->text(last).contains("ICMP  198.51.100."));
            test_access(window).btn_stop()->click();
            const QStringList lines = test_access(window).console()->toPlainText().split('\n');
            const auto started = std::find_if(lines.begin(), lines.end(),
                                              [](const QString& l) { return l.endsWith("▶ Monitoring started"); });
            ASSERT_NE(started, lines.end());
            ASSERT_NE(started + 1, lines.end());
            EXPECT_TRUE(started[1].endsWith("Capture filter: icmp")) << started[1].toStdString();
            EXPECT_TRUE(test_access(window).console()->toPlainText().contains("ICMP: type=8 code=0"));
            for (const QString& line : lines) EXPECT_FALSE(line.contains("⚠")) << line.toStdString();
            for (const PacketRow& row : test_access(window).captured())
                EXPECT_EQ(row.protocol, PacketProtocol::ICMP);
        }
    }
    set_capture_source_factory({});
}

}  // namespace
}  // namespace kestrune::test
