// The --remote value and the ssh command line built from it: values that
// ssh or a shell would read as more than a name are refused, and the remote
// command, run by a real POSIX shell as sshd runs it, hands the interface
// and the capture filter to tcpdump as single arguments whatever they hold.
#include "capture/remote_capture_command.h"
#include "capture/remote_capture_source.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestrune;
using kestrune::test::kEventWaitMs;

namespace {

TEST(RemoteTarget, ValuesAndRefusals) {
    struct Good {
        const char* value;
        std::optional<QString> user;
        QString host;
        std::optional<QString> interface;
    };
    const Good good[] = {
        {"server", {}, "server", {}},
        {"ops@server.example:eth0", QStringLiteral("ops"), "server.example", QStringLiteral("eth0")},
        {"198.51.100.2:any", {}, "198.51.100.2", QStringLiteral("any")},
        {"[2001:db8::2]:br-lan.100", {}, "2001:db8::2", QStringLiteral("br-lan.100")},
        {"root@[2001:db8::2]", QStringLiteral("root"), "2001:db8::2", {}},
        {"kr-a:kr1a", {}, "kr-a", QStringLiteral("kr1a")},
        // An "@" after the host's ":" is the interface's: Linux allows it in a name.
        {"web1:veth0@lan", {}, "web1", QStringLiteral("veth0@lan")},
        {"ops@web1:veth0@lan", QStringLiteral("ops"), "web1", QStringLiteral("veth0@lan")},
        {"[2001:db8::2]:eth0@x", {}, "2001:db8::2", QStringLiteral("eth0@x")},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.value);
        const auto parsed = parse_remote_target(QString::fromLatin1(g.value));
        ASSERT_TRUE(std::holds_alternative<RemoteTarget>(parsed)) << std::get<QString>(parsed).toStdString();
        EXPECT_EQ(std::get<RemoteTarget>(parsed), (RemoteTarget{g.user, g.host, g.interface}));
    }
    // Each would reach ssh as an option, or a shell as more than a word.
    const char* const refused[] = {
        "-oProxyCommand=touch /tmp/x",
        "-oProxyCommand=sh",
        "ops@-oProxyCommand=x",
        "-l@server",
        "server:-i",
        "'server'",
        "\"server\"",
        "server;id",
        "ser ver",
        "server:eth0;id",
        "server:$(id)",
        "",
        "@server",
        "ops@",
        "server:",
        "[server]",
        "[2001:db8::2",
        "[2001:db8::2]eth0",
        "a@b@c",
        "server\nother",
    };
    for (const char* value : refused) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(std::holds_alternative<QString>(parse_remote_target(QString::fromLatin1(value))));
    }
}

TEST(SshCaptureArguments, OptionsBeforeTheDestinationAndNothingAfterItUnquoted) {
    const RemoteTarget target{QStringLiteral("ops"), QStringLiteral("server"), QStringLiteral("eth0")};
    const QStringList arguments = ssh_capture_arguments(target, QStringLiteral("udp"));
    const qsizetype end_of_options = arguments.indexOf(QStringLiteral("--"));
    ASSERT_GE(end_of_options, 0);
    EXPECT_EQ(arguments.at(end_of_options + 1), QStringLiteral("server"));
    const QStringList options = arguments.mid(0, end_of_options);
    EXPECT_TRUE(options.contains(QStringLiteral("BatchMode=yes")));
    // Nothing of the user's config for this host rides along: no forwarded
    // port, no command run on this side.
    EXPECT_TRUE(options.contains(QStringLiteral("ClearAllForwardings=yes")));
    EXPECT_TRUE(options.contains(QStringLiteral("PermitLocalCommand=no")));
    EXPECT_EQ(options.at(options.indexOf(QStringLiteral("-l")) + 1), QStringLiteral("ops"));
    EXPECT_FALSE(options.contains(QStringLiteral("-t")));
    EXPECT_FALSE(options.contains(QStringLiteral("-tt")));
}

