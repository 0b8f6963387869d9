// The real kestrune binary capturing into a --write file, ended from outside
// as a shutdown, a terminal or a logout ends it (SIGTERM, SIGINT, SIGHUP),
// and killed outright (SIGKILL): the file must read to its last whole frame
// in every case, and the first three stop the capture as STOP does. A FIFO
// whose reader goes away is a write failure, not the end of the window. The
// program runs in a network namespace of the test's own, capturing on its
// loopback, where the test's own datagrams are the only traffic.
#include "capture_files/pcap_file_reader.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace kestrune::test {
namespace {

const QString kBinary = QStringLiteral(KESTRUNE_BINARY);
const QString kProbe = QStringLiteral(KESTRUNE_STARTUP_PROBE);

class Termination : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
        ns = QStringLiteral("kt-term-%1").arg(getpid());
        for (const QStringList& step :
             {QStringList{"netns", "add", ns}, QStringList{"-n", ns, "link", "set", "lo", "up"}}) {
            const CommandOutcome done = run_command("ip", step);
            ASSERT_EQ(done.exit_code, 0) << step.join(' ').toStdString() << ": " << done.output.toStdString();
        }
        made_ns = true;
        // Datagrams to a port nobody listens on, every millisecond: each
        // brings its port-unreachable reply too.
        traffic.start("ip", {"netns", "exec", ns, "python3", "-c",
                             "import socket, time\n"
                             "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                             "while True:\n"
                             "    try: s.sendto(b'k' * 200, ('127.0.0.1', 40406))\n"
                             "    except OSError: pass\n"
                             "    time.sleep(0.001)\n"});
        ASSERT_TRUE(traffic.waitForStarted(kEventWaitMs));
    }
    void TearDown() override {
        if (traffic.state() != QProcess::NotRunning) {
            traffic.kill();
            traffic.waitForFinished(kEventWaitMs);
        }
        if (made_ns) run_command("ip", {"netns", "del", ns});
    }

    // The window, START pressed by the probe, capturing on the namespace's
    // loopback into `write_path`.
    void start_window(QProcess& window, const QStringList& probe_settings, const QString& write_path) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("KESTRUNE_PROBE_REPORT", report_path());
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList program = {kBinary, "--interface", "lo", "--write", write_path};
        const QStringList arguments =
            QStringList{"netns", "exec", ns, "env", "LD_PRELOAD=" + kProbe, "KESTRUNE_PROBE_PRESS_START=1"} +
            probe_settings + program;
        window.start("ip", arguments);
        ASSERT_TRUE(window.waitForStarted(kEventWaitMs)) << window.errorString().toStdString();
    }

    QString report_path() const { return home.filePath("report.json"); }
    QJsonObject report() const {
        QFile file(report_path());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    QString ns;
    bool made_ns = false;
    QProcess traffic;
    QTemporaryDir home;
};

struct FileRead {
    qint64 frames = 0;
    QString error;
};

FileRead read_whole(const QString& path) {
    FileRead read;
    PcapFileReader reader(path);
    if (!reader.is_open()) {
        read.error = reader.error();
        return read;
    }
    if (const auto broken = reader.read_all([](const CapturedFrame&) {})) read.error = *broken;
    read.frames = reader.frames_read();
    return read;
}

