// The real worker on real libpcap: a ping across a veth pair between two
// network namespaces that the test creates reaches all three views. The
// window must capture inside one of them, so the test runs its own binary
// again there (`ip netns exec`); only documentation addresses are used and
// nothing leaves the pair.
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"
#include "window/detailed_log_view.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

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

TEST(LiveCapture, PingInANamespaceReachesAllThreeViews) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
    if (qEnvironmentVariableIsSet(kPeerVariable)) GTEST_SKIP() << "this is the inner run";
    NamespacePair pair;
    ASSERT_TRUE(pair.failure.isEmpty()) << pair.failure.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPeerVariable, pair.peer_ns);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const CommandOutcome inner = run_command("ip",
                              {"netns", "exec", pair.window_ns, QCoreApplication::applicationFilePath(),
                               "--gtest_filter=LiveCaptureInside.*"},
                              45000, environment);
    EXPECT_EQ(inner.exit_code, 0) << inner.output.toStdString();
    EXPECT_TRUE(inner.output.contains("[  PASSED  ] 1 test")) << inner.output.toStdString();
    EXPECT_FALSE(inner.output.contains("SKIPPED")) << inner.output.toStdString();
}

// Runs inside the window's namespace, started by the test above.
TEST(LiveCaptureInside, PingReachesAllThreeViews) {
    const QString peer_ns = qEnvironmentVariable(kPeerVariable);
    if (peer_ns.isEmpty()) GTEST_SKIP() << "started by LiveCapture inside its namespace";
    isolate_settings();
    set_capture_source_factory({});  // real libpcap
    MonitorWindow window;
    window.show();
    window.btn_start->click();

    auto echo_index = [&]() -> qsizetype {
        for (qsizetype i = 0; i < window.captured.size(); ++i) {
            const PacketRow& row = window.captured[i];
            if (row.protocol == "ICMP" && row.src_ip == kPeerAddress && row.dst_ip == kWindowAddress) return i;
        }
        return -1;
    };
    QProcess ping;
    QElapsedTimer deadline;
    deadline.start();
    while (echo_index() < 0 && deadline.elapsed() < 20000) {
        if (ping.state() == QProcess::NotRunning)
            ping.start("ip", {"netns", "exec", peer_ns, "ping", "-c", "1", "-W", "1", kWindowAddress});
        QTest::qWait(50);
    }
    ping.waitForFinished(3000);
    const QStringList warnings = [&] {
        QStringList lines;
        for (const QString& line : window.console->toPlainText().split('\n'))
            if (line.contains(QStringLiteral("⚠"))) lines << line;
        return lines;
    }();
    const qsizetype i = echo_index();
    ASSERT_GE(i, 0) << "no echo request captured; log warnings: " << warnings.join(" | ").toStdString();
    // The views show it at the next display tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.table->rowCount() > i; }, 5000));

    EXPECT_EQ(window.table->item(int(i), 1)->text(), "ICMP");
    EXPECT_EQ(window.table->item(int(i), 2)->text(), kPeerAddress);
    EXPECT_EQ(window.table->item(int(i), 9)->text(), "8");  // echo request
    EXPECT_TRUE(window.packet_list->item(int(i))->text().contains("ICMP  198.51.100.2 → 198.51.100.1"));
    const QString log = window.console->toPlainText();
    EXPECT_TRUE(log.contains("198.51.100.2")) << log.toStdString();
    EXPECT_TRUE(log.contains("ICMP: type=8 code=0")) << log.toStdString();
    EXPECT_FALSE(window.payloads[i].bytes().isEmpty());

    window.btn_stop->click();
    EXPECT_EQ(window.lbl_status->text(), "STOPPED");
}

}  // namespace
}  // namespace kestrune::test
