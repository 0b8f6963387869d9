// The capture helper as whoever may run it can run it, in a network
// namespace of this test's own (its loopback only, up and silent): the names
// it refuses before libpcap sees them, its capabilities gone before its
// filter is compiled, the bounds on that compile, SIGTERM while it compiles,
// and a drop of its capabilities that fails. Needs root (CI runs as root);
// skips otherwise.
#include "tests/support/test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// Each wait here ends at its event, normally within milliseconds; the
// bound is for a loaded sanitizer build.
constexpr int kBoundMs = 120000;

const QString kHelper = QStringLiteral(KESTRUNE_CAPTURE_HELPER_PATH);

// One helper run inside the namespace: `ip netns exec` becomes the helper
// itself, so the process is the helper.
struct HelperRun {
    QProcess process;
    QByteArray report;  // its standard error

    HelperRun(const QString& ns, const QStringList& command) {
        process.start(QStringLiteral("ip"), QStringList{"netns", "exec", ns} + command);
    }
    ~HelperRun() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kBoundMs);
        }
    }
    // Closes its input, as STOP does, and waits for its end.
    bool end() {
        process.closeWriteChannel();
        return wait();
    }
    bool wait() {
        const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(kBoundMs);
        report += process.readAllStandardError();
        return ended;
    }
    QString report_text() const { return QString::fromLocal8Bit(report); }
    // The line of /proc/PID/status that begins with `key`, empty once it has ended.
    QString status_line(const QString& key) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return {};
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(key.toLatin1())) return QString::fromLatin1(line);
        return {};
    }
};

class CaptureHelperRights : public ::testing::Test {
protected:
    static inline QString ns;
    static inline QString skip_reason;

    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            skip_reason = "needs root to create a network namespace and capture";
            return;
        }
        // Left-overs of a run that was killed go first.
        static const QRegularExpression ours("^kst-rights-(\\d+)\\b");
        for (const QString& line : kestrune::test::run_command("ip", {"netns", "list"}).output.split('\n'))
            if (const auto m = ours.match(line); m.hasMatch() && ::kill(m.captured(1).toInt(), 0) != 0)
                kestrune::test::run_command("ip", {"netns", "del", line.section(' ', 0, 0)});
        ns = QStringLiteral("kst-rights-%1").arg(getpid());
        const auto added = kestrune::test::run_command("ip", {"netns", "add", ns});
        const auto up = kestrune::test::run_command("ip", {"-n", ns, "link", "set", "lo", "up"});
        if (added.exit_code != 0 || up.exit_code != 0)
            skip_reason = "cannot create the test namespace: " + added.output + up.output;
    }
    static void TearDownTestSuite() {
        if (!ns.isEmpty()) kestrune::test::run_command("ip", {"netns", "del", ns});
    }
    void SetUp() override {
        if (!skip_reason.isEmpty()) GTEST_SKIP() << skip_reason.toStdString();
    }
};

