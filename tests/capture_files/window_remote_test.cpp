// --remote in the real window, offscreen, against real sshd and tcpdump:
// each remote host is a network namespace of the test's own running an sshd
// on a test config with a key made for the test, and the window's ssh runs
// in a client namespace joined to each host by a veth pair (the ssh that
// the window finds in PATH is a wrapper that enters that namespace and
// names the test's ssh config, nothing more). Only documentation addresses
// are used and nothing leaves the namespaces; IPv6 is off in them, so no
// traffic but the test's own crosses the pairs.
#include "app/gui/startup_options.h"
#include "capture/capture_source.h"
#include "capture_files/pcap_file_reader.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrune::test {
namespace {

const QString kSshdPort = QStringLiteral("2222");

struct Host {
    QString name;       // its Host entry in the test's ssh config
    QString ns;         // its namespace
    QString interface;  // its end of the pair
    QString client_interface;
    QString address;
    QString client_address;
};

bool write_text(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

// The namespaces, keys, configs and sshds; all of it goes with the object.
class RemoteHosts {
public:
    RemoteHosts() {
        const QString pid = QString::number(getpid());
        client_ns = "kr-cli-" + pid;
        user = "krcap" + pid;
        hosts = {{"kr-a", "kr-a-" + pid, "kra1" + pid, "kra0" + pid, "198.51.100.2", "198.51.100.1"},
                 {"kr-b", "kr-b-" + pid, "krb1" + pid, "krb0" + pid, "198.51.100.18", "198.51.100.17"}};
        const QString no_ipv6 =
            "echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6; echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6";
        QList<QStringList> steps = {{"ip", "netns", "add", client_ns},
                                    {"ip", "netns", "exec", client_ns, "sh", "-c", no_ipv6},
                                    {"ip", "-n", client_ns, "link", "set", "lo", "up"},
                                    {"mkdir", "-p", "/run/sshd"},
                                    {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path("host_key")},
                                    {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path("user_key")},
                                    {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path("other_key")},
                                    {"cp", path("user_key.pub"), path("authorized_keys")},
                                    // sshd reads the keys as the user who logs in.
                                    {"chmod", "711", dir.path()},
                                    {"chmod", "644", path("authorized_keys")},
                                    // A user who may log in but has no capture rights.
                                    {"useradd", "--password", "*", "--no-create-home", "--home-dir",
                                     "/nonexistent", "--shell", "/bin/sh", user}};
        for (const Host& h : hosts) {
            steps += QList<QStringList>{
                {"ip", "netns", "add", h.ns},
                {"ip", "netns", "exec", h.ns, "sh", "-c", no_ipv6},
                {"ip", "link", "add", h.client_interface, "netns", client_ns, "type", "veth", "peer", "name",
                 h.interface, "netns", h.ns},
                {"ip", "-n", client_ns, "addr", "add", h.client_address + "/28", "dev", h.client_interface},
                {"ip", "-n", h.ns, "addr", "add", h.address + "/28", "dev", h.interface},
                {"ip", "-n", h.ns, "link", "set", "lo", "up"},
                {"ip", "-n", h.ns, "link", "set", h.interface, "up"},
                {"ip", "-n", client_ns, "link", "set", h.client_interface, "up"},
            };
        }
        for (const QStringList& step : steps) {
            const CommandOutcome result = run_command(step[0], step.mid(1));
            if (result.exit_code != 0) {
                failure = step.join(' ') + ": " + result.output;
                return;
            }
            if (step[0] == "useradd") user_made = true;
        }
        QString ssh_config;
        for (const Host& h : hosts) {
            ssh_config += "Host " + h.name + "\n  HostName " + h.address + "\n  Port " + kSshdPort +
                          "\n  IdentityFile " + path("user_key") + "\n";
        }
        // A host that refuses the key offered, and one whose name does not resolve.
        ssh_config += "Host kr-badkey\n  HostName " + hosts[0].address + "\n  Port " + kSshdPort +
                      "\n  IdentityFile " + path("other_key") + "\n";
        ssh_config += "Host kr-norights\n  HostName " + hosts[0].address + "\n  Port " + kSshdPort +
                      "\n  User " + user + "\n  IdentityFile " + path("user_key") + "\n";
        ssh_config +=
            "Host *\n  User root\n  IdentitiesOnly yes\n  UserKnownHostsFile /dev/null\n"
            "  StrictHostKeyChecking no\n";
        const QString sshd_config =
            "Port " + kSshdPort + "\nHostKey " + path("host_key") + "\nAuthorizedKeysFile " +
            path("authorized_keys") +
            "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
            "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\nPidFile none\n";
        const QString wrapper = "#!/bin/sh\nexec ip netns exec " + client_ns + " " +
                                QStandardPaths::findExecutable("ssh") + " -F " + path("ssh_config") +
                                " \"$@\"\n";
        QDir().mkpath(path("bin"));
        if (!write_text(path("ssh_config"), ssh_config) || !write_text(path("sshd_config"), sshd_config) ||
            !write_text(path("bin/ssh"), wrapper)) {
            failure = "cannot write the test's configs";
            return;
        }
        QFile::setPermissions(path("bin/ssh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const Host& h : hosts) {
            auto sshd = std::make_unique<QProcess>();
            sshd->setProcessChannelMode(QProcess::MergedChannels);
            sshd->start("ip",
                        {"netns", "exec", h.ns, "/usr/sbin/sshd", "-D", "-e", "-f", path("sshd_config")});
            if (!sshd->waitForStarted(kEventWaitMs) || !sshd->waitForReadyRead(kEventWaitMs)) {
                failure = "sshd did not start: " + QString::fromUtf8(sshd->readAll());
                return;
            }
            sshds.push_back(std::move(sshd));
        }
    }
    ~RemoteHosts() {
        for (auto& sshd : sshds) {
            sshd->terminate();
            sshd->waitForFinished(3000);
        }
        // Whatever may be left in the namespaces goes with them.
        for (const Host& h : hosts) {
            for (const QString& pid : processes(h.ns)) ::kill(pid.toInt(), SIGKILL);
            run_command("ip", {"netns", "del", h.ns});
        }
        for (const QString& pid : processes(client_ns)) ::kill(pid.toInt(), SIGKILL);
        run_command("ip", {"netns", "del", client_ns});
        if (user_made) run_command("userdel", {user});
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    static QStringList processes(const QString& ns) {
        return run_command("ip", {"netns", "pids", ns}).output.split('\n', Qt::SkipEmptyParts);
    }
    // The names of the processes in `ns`, sorted.
    static QStringList process_names(const QString& ns) {
        QStringList names;
        for (const QString& pid : processes(ns)) {
            QFile comm("/proc/" + pid.trimmed() + "/comm");
            if (comm.open(QIODevice::ReadOnly)) names << QString::fromUtf8(comm.readAll()).trimmed();
        }
        names.sort();
        return names;
    }

    QTemporaryDir dir;
    QString client_ns, user, failure;
    bool user_made = false;
    std::vector<Host> hosts;
    std::vector<std::unique_ptr<QProcess>> sshds;
};

// tcpdump on the host's side, writing what it sees (but ssh) to a file.
class HostCapture {
public:
    HostCapture(const Host& host, const QString& file) : file_(file) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("ip", {"netns", "exec", host.ns, "tcpdump", "-i", host.interface, "-n",
                              "--immediate-mode", "-U", "-w", file, "not", "tcp", "port", kSshdPort});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
            said_ += process_.readAll();
            return said_.contains("listening on") || process_.state() == QProcess::NotRunning;
            },
            kEventWaitMs));
        EXPECT_EQ(process_.state(), QProcess::Running) << said_.toStdString();
    }
    // How many whole frames it has written so far (-U: each as it comes).
    qsizetype frames_so_far() const {
        PcapFileReader reader(file_);
        qsizetype frames = 0;
        if (reader.is_open()) reader.read_raw([&](const RawFrame&) { ++frames; });
        return frames;
    }
    // The frames' bytes, once it has ended.
    std::vector<QByteArray> finish() {
        process_.terminate();
        process_.waitForFinished(kEventWaitMs);
        std::vector<QByteArray> frames;
        PcapFileReader reader(file_);
        EXPECT_TRUE(reader.is_open())
            << reader.error().toStdString() << (said_ + process_.readAll()).toStdString();
        reader.read_raw([&](const RawFrame& f) {
            frames.emplace_back(reinterpret_cast<const char*>(f.data), qsizetype(f.captured_length));
        });
        return frames;
    }

private:
    QString file_;
    QProcess process_;
    QByteArray said_;
};

