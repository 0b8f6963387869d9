// Live capture on a chosen interface, into a --write file, on real libpcap:
// two network namespaces joined by two veth pairs, the window's end of one
// of them carrying the default route, so that only --interface can make the
// capture take the other. The peer sends UDP datagrams over that other pair
// while its own tcpdump records them; tshark then reads both files and finds
// the same frames, in order, byte for byte, over two capture runs (the
// second appended to the file). The test runs its own binary again inside
// the window's namespace; only documentation addresses are used and
// nothing leaves the pairs. IPv6 is off in both namespaces, so no traffic
// but the test's own crosses the pairs.
#include "app/gui/startup_options.h"
#include "capture/pcap_default_interface.h"
#include "capture_files/pcap_file_reader.h"
#include "detailed_log/gui/detailed_log_view.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QPlainTextEdit>  // the detailed log is one of the two
#include <QTextEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrune::test {
namespace {

const char* const kPeerVariable = "KESTRUNE_FILES_PEER_NS";
const QString kWindowAddress = QStringLiteral("198.51.100.1");
const QString kPeerAddress = QStringLiteral("198.51.100.2");
const QString kOtherPeerAddress = QStringLiteral("198.51.100.3");  // a source the target address rejects

QString id() { return QString::number(getpid()); }
// The window's end of the pair the test captures on, and of the default route's pair.
QString capture_interface(const QString& pid) { return "kfa" + pid; }
QString default_interface(const QString& pid) { return "kfc" + pid; }
QString peer_interface(const QString& pid) { return "kfb" + pid; }

class NamespacePair {
public:
    NamespacePair() {
        const QString pid = id();
        window_ns = "kf-win-" + pid;
        peer_ns = "kf-peer-" + pid;
        const QString no_ipv6 =
            "echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6; echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6";
        const QList<QStringList> steps = {
            {"ip", "netns", "add", window_ns},
            {"ip", "netns", "add", peer_ns},
            {"ip", "netns", "exec", window_ns, "sh", "-c", no_ipv6},
            {"ip", "netns", "exec", peer_ns, "sh", "-c", no_ipv6},
            {"ip", "link", "add", capture_interface(pid), "netns", window_ns, "type", "veth", "peer", "name",
             peer_interface(pid), "netns", peer_ns},
            {"ip", "link", "add", default_interface(pid), "netns", window_ns, "type", "veth", "peer", "name",
             "kfe" + pid, "netns", peer_ns},
            {"ip", "-n", window_ns, "addr", "add", kWindowAddress + "/25", "dev", capture_interface(pid)},
            {"ip", "-n", peer_ns, "addr", "add", kPeerAddress + "/25", "dev", peer_interface(pid)},
            {"ip", "-n", peer_ns, "addr", "add", kOtherPeerAddress + "/25", "dev", peer_interface(pid)},
            {"ip", "-n", window_ns, "addr", "add", "198.51.100.129/25", "dev", default_interface(pid)},
            {"ip", "-n", peer_ns, "addr", "add", "198.51.100.130/25", "dev", "kfe" + pid},
            {"ip", "-n", window_ns, "link", "set", "lo", "up"},
            {"ip", "-n", window_ns, "link", "set", capture_interface(pid), "up"},
            {"ip", "-n", window_ns, "link", "set", default_interface(pid), "up"},
            {"ip", "-n", peer_ns, "link", "set", peer_interface(pid), "up"},
            {"ip", "-n", peer_ns, "link", "set", "kfe" + pid, "up"},
            {"ip", "-n", window_ns, "route", "add", "default", "via", "198.51.100.130"},
        };
        for (const QStringList& step : steps) {
            const CommandOutcome result = run_command(step[0], step.mid(1));
            if (result.exit_code != 0) {
                failure = step.join(' ') + ": " + result.output;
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

TEST(FilesLive, WriteAndInterfaceInNamespaces) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
    if (qEnvironmentVariableIsSet(kPeerVariable)) GTEST_SKIP() << "this is the inner run";
    for (const char* tool : {"tcpdump", "tshark"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " not installed";
    NamespacePair pair;
    ASSERT_TRUE(pair.failure.isEmpty()) << pair.failure.toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kPeerVariable, pair.peer_ns);
    environment.insert("KESTRUNE_FILES_PID", id());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const CommandOutcome inner = run_command(
        "ip",
        {"netns", "exec", pair.window_ns, QCoreApplication::applicationFilePath(),
         "--gtest_filter=FilesLiveInside.*"},
        kInnerRunWaitMs, environment);
    EXPECT_EQ(inner.exit_code, 0) << inner.output.toStdString();
    EXPECT_TRUE(inner.output.contains("[  PASSED  ] 2 tests")) << inner.output.toStdString();
    EXPECT_FALSE(inner.output.contains("SKIPPED")) << inner.output.toStdString();
}

// Inside the window's namespace, started by the test above.
class FilesLiveInside : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ns = qEnvironmentVariable(kPeerVariable);
        pid = qEnvironmentVariable("KESTRUNE_FILES_PID");
        if (peer_ns.isEmpty()) GTEST_SKIP() << "started by FilesLive inside its namespace";
        isolate_settings();
        // A receiver, so that the datagrams draw no port-unreachable replies.
        receiver = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        inet_pton(AF_INET, kWindowAddress.toLatin1().constData(), &address.sin_addr);
        ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        window.reset();
        set_capture_source_factory({});
        if (receiver >= 0) close(receiver);
    }

    void open_window(const StartupOptions& options) {
        window = std::make_unique<MonitorWindow>();
        window->show();
        apply_startup_options(*window, options);
    }

    // Whether libpcap's socket is bound to the capture interface and running.
    bool capturing() const { return packet_socket_running(capture_interface(pid)); }

    // One capture run: START, the peer's `sender` script once the capture is
    // active, STOP once the window holds `seen` datagrams.
    void capture_run(const QString& sender, int seen) {
        test_access(*window).btn_start()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return capturing(); }, kEventWaitMs))
            << "the capture never became active";
        const CommandOutcome sent = run_command("ip", {"netns", "exec", peer_ns, "bash", "-c", sender});
        ASSERT_EQ(sent.exit_code, 0) << sent.output.toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return datagrams_seen() == seen; }, kEventWaitMs))
            << "the window saw " << datagrams_seen() << " of " << seen << " datagrams";
        test_access(*window).btn_stop()->click();
        // The run has ended (and flushed its file) once its socket is gone.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !capturing() && !test_access(*window).sniffer()->isRunning(); }, kEventWaitMs));
    }
    // The datagrams numbered [first, last) from the peer's own address.
    void capture_run(int first, int last) { capture_run(datagrams(first, last), last); }

    static QString datagrams(int first, int last, const QString& from = kPeerAddress) {
        // Python binds the source address; bash's /dev/udp cannot.
        return QStringLiteral("python3 -c \"import socket, time\n"
                              "for i in range(%1, %2):\n"
                              "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                              "    s.bind(('%3', 0))\n"
                              "    s.sendto(b'kestrune-files-%d' % i, ('%4', %5))\n"
                              "    s.close()\n"
                              "    time.sleep(0.02)\"")
            .arg(first)
            .arg(last)
            .arg(from, kWindowAddress)
            .arg(kPort);
    }

    int datagrams_seen() const {
        int n = 0;
        for (const PacketRow& row : test_access(*window).captured())
            n += row.protocol == PacketProtocol::UDP && address_text(row.src_ip) == kPeerAddress &&
                 address_text(row.dst_ip) == kWindowAddress && row.dst_port == kPort;
        return n;
    }

    QStringList warnings() const {
        QStringList found;
        for (const QString& line : test_access(*window).console()->toPlainText().split('\n'))
            if (line.contains(QStringLiteral("⚠"))) found << line;
        return found;
    }

    static constexpr int kPort = 40404;
    QString peer_ns, pid;
    int receiver = -1;
    std::unique_ptr<MonitorWindow> window;
};