TEST_F(Termination, ASignalEndsTheCaptureAndTheFileReadsToItsLastWholeFrame) {
    const struct {
        const char* name;
        std::vector<int> sent;
        int ends_by;
        bool stops_as_stop_does;
        bool started_with_sighup_ignored;
    } cases[] = {
        {"SIGTERM", {SIGTERM}, SIGTERM, true, false},
        {"SIGINT", {SIGINT}, SIGINT, true, false},
        {"SIGHUP", {SIGHUP}, SIGHUP, true, false},
        {"SIGKILL", {SIGKILL}, SIGKILL, false, false},
        // As under nohup: the ignored signal stays ignored, the next one ends it.
        {"SIGHUP started ignored, then SIGTERM", {SIGHUP, SIGTERM}, SIGTERM, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(report_path());
        // A file of its own: frames of an earlier case's run must not count.
        const QString path = home.filePath(QStringLiteral("%1.pcap").arg(c.name).replace(' ', '-'));
        QProcess window;
        if (c.started_with_sighup_ignored) window.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        start_window(window, {"KESTRUNE_PROBE_HOLD=1"}, path);
        // Killed while frames keep coming: the file is being written at that moment.
        ASSERT_TRUE(QTest::qWaitFor([&] { return read_whole(path).frames >= 50; }, kEventWaitMs))
            << "no frames reached the file";
        const qint64 before = read_whole(path).frames;
        const pid_t pid = pid_t(window.processId());
        ASSERT_GT(pid, 0);
        for (std::size_t i = 0; i < c.sent.size(); ++i) {
            if (i > 0) {
                // The signal before was ignored: capture goes on, into the file.
                const qint64 then = read_whole(path).frames;
                const auto went_on = [&] { return read_whole(path).frames >= then + 500; };
                const auto ended = [&] { return window.state() == QProcess::NotRunning; };
                ASSERT_TRUE(QTest::qWaitFor([&] { return ended() || went_on(); }, kEventWaitMs));
            }
            // Never kill(0, …): that would be the test's own process group.
            ASSERT_EQ(window.state(), QProcess::Running) << "ended by signal " << window.exitCode();
            ASSERT_EQ(::kill(pid, c.sent[i]), 0);
        }
        ASSERT_TRUE(window.waitForFinished(kEventWaitMs)) << "still running after the signal";
        // The signal still ends the program, for whoever sent it to see.
        EXPECT_EQ(window.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(window.exitCode(), c.ends_by);

        const FileRead read = read_whole(path);
        EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_GE(read.frames, before);
        if (!QStandardPaths::findExecutable("tcpdump").isEmpty()) {
            const CommandOutcome tcpdump = run_command("tcpdump", {"-n", "-r", path}, kEventWaitMs);
            EXPECT_EQ(tcpdump.exit_code, 0) << tcpdump.output.right(400).toStdString();
            EXPECT_FALSE(tcpdump.output.contains("truncated")) << tcpdump.output.right(400).toStdString();
        }
        if (!c.stops_as_stop_does) continue;
        const QJsonArray lines = report()["log_lines"].toArray();
        ASSERT_FALSE(lines.isEmpty()) << "the program never ended its event loop";
        EXPECT_TRUE(lines.last().toString().endsWith(QStringLiteral("⬛ Monitoring stopped")))
            << lines.last().toString().toStdString();
    }
}

TEST_F(Termination, AFifoWhoseReaderLeavesIsAWriteFailureAndCaptureGoesOn) {
    const QString fifo = home.filePath("capture.fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A reader that takes a little and goes.
    QProcess reader;
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.start("head", {"-c", "100000", fifo});
    ASSERT_TRUE(reader.waitForStarted(kEventWaitMs));
    QProcess window;
    start_window(window, {"KESTRUNE_PROBE_PACKETS_AFTER_WARNING=1"}, fifo);
    ASSERT_TRUE(window.waitForFinished(kEventWaitMs)) << "the probe never closed the window";
    ASSERT_EQ(window.exitStatus(), QProcess::NormalExit) << "ended by signal " << window.exitCode();
    EXPECT_EQ(window.exitCode(), 0);
    const QJsonObject seen = report();
    EXPECT_TRUE(seen["capture_warning_line"].toString().endsWith(
        QStringLiteral("⚠ capture file error: %1: Broken pipe").arg(fifo)))
        << seen["capture_warning_line"].toString().toStdString();
    EXPECT_GT(seen["packets_later"].toInt(), seen["packets_at_warning"].toInt()) << "capture went no further";
    EXPECT_TRUE(reader.waitForFinished(kEventWaitMs));
}

}  // namespace
}  // namespace kestrune::test