// The mended fault: libpcap's other capture modules opened with the
// helper's capabilities ("dbus://unixexec:…" ran a shell, "nfqueue:5" took
// the queue over). Only what the kernel lists as a network interface, and
// "any", opens now; every other name is refused before libpcap sees it.
TEST_F(CaptureHelperRights, OpensOnlyANetworkInterfaceAndRefusesEveryOtherNameBeforeLibpcap) {
    QTemporaryDir dir;
    const QString proof = dir.filePath("shell-ran");
    const QString not_an_interface =
        QStringLiteral(": not a network interface (the capture helper opens only the system's network "
                       "interfaces and \"any\")\n");
    const struct {
        QString name;
        QString report;  // its first line
    } cases[] = {
        {"dbus://unixexec:path=/bin/sh,argv1=-c,argv2=touch%20" + proof,
         "failure -5 dbus://unixexec:path=/bin/sh,argv1=-c,argv2=touch%20" + proof + not_an_interface},
        {"dbus-system", "failure -5 dbus-system" + not_an_interface},
        {"nflog:5", "failure -5 nflog:5" + not_an_interface},
        {"nfqueue:5", "failure -5 nfqueue:5" + not_an_interface},
        {"bluetooth-monitor", "failure -5 bluetooth-monitor" + not_an_interface},
        {"usbmon0", "failure -5 usbmon0" + not_an_interface},
        {"veth-none0",
         "failure -5 veth-none0: No such device exists (the system lists no network interface of that name)\n"},
        {"lo", "active lo\n"},
        {"any", "active any\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        HelperRun helper(ns, {kHelper, "--interface", c.name});
        // A refused name ends the helper by itself; an interface captures until STOP.
        if (!c.report.startsWith("active ")) {
            ASSERT_TRUE(helper.wait());
        }
        ASSERT_TRUE(helper.end());
        EXPECT_EQ(helper.report_text().section('\n', 0, 0) + '\n', c.report);
        EXPECT_EQ(helper.process.exitCode(), c.report.startsWith("active ") ? 0 : 1);
    }
    EXPECT_FALSE(QFileInfo::exists(proof)) << "the helper ran a shell";
}

// The mended faults: the filter was compiled with the capabilities held,
// without bound, and SIGTERM only raised a flag the compile never looked
// at. Now the capabilities are gone before the compile begins, and SIGTERM
// ends the helper there at once, as a stop before the capture began.
TEST_F(CaptureHelperRights, CompilesTheFilterWithoutCapabilitiesAndEndsThereOnSigterm) {
    HelperRun helper(ns, {kHelper, "--interface", "lo", "--filter", kestrune::test::costly_capture_filter(8000)});
    ASSERT_TRUE(helper.process.waitForStarted(kBoundMs));
    // Started by root, with every capability: they go once the capture is open.
    const QDeadlineTimer deadline(kBoundMs);
    while (helper.process.state() == QProcess::Running &&
           !helper.status_line("CapEff:").contains(QRegularExpression("^CapEff:\\s+0+$"))) {
        ASSERT_FALSE(deadline.hasExpired()) << "the capabilities were never given up";
        QThread::msleep(1);
    }
    ASSERT_EQ(helper.process.state(), QProcess::Running) << helper.report_text().toStdString();
    EXPECT_TRUE(helper.status_line("NoNewPrivs:").contains(QRegularExpression("^NoNewPrivs:\\s+1$")));
    EXPECT_TRUE(helper.status_line("CapPrm:").contains(QRegularExpression("^CapPrm:\\s+0+$")));
    ::kill(pid_t(helper.process.processId()), SIGTERM);
    ASSERT_TRUE(helper.wait()) << "SIGTERM did not end the compile";
    // Ended by the stop, in the compile: no capture began, nothing failed.
    EXPECT_EQ(helper.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.process.exitCode(), 0);
    EXPECT_EQ(helper.report_text(), "") << "the capture began: the filter was compiled";
}

// A filter beyond the compile's bounds is refused as too costly, in other
// words than a wrong one; 64 KiB of it once took minutes and gigabytes.
TEST_F(CaptureHelperRights, AFilterTooCostlyToCompileIsToldApartFromAWrongOne) {
    const struct {
        const char* name;
        QString filter;
        QString failure;
    } cases[] = {
        {"wrong", "tcp port eighty", "bad capture filter: unknown port 'eighty'"},
        {"8,000 characters", kestrune::test::costly_capture_filter(8000),
         "capture filter too costly to compile: more than 5 s of processor time"},
        {"64 KiB", kestrune::test::costly_capture_filter(64 * 1024),
         "capture filter too costly to compile: more than 1024 MiB of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperRun helper(ns, {kHelper, "--interface", "lo", "--filter", c.filter});
        ASSERT_TRUE(helper.wait());
        // Its one line of report (a sanitizer build may warn beside it).
        EXPECT_TRUE(helper.report_text().split('\n').contains("failure -1 " + c.failure))
            << helper.report_text().toStdString();
        EXPECT_EQ(helper.process.exitCode(), 1);
        EXPECT_TRUE(helper.process.readAllStandardOutput().isEmpty()) << "a capture stream began";
    }
}

// The mended fault: a capset that failed went unnoticed, and the helper
// captured on with its capabilities. It now captures nothing.
TEST_F(CaptureHelperRights, ACapabilityDropThatFailsCapturesNothing) {
    HelperRun helper(ns, {QStringLiteral(KESTRUNE_DENY_CAPSET_PATH), kHelper, "--interface", "lo"});
    ASSERT_TRUE(helper.wait()) << "the helper captured on";
    EXPECT_EQ(helper.report_text(), "failure -1 cannot give up the capture capabilities: Operation not permitted\n");
    EXPECT_EQ(helper.process.exitCode(), 1);
    EXPECT_TRUE(helper.process.readAllStandardOutput().isEmpty()) << "a capture stream began";
}

}  // namespace