// How many whole frames a file holds so far.
qint64 frames_in(const QString& path) {
    PcapFileReader reader(path);
    if (!reader.is_open()) return 0;
    reader.read_all([](const CapturedFrame&) {});
    return reader.frames_read();
}

// tshark's hex dump of every frame of a file, one text per frame.
QStringList frames_as_tshark_reads_them(const QString& path) {
    QProcess tshark;
    tshark.start("tshark", {"-r", path, "-x"});
    EXPECT_TRUE(tshark.waitForFinished(kEventWaitMs));
    EXPECT_EQ(tshark.exitCode(), 0) << tshark.readAllStandardError().toStdString();
    QStringList frames;
    for (const QString& block : QString::fromUtf8(tshark.readAllStandardOutput()).split("\n\n"))
        if (!block.trimmed().isEmpty()) frames << block.trimmed();
    return frames;
}

TEST_F(FilesLiveInside, WriteFileHoldsTheFramesThePeerSentOnTheChosenInterface) {
    ASSERT_EQ(default_capture_interface(), default_interface(pid)) << "without --interface the other pair is taken";
    QTemporaryDir dir;
    const QString ours = dir.filePath("kestrune.pcap"), theirs = dir.filePath("peer.pcap");

    // The peer's own record of the pair, from before the first frame to after the last.
    QProcess tcpdump;
    tcpdump.start("ip", {"netns", "exec", peer_ns, "tcpdump", "-i", peer_interface(pid), "-n", "--immediate-mode", "-U", "-Z", "root", "-w", theirs});
    QByteArray tcpdump_started;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
        tcpdump.waitForReadyRead(50);
        tcpdump_started += tcpdump.readAllStandardError();
        return tcpdump_started.contains("listening on") || tcpdump.state() == QProcess::NotRunning;
        },
        kEventWaitMs));
    ASSERT_EQ(tcpdump.state(), QProcess::Running) << tcpdump_started.toStdString();

    StartupOptions options;
    options.interface_name = capture_interface(pid);
    options.write_path = ours;
    open_window(options);
    capture_run(0, 6);
    // The second run, appended to the same file, keeps only the peer's own
    // address: the datagrams from its other address are not shown, but the
    // file holds them, and the last datagram (shown) marks that all were read.
    test_access(*window).ip_edit()->setText(kPeerAddress);
    window->apply_filter();
    capture_run(datagrams(6, 12, kOtherPeerAddress) + QStringLiteral("; ") + datagrams(12, 13), 7);
    EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
    // A third run ends with the window, not with STOP: closing flushes the file too.
    test_access(*window).btn_start()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return capturing(); }, kEventWaitMs));
    const CommandOutcome sent = run_command("ip", {"netns", "exec", peer_ns, "bash", "-c", datagrams(13, 15)});
    ASSERT_EQ(sent.exit_code, 0) << sent.output.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return datagrams_seen() == 9; }, kEventWaitMs));
    window->close();
    window.reset();
    // tcpdump writes each frame as it takes it; it is done once its file holds as many as ours.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frames_in(theirs) >= frames_in(ours); }, kEventWaitMs));
    tcpdump.terminate();
    ASSERT_TRUE(tcpdump.waitForFinished(kEventWaitMs));
    const QString tcpdump_said = QString::fromLocal8Bit(tcpdump.readAllStandardError());

    const QStringList written = frames_as_tshark_reads_them(ours);
    const QStringList recorded = frames_as_tshark_reads_them(theirs);
    EXPECT_GE(written.size(), 15);  // the fifteen datagrams, and the peer's ARP exchange before the first
    EXPECT_EQ(written, recorded) << "tcpdump: " << tcpdump_said.toStdString();
}

TEST_F(FilesLiveInside, AWriteFailureIsLoggedOnceAndCaptureGoesOn) {
    StartupOptions options;
    options.interface_name = capture_interface(pid);
    options.write_path = QStringLiteral("/dev/full");
    open_window(options);
    capture_run(0, 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings().isEmpty(); }, kEventWaitMs));
    const QStringList seen = warnings();
    ASSERT_EQ(seen.size(), 1) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen[0].contains(QStringLiteral("⚠ capture file error: /dev/full: No space left on device")))
        << seen[0].toStdString();
    EXPECT_EQ(datagrams_seen(), 20);
}

}  // namespace
}  // namespace kestrune::test