class RemoteTest : public WindowTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces and run sshd";
        for (const char* tool : {"ip", "tcpdump", "ssh", "ssh-keygen", "ping"})
            if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " not installed";
        if (!QFile::exists("/usr/sbin/sshd")) GTEST_SKIP() << "openssh-server not installed";
        WindowTest::SetUp();
        hosts = std::make_unique<RemoteHosts>();
        ASSERT_TRUE(hosts->failure.isEmpty()) << hosts->failure.toStdString();
        saved_path = qgetenv("PATH");
        // The window runs "ssh" as a shell would find it: the test's wrapper.
        qputenv("PATH", QFile::encodeName(hosts->path("bin")) + ":" + saved_path);
    }
    void TearDown() override {
        if (!hosts) return;
        WindowTest::TearDown();
        qputenv("PATH", saved_path);
        hosts.reset();
    }
    // START with these --remote values, as the command line gives them.
    void start(const QStringList& remotes) {
        StartupOptions options;
        for (const QString& value : remotes) {
            const auto parsed = parse_remote_target(value);
            ASSERT_TRUE(std::holds_alternative<RemoteTarget>(parsed));
            options.remotes.push_back(std::get<RemoteTarget>(parsed));
        }
        apply_startup_options(*window, options);
        click(parts().btn_start());
    }
    // Until the window's tcpdump on `host` captures: its packet socket runs
    // on the host's interface (the test's own tcpdump starts only after it).
    bool wait_for_remote_tcpdump(const Host& host) {
        return wait_for([&] { return packet_socket_running(host.interface, host.ns); });
    }
    void ping(const Host& host, int count = 3) {
        run_command("ip", {"netns", "exec", hosts->client_ns, "ping", "-c", QString::number(count), "-i",
                           "0.2", host.address});
    }
    std::vector<QByteArray> window_frames() const {
        std::vector<QByteArray> frames;
        for (const PacketPayload& payload : parts().payloads()) frames.push_back(payload.bytes());
        return frames;
    }
    QStringList sniff_errors() const {
        QStringList found;
        for (const QString& m : event_messages())
            if (m.startsWith(QStringLiteral("⚠ sniff error: "))) found << m;
        return found;
    }
    bool shows_stopped() const {
        return parts().btn_start()->isEnabled() && !parts().btn_stop()->isEnabled() &&
               parts().lbl_status()->text() == QLatin1String("STOPPED");
    }

    std::unique_ptr<RemoteHosts> hosts;
    QByteArray saved_path;
};