// The remote command as sshd runs it: the words ssh sends, joined by
// spaces, given to `sh -c`; a tcpdump of the test's own prints what it got.
TEST(SshCaptureArguments, TheRemoteShellHandsEachValueToTcpdumpAsOneArgument) {
    QTemporaryDir dir;
    const QString fake = dir.filePath("tcpdump");
    {
        QFile file(fake);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n");
    }
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case {
        std::optional<QString> interface;
        std::optional<QString> filter;
        QStringList expected;
    };
    const QString self = QStringLiteral("not (host 198.51.100.1 and tcp port 40000 and tcp port 22)");
    const Case cases[] = {
        {{}, {}, {"-U", "-s", "0", "-w", "-", "--", self}},
        {QStringLiteral("eth0"), {}, {"-U", "-s", "0", "-w", "-", "-i", "eth0", "--", self}},
        {{},
         QStringLiteral("udp port 53 and host 'x' or \"y\" $(touch gotcha) `id` ; exit 3 \\"),
         {"-U", "-s", "0", "-w", "-", "--",
          self + " and (udp port 53 and host 'x' or \"y\" $(touch gotcha) `id` ; exit 3 \\)"}},
    };
    for (const Case& c : cases) {
        const RemoteTarget target{{}, QStringLiteral("server"), c.interface};
        const QStringList arguments = ssh_capture_arguments(target, c.filter);
        const QString remote_command =
            arguments.mid(arguments.indexOf(QStringLiteral("server")) + 1).join(' ');
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", dir.path() + ":" + environment.value("PATH"));
        environment.insert("SSH_CLIENT", "198.51.100.1 40000 22");
        shell.setProcessEnvironment(environment);
        shell.setWorkingDirectory(dir.path());
        shell.start("sh", {"-c", remote_command});
        // Standard input stays open, as ssh's does until STOP.
        ASSERT_TRUE(shell.waitForFinished(kEventWaitMs));
        QStringList got;
        for (const QString& line :
             QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            got << line.mid(1, line.size() - 2);
        EXPECT_EQ(got, c.expected);
        EXPECT_FALSE(QFile::exists(dir.filePath("gotcha")));
    }
    // Without $SSH_CLIENT its session could not be left out: no capture.
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", dir.path() + ":" + environment.value("PATH"));
    environment.remove("SSH_CLIENT");
    shell.setProcessEnvironment(environment);
    const QStringList arguments = ssh_capture_arguments(RemoteTarget{{}, QStringLiteral("server"), {}}, {});
    shell.start("sh", {"-c", arguments.mid(arguments.indexOf(QStringLiteral("server")) + 1).join(' ')});
    ASSERT_TRUE(shell.waitForFinished(kEventWaitMs));
    EXPECT_EQ(shell.exitCode(), 1);
    EXPECT_TRUE(shell.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(shell.readAllStandardError().contains("SSH_CLIENT"));
}

TEST(RemoteFailureText, KeepsWhatSaysWhy) {
    // Output made up only of tcpdump's usual start and end messages gives an empty text, since
    // none of it explains a failure.
    EXPECT_EQ(
        remote_failure_text("tcpdump: listening on eth0, link-type EN10MB (Ethernet), snapshot length 262144 "
                            "bytes\n12 packets captured\n12 packets received by filter\n0 packets dropped by "
                            "kernel\n"),
        QString());
    EXPECT_EQ(remote_failure_text("root@198.51.100.2: Permission denied (publickey).\n"),
              "root@198.51.100.2: Permission denied (publickey).");
    // Lines that are kept are joined with "; " into one, and the final newline leaves no separator
    // behind.
    EXPECT_EQ(
        remote_failure_text("tcpdump: nosuch: No such device exists\n(SIOCGIFHWADDR: No such device)\n"),
        "tcpdump: nosuch: No such device exists; (SIOCGIFHWADDR: No such device)");
}

}  // namespace