TEST_F(RemoteTest, CapturesWhatTcpdumpThereSeesAndStopLeavesNothingBehind) {
    const Host& host = hosts->hosts[0];
    start({"kr-a:" + host.interface});
    ASSERT_TRUE(wait_for_remote_tcpdump(host)) << RemoteHosts::process_names(host.ns).join(' ').toStdString();
    // From here on both see the same: the ssh session's own start (its ARP
    // exchange among it) came before.
    HostCapture theirs(host, hosts->path("theirs.pcap"));
    EXPECT_FALSE(parts().btn_start()->isEnabled());
    EXPECT_EQ(parts().lbl_status()->text(), "ACTIVE");
    ping(host);
    ASSERT_TRUE(wait_for([&] {
        return parts().captured().size() >= 6 && theirs.frames_so_far() == parts().captured().size();
    })) << parts().captured().size()
        << " frames, tcpdump " << theirs.frames_so_far();
    const std::vector<QByteArray> expected = theirs.finish();
    ASSERT_GE(expected.size(), 6u);
    EXPECT_EQ(window_frames(), expected);
    // One source: the dump names none.
    EXPECT_FALSE(parts().payloads().first().layers_text().startsWith("Frame\n  Source: "));

    click(parts().btn_stop());
    // No tcpdump, no watcher, no session: only the sshd that listens.
    EXPECT_TRUE(wait_for([&] { return RemoteHosts::process_names(host.ns) == QStringList{"sshd"}; }))
        << RemoteHosts::process_names(host.ns).join(' ').toStdString();
    EXPECT_TRUE(wait_for([&] { return parts().sniffer()->isFinished(); }));
    EXPECT_TRUE(sniff_errors().isEmpty()) << sniff_errors().join('\n').toStdString();
    EXPECT_TRUE(shows_stopped());
}

// The same capture from a host added in the Capture menu, with no --remote:
// the next START captures there, and unticked, the one after it does not.
TEST_F(RemoteTest, AHostAddedInTheCaptureMenuIsCapturedOnAtTheNextStart) {
    const Host& host = hosts->hosts[0];
    parts().capture_choices().open_remote_host_dialog();
    QTest::keyClicks(parts().remote_host_dialog().edit, "kr-a:" + host.interface);
    click(parts().remote_host_dialog().buttons->button(QDialogButtonBox::Ok));
    click(parts().btn_start());
    ASSERT_TRUE(wait_for_remote_tcpdump(host)) << RemoteHosts::process_names(host.ns).join(' ').toStdString();
    HostCapture theirs(host, hosts->path("theirs.pcap"));
    ping(host);
    ASSERT_TRUE(wait_for([&] {
        return parts().captured().size() >= 6 && theirs.frames_so_far() == parts().captured().size();
    })) << parts().captured().size()
        << " frames, tcpdump " << theirs.frames_so_far();
    EXPECT_EQ(window_frames(), theirs.finish());
    click(parts().btn_stop());
    EXPECT_TRUE(wait_for([&] { return RemoteHosts::process_names(host.ns) == QStringList{"sshd"}; }));
    EXPECT_TRUE(wait_for([&] { return parts().sniffer()->isFinished(); }));
    EXPECT_TRUE(sniff_errors().isEmpty()) << sniff_errors().join('\n').toStdString();

    parts().capture_choices().choose_remote_host("kr-a:" + host.interface, false);
    click(parts().btn_start());
    ASSERT_TRUE(wait_for([&] { return feed->runs_started() == 1; })) << "START captured on this host";
    EXPECT_EQ(RemoteHosts::process_names(host.ns), QStringList{"sshd"});
    click(parts().btn_stop());
}

// ssh's and tcpdump's own words, and the controls back; nothing left there.
TEST_F(RemoteTest, FailuresGiveTheSniffErrorLineAndTheControlsBack) {
    const Host& host = hosts->hosts[0];
    struct Case {
        QString remote;
        QString said;  // part of the line
    };
    const Case cases[] = {
        {"kr-badkey", "Permission denied (publickey"},
        {"kr-nosuch.invalid", "kr-nosuch.invalid"},
        {"kr-a:nosuch0", "nosuch0"},
        {"kr-norights:" + host.interface, "permission"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote.toStdString());
        window->clear_log();
        start({c.remote});
        ASSERT_TRUE(wait_for([&] { return !sniff_errors().isEmpty(); }));
        EXPECT_TRUE(sniff_errors().constFirst().contains(c.said))
            << sniff_errors().constFirst().toStdString();
        EXPECT_TRUE(wait_for([&] { return shows_stopped(); }));
        EXPECT_TRUE(wait_for([&] { return RemoteHosts::process_names(host.ns) == QStringList{"sshd"}; }))
            << RemoteHosts::process_names(host.ns).join(' ').toStdString();
    }
}

TEST_F(RemoteTest, TwoRemotesAtOnceTakeInEveryFrameOfBothAndNameTheirHost) {
    const Host& a = hosts->hosts[0];
    const Host& b = hosts->hosts[1];
    start({"kr-a:" + a.interface, "kr-b:" + b.interface});
    ASSERT_TRUE(wait_for_remote_tcpdump(a));
    ASSERT_TRUE(wait_for_remote_tcpdump(b));
    HostCapture theirs_a(a, hosts->path("a.pcap"));
    HostCapture theirs_b(b, hosts->path("b.pcap"));
    ping(a, 4);
    ping(b, 3);
    ASSERT_TRUE(wait_for([&] {
        return parts().captured().size() >= 14 &&
               theirs_a.frames_so_far() + theirs_b.frames_so_far() == parts().captured().size();
    })) << parts().captured().size();
    std::vector<QByteArray> expected = theirs_a.finish();
    const std::vector<QByteArray> from_b = theirs_b.finish();
    expected.insert(expected.end(), from_b.begin(), from_b.end());
    std::vector<QByteArray> got = window_frames();
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    // Each frame names the host it came from, its address telling which.
    for (qsizetype i = 0; i < parts().captured().size(); ++i) {
        const bool from_a = address_text(parts().captured()[i].src_ip) == a.address ||
                            address_text(parts().captured()[i].dst_ip) == a.address;
        const QString source = from_a ? "kr-a:" + a.interface : "kr-b:" + b.interface;
        EXPECT_TRUE(parts().payloads()[i].layers_text().contains("Frame\n  Source: " + source + "\n"))
            << parts().payloads()[i].layers_text().left(200).toStdString();
    }
    click(parts().btn_stop());
    EXPECT_TRUE(wait_for(
        [&] {
        return RemoteHosts::process_names(a.ns) == QStringList{"sshd"} &&
               RemoteHosts::process_names(b.ns) == QStringList{"sshd"};
        },
        10000));
}

// The link to the host goes down mid-capture: ssh notices within seconds,
// says so, and the frames that came stay.
TEST_F(RemoteTest, TheNetworkCutGivesSshsLineAndWhatArrivedStays) {
    const Host& host = hosts->hosts[0];
    start({"kr-a:" + host.interface});
    ASSERT_TRUE(wait_for_remote_tcpdump(host));
    ping(host);
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() >= 6; }));
    const qsizetype arrived = parts().captured().size();
    ASSERT_EQ(
        run_command("ip", {"-n", hosts->client_ns, "link", "set", host.client_interface, "down"}).exit_code,
        0);
    ASSERT_TRUE(wait_for([&] { return !sniff_errors().isEmpty(); }));
    EXPECT_TRUE(sniff_errors().constFirst().contains(host.address + " not responding"))
        << sniff_errors().constFirst().toStdString();
    EXPECT_TRUE(wait_for([&] { return shows_stopped(); }));
    EXPECT_EQ(parts().captured().size(), arrived);
}

}  // namespace
}  // namespace kestrune::test
