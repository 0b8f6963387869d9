// Live capture end to end on a real interface: two network namespaces made
// for this run, joined by a veth pair with documentation addresses, the
// capturing one with its default route over the pair. The worker runs in a
// probe process inside its namespace; traffic comes from the peer namespace.
// Needs root (CI runs as root); skips otherwise.
#include "tests/support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pcap/pcap.h>
#include <signal.h>
#include <unistd.h>

using nlohmann::ordered_json;

namespace {

const QString kCapAddress4 = QStringLiteral("198.51.100.1");
const QString kPeerAddress4 = QStringLiteral("198.51.100.2");
const QString kPeerAlias4 = QStringLiteral("198.51.100.3");
const QString kCapMac = QStringLiteral("02:00:00:00:0c:01");
const QString kPeerMac = QStringLiteral("02:00:00:00:0c:02");

kestrune::test::CommandOutcome command(const QString& program, const QStringList& args) {
    return kestrune::test::run_command(program, args);
}

// The namespaces of one test run; named after this process so that runs in
// parallel never meet, and left-overs of a killed run are swept away.
struct Namespaces {
    QString cap;
    QString peer;
    QString failure;  // why they could not be made

    bool ip(const QStringList& args) {
        const kestrune::test::CommandOutcome r = command(QStringLiteral("ip"), args);
        if (r.exit_code != 0 && failure.isEmpty())
            failure = QStringLiteral("ip %1: %2").arg(args.join(' '), r.output.trimmed());
        return r.exit_code == 0;
    }

    static void sweep_left_overs() {
        const kestrune::test::CommandOutcome list = command(QStringLiteral("ip"), {"netns", "list"});
        static const QRegularExpression ours("^kst-(?:cap|peer)-(\\d+)\\b");
        for (const QString& line : list.output.split('\n')) {
            const auto m = ours.match(line);
            if (!m.hasMatch()) continue;
            const pid_t owner = m.captured(1).toInt();
            if (owner != getpid() && kill(owner, 0) != 0)
                command(QStringLiteral("ip"), {"netns", "del", line.section(' ', 0, 0)});
        }
    }

    bool create() {
        sweep_left_overs();
        cap = QStringLiteral("kst-cap-%1").arg(getpid());
        peer = QStringLiteral("kst-peer-%1").arg(getpid());
        return ip({"netns", "add", cap}) && ip({"netns", "add", peer}) && quieten(cap) &&
               quieten(peer) &&
               ip({"link", "add", "veth-cap", "netns", cap, "address", kCapMac, "type", "veth",
                   "peer", "name", "veth-peer", "netns", peer, "address", kPeerMac}) &&
               ip({"-n", cap, "addr", "add", kCapAddress4 + "/24", "dev", "veth-cap"}) &&
               ip({"-n", cap, "addr", "add", "2001:db8::1/64", "dev", "veth-cap", "nodad"}) &&
               ip({"-n", peer, "addr", "add", kPeerAddress4 + "/24", "dev", "veth-peer"}) &&
               ip({"-n", peer, "addr", "add", kPeerAlias4 + "/24", "dev", "veth-peer"}) &&
               ip({"-n", peer, "addr", "add", "2001:db8::2/64", "dev", "veth-peer", "nodad"}) &&
               ip({"-n", cap, "link", "set", "lo", "up"}) && ip({"-n", peer, "link", "set", "lo", "up"}) &&
               ip({"-n", cap, "link", "set", "veth-cap", "up"}) &&
               ip({"-n", peer, "link", "set", "veth-peer", "up"}) &&
               ip({"-n", cap, "route", "add", "default", "via", kPeerAddress4});
    }

    // No router solicitations, link-local addresses or address probes: the
    // interfaces stay silent unless a test sends something, so that "idle"
    // means idle.
    bool quieten(const QString& ns) {
        return ip({"netns", "exec", ns, "sysctl", "-q", "-w",
                   "net.ipv6.conf.default.router_solicitations=0",
                   "net.ipv6.conf.default.addr_gen_mode=1", "net.ipv6.conf.default.accept_dad=0"});
    }

    void destroy() {
        if (!cap.isEmpty()) command(QStringLiteral("ip"), {"netns", "del", cap});
        if (!peer.isEmpty()) command(QStringLiteral("ip"), {"netns", "del", peer});
    }

    // Runs a command in the peer namespace.
    kestrune::test::CommandOutcome in_peer(const QStringList& args) {
        return command(QStringLiteral("ip"), QStringList{"netns", "exec", peer} + args);
    }
    void peer_bash(const QString& script) { in_peer({"bash", "-c", script}); }
};

// The probe process inside the capturing namespace, and what it has said.
class Probe {
public:
    Probe(const QString& ns, const QStringList& probe_args, const QStringList& wrapper = {},
          const QString& probe = QStringLiteral(KESTRUNE_LIVE_PROBE_PATH)) {
        process_.start(QStringLiteral("ip"),
                       QStringList{"netns", "exec", ns} + wrapper + QStringList{probe} + probe_args);
    }
    ~Probe() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }

    void send(const char* line) {
        process_.write(line);
        process_.write("\n");
        process_.waitForBytesWritten(1000);
    }

    // Waits until a line satisfies `pred`; gives it back, or null at the deadline.
    template <typename Pred>
    ordered_json wait_for(Pred pred, int timeout_ms = kestrune::test::kEventWaitMs) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            while (next_ < lines_.size()) {
                const ordered_json& line = lines_[next_++];
                if (pred(line)) return line;
            }
            const int left = timeout_ms - int(timer.elapsed());
            if (left <= 0 || !read_more(left)) return nullptr;
        }
    }
    ordered_json wait_for_key(const char* key, int timeout_ms = kestrune::test::kEventWaitMs) {
        return wait_for([key](const ordered_json& j) { return j.contains(key); }, timeout_ms);
    }
    // Reads until no line has come for `quiet_ms`, at most `timeout_ms` in all.
    bool wait_until_quiet(int quiet_ms, int timeout_ms = kestrune::test::kEventWaitMs) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeout_ms)
            if (!read_more(quiet_ms)) return true;
        return false;
    }
    bool wait_for_exit(int timeout_ms = kestrune::test::kEventWaitMs) {
        const bool ended = process_.waitForFinished(timeout_ms);
        drain();
        return ended;
    }
    int exit_code() const {
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    const std::vector<ordered_json>& lines() const { return lines_; }
    std::vector<ordered_json> packets() const {
        std::vector<ordered_json> out;
        for (const auto& l : lines_)
            if (l.contains("frame")) out.push_back(l);
        return out;
    }
    QString stderr_text() { return QString::fromLocal8Bit(process_.readAllStandardError()); }
    // The capture helpers the probe runs now (its child processes).
    std::vector<pid_t> helpers() const {
        std::vector<pid_t> children;
        const QString task = QStringLiteral("/proc/%1/task").arg(process_.processId());
        for (const QString& thread : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile list(task + "/" + thread + "/children");
            if (!list.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray& pid : list.readAll().split(' '))
                if (pid.trimmed().toInt() > 0) children.push_back(pid.trimmed().toInt());
        }
        return children;
    }

private:
    bool read_more(int timeout_ms) {
        if (!process_.canReadLine() && !process_.waitForReadyRead(timeout_ms)) return false;
        drain();
        return true;
    }
    void drain() {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            if (line.isEmpty()) continue;
            lines_.push_back(ordered_json::parse(line.toStdString(), nullptr, false));
        }
    }

    QProcess process_;
    std::vector<ordered_json> lines_;
    std::size_t next_ = 0;
};

class LiveCapture : public ::testing::Test {
protected:
    static inline Namespaces ns;
    static inline QString skip_reason;

    static void SetUpTestSuite() {
        if (geteuid() != 0) {
            skip_reason = "needs root to create network namespaces and capture";
            return;
        }
        if (!ns.create()) skip_reason = "cannot create the test namespaces: " + ns.failure;
    }
    static void TearDownTestSuite() { ns.destroy(); }

    void SetUp() override {
        if (!skip_reason.isEmpty()) GTEST_SKIP() << skip_reason.toStdString();
    }

    // A probe whose capture is active on the namespace's default interface.
    std::unique_ptr<Probe> start_probe(const QStringList& args = {}) {
        auto probe = std::make_unique<Probe>(ns.cap, args);
        const ordered_json ready = probe->wait_for_key("ready");
        EXPECT_FALSE(ready.is_null()) << "the capture never became active; said: "
                                      << probe->stderr_text().toStdString();
        if (!ready.is_null()) {
            EXPECT_EQ(ready["ready"], "veth-cap") << "not the default route's interface";
        }
        return probe;
    }
};

// Whether a process is still running, neither gone nor a zombie (QProcess
// tells only once the event loop has run).
bool still_running(const QProcess& process) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = stat.readAll();
    const qsizetype name_end = text.lastIndexOf(')');
    return name_end > 0 && text.mid(name_end + 2, 1) != "Z";
}

bool is(const ordered_json& p, const char* protocol, const QString& src, const QString& dst) {
    return p.contains("protocol") && p["protocol"] == protocol && p["src_ip"] == src.toStdString() &&
           p["dst_ip"] == dst.toStdString();
}

TEST_F(LiveCapture, PeerTrafficArrivesAsThePacketRecords) {
    auto probe = start_probe();
    ns.in_peer({"ip", "neigh", "flush", "all"});  // so that the first contact asks by ARP
    ns.in_peer({"ping", "-c", "1", "-W", "2", kCapAddress4});
    ns.peer_bash("echo -n hello >/dev/udp/198.51.100.1/9999");
    ns.peer_bash("exec 3<>/dev/tcp/198.51.100.1/9");  // refused: a SYN and a reset
    ns.peer_bash("echo -n hello6 >/dev/udp/2001:db8::1/9998");

    const QString cap = kCapAddress4, peer = kPeerAddress4;
    const auto arp_request = probe->wait_for([&](auto& p) { return is(p, "ARP", peer, cap); });
    ASSERT_FALSE(arp_request.is_null()) << "no ARP request";
    EXPECT_EQ(arp_request["mac_src"], kPeerMac.toStdString());
    EXPECT_EQ(arp_request["mac_dst"], "ff:ff:ff:ff:ff:ff");
    EXPECT_EQ(arp_request["src_port"], "N/A");
    EXPECT_TRUE(arp_request["icmp_type"].is_null());

    const auto echo = probe->wait_for([&](auto& p) { return is(p, "ICMP", peer, cap); });
    ASSERT_FALSE(echo.is_null()) << "no echo request";
    EXPECT_EQ(echo["icmp_type"], 8);
    EXPECT_EQ(echo["icmp_code"], 0);
    EXPECT_EQ(echo["src_port"], "N/A");
    EXPECT_EQ(echo["mac_src"], kPeerMac.toStdString());
    EXPECT_EQ(echo["mac_dst"], kCapMac.toStdString());
    const auto reply = probe->wait_for([&](auto& p) { return is(p, "ICMP", cap, peer); });
    ASSERT_FALSE(reply.is_null()) << "no echo reply";
    EXPECT_EQ(reply["icmp_type"], 0);

    const auto udp = probe->wait_for([&](auto& p) { return is(p, "UDP", peer, cap); });
    ASSERT_FALSE(udp.is_null()) << "no UDP datagram";
    EXPECT_EQ(udp["dst_port"], "9999");
    EXPECT_TRUE(QString::fromStdString(udp["src_port"]).toUInt() > 0);
    EXPECT_EQ(udp["length"], 14 + 20 + 8 + 5);
    EXPECT_TRUE(QString::fromStdString(udp["raw_ascii"]).endsWith("hello"));
    EXPECT_EQ(QString::fromStdString(udp["raw_hex"]).size(), 3 * 47 - 1);
    EXPECT_TRUE(udp["icmp_type"].is_null());
    EXPECT_FALSE(QString::fromStdString(udp["layers_text"]).isEmpty());

    const auto syn = probe->wait_for([&](auto& p) { return is(p, "TCP", peer, cap); });
    ASSERT_FALSE(syn.is_null()) << "no TCP segment";
    EXPECT_EQ(syn["dst_port"], "9");
    const auto reset = probe->wait_for([&](auto& p) { return is(p, "TCP", cap, peer); });
    ASSERT_FALSE(reset.is_null()) << "no TCP reset";
    EXPECT_EQ(reset["src_port"], "9");

    const auto udp6 = probe->wait_for(
        [&](auto& p) { return is(p, "UDP", "2001:db8::2", "2001:db8::1"); });
    ASSERT_FALSE(udp6.is_null()) << "no UDP over IPv6";
    EXPECT_EQ(udp6["dst_port"], "9998");

    probe->send("stop");
    const auto stopped = probe->wait_for_key("stopped");
    ASSERT_FALSE(stopped.is_null());
    EXPECT_TRUE(stopped["stopped"].get<bool>());
    EXPECT_TRUE(probe->wait_for_exit());
    EXPECT_EQ(probe->exit_code(), 0);
    // The peer's multicast listener reports go on after the last datagram:
    // one may come just before the stop and be told as unread, which is the
    // run's account, not an error.
    for (const auto& line : probe->lines())
        EXPECT_FALSE(line.contains("error") &&
                     !QString::fromStdString(line["error"]).startsWith("capture stopped with "))
            << line.dump();
}

TEST_F(LiveCapture, TargetAddressPassesOnlyMatchingFrames) {
    auto probe = start_probe({"--target", kPeerAlias4});
    ns.in_peer({"ping", "-c", "1", "-W", "2", "-I", kPeerAddress4, kCapAddress4});
    ns.in_peer({"ping", "-c", "1", "-W", "2", "-I", kPeerAlias4, kCapAddress4});
    const auto echo = probe->wait_for([&](auto& p) { return is(p, "ICMP", kPeerAlias4, kCapAddress4); });
    ASSERT_FALSE(echo.is_null()) << "the matching echo request did not pass";
    ASSERT_FALSE(probe->wait_for([&](auto& p) { return is(p, "ICMP", kCapAddress4, kPeerAlias4); })
                     .is_null());
    probe->send("stop");
    ASSERT_FALSE(probe->wait_for_key("stopped").is_null());
    for (const auto& p : probe->packets()) {
        EXPECT_TRUE(p["src_ip"] == kPeerAlias4.toStdString() || p["dst_ip"] == kPeerAlias4.toStdString())
            << p.dump();
    }
}

TEST_F(LiveCapture, CaptureFilterKeepsOnlyTheFramesItPasses) {
    auto probe = start_probe({"--filter", "udp port 53"});
    // Mixed traffic: datagrams to ports 53 and 54, an echo, TCP; the ARP
    // exchange before them.
    ns.peer_bash("for i in 1 2 3; do echo -n dns$i >/dev/udp/198.51.100.1/53; "
                 "echo -n other$i >/dev/udp/198.51.100.1/54; done; "
                 "ping -c 1 -W 1 198.51.100.1 >/dev/null; echo -n x >/dev/tcp/198.51.100.1/53; "
                 "echo -n last >/dev/udp/198.51.100.1/53");
    const auto last = probe->wait_for([](auto& p) {
        return p.contains("raw_ascii") && QString::fromStdString(p["raw_ascii"]).endsWith("last");
    });
    ASSERT_FALSE(last.is_null()) << "the last datagram to port 53 never came";
    probe->send("stop");
    ASSERT_FALSE(probe->wait_for_key("stopped").is_null());
    int to_53 = 0;
    for (const auto& p : probe->packets()) {
        EXPECT_EQ(p["protocol"], "UDP") << p.dump();
        EXPECT_TRUE(p["dst_port"] == "53" || p["src_port"] == "53") << p.dump();
        if (p["dst_port"] == "53") ++to_53;
    }
    EXPECT_EQ(to_53, 4);
    for (const auto& line : probe->lines()) EXPECT_FALSE(line.contains("error")) << line.dump();
}

TEST_F(LiveCapture, HelperEndedByOthersWhileFramesFlowEndsWithOneSniffErrorAndKeepsWhatCame) {
    const struct {
        int signal;
        const char* said;
    } cases[] = {// Killed mid-write the stream also breaks off mid-frame; either way this is said.
                 {SIGKILL, "the capture helper was killed by signal 9"},
                 {SIGTERM, "the capture helper ended its capture before STOP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        auto probe = start_probe();
        QProcess flood;
        flood.start("ip", {"netns", "exec", ns.peer, "ping", "-q", "-i", "0.005", "-c", "2000", kCapAddress4});
        int seen = 0;
        ASSERT_FALSE(probe->wait_for([&](auto& p) { return p.contains("frame") && ++seen >= 20; }).is_null());
        const std::vector<pid_t> helpers = probe->helpers();
        ASSERT_EQ(helpers.size(), 1u);
        ASSERT_EQ(kill(helpers[0], c.signal), 0);
        const auto finished = probe->wait_for_key("finished");
        flood.kill();
        flood.waitForFinished(2000);
        ASSERT_FALSE(finished.is_null()) << "the worker did not end when its helper did";
        std::vector<QString> errors;
        for (const auto& line : probe->lines())
            if (line.contains("error")) errors.push_back(QString::fromStdString(line["error"]));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].startsWith("sniff error: ")) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(c.said)) << errors[0].toStdString();
        // Every frame reported before the end is still there, numbered without a gap.
        const auto packets = probe->packets();
        ASSERT_GE(packets.size(), 20u);
        for (std::size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i]["frame"], int(i + 1));
    }
}

TEST_F(LiveCapture, TheHelperGivesUpEveryCapabilityOnceItsCaptureIsOpen) {
    auto probe = start_probe();
    const std::vector<pid_t> helpers = probe->helpers();
    ASSERT_EQ(helpers.size(), 1u);
    QFile status(QStringLiteral("/proc/%1/status").arg(helpers[0]));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(status.readAll());
    // Started by root here, with every capability; none is left.
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("%1:\\s+0000000000000000\\n").arg(set)))) << set;
    // ...and still captures.
    ns.in_peer({"ping", "-c", "1", "-W", "2", kCapAddress4});
    EXPECT_FALSE(probe->wait_for([&](auto& p) { return is(p, "ICMP", kPeerAddress4, kCapAddress4); }).is_null());
    probe->send("stop");
    EXPECT_FALSE(probe->wait_for_key("stopped").is_null());
}

TEST_F(LiveCapture, TwoCapturesAtOnceEachRunTheirOwnHelper) {
    auto first = start_probe();
    auto second = start_probe();
    const std::vector<pid_t> a = first->helpers(), b = second->helpers();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(a[0], b[0]);
    ns.in_peer({"ping", "-c", "1", "-W", "2", kCapAddress4});
    for (Probe* probe : {first.get(), second.get()}) {
        EXPECT_FALSE(probe->wait_for([&](auto& p) { return is(p, "ICMP", kPeerAddress4, kCapAddress4); }).is_null());
        probe->send("stop");
        const auto stopped = probe->wait_for_key("stopped");
        ASSERT_FALSE(stopped.is_null());
        EXPECT_TRUE(stopped["stopped"].get<bool>());
    }
}

// A flow that never pauses does not hold STOP back: the run ends while the
// frames still come (the flood lasts minutes unless it is ended).
TEST_F(LiveCapture, StopWhileFramesFlowEndsWhileTheyStillCome) {
    auto probe = start_probe();
    QProcess flood;
    flood.start("ip", {"netns", "exec", ns.peer, "ping", "-q", "-i", "0.002", "-c", "100000", kCapAddress4});
    int seen = 0;
    ASSERT_FALSE(probe->wait_for([&](auto& p) { return p.contains("frame") && ++seen >= 50; }).is_null())
        << "no flow of frames";
    probe->send("stop");
    const auto stopped = probe->wait_for_key("stopped");
    const bool still_flowing = still_running(flood);
    flood.kill();
    flood.waitForFinished(2000);
    ASSERT_FALSE(stopped.is_null());
    EXPECT_TRUE(stopped["stopped"].get<bool>());
    EXPECT_TRUE(still_flowing) << "the run ended only with the flow, after " << stopped["ms"].get<int>()
                               << " ms";
}

// The mended fault: STOP on an interface where nothing arrives ends the
// capture at the next read timeout instead of waiting for a frame.
TEST_F(LiveCapture, StopOnAnIdleInterfaceEndsWithoutAFrame) {
    auto probe = start_probe();
    ASSERT_TRUE(probe->wait_until_quiet(700)) << "the interface never fell quiet";
    const std::size_t before_stop = probe->lines().size();
    probe->send("stop");
    const auto stopped = probe->wait_for_key("stopped");
    ASSERT_FALSE(stopped.is_null());
    // Nothing arrived that could have ended the capture instead.
    EXPECT_EQ(probe->lines().size(), before_stop + 1);
    EXPECT_TRUE(stopped["stopped"].get<bool>());
    EXPECT_TRUE(probe->wait_for_exit());
    EXPECT_EQ(probe->exit_code(), 0);
}

TEST_F(LiveCapture, ProgramEndWhileCapturingIsOrderly) {
    auto probe = start_probe();
    ASSERT_TRUE(probe->wait_until_quiet(200));
    probe->send("exit");
    ASSERT_TRUE(probe->wait_for_exit()) << "the worker kept the program from ending";
    EXPECT_EQ(probe->exit_code(), 0);
}

TEST_F(LiveCapture, WithoutPrivilegesOneSniffErrorSaysHowToGetThem) {
    // A copy the unprivileged user can run, whatever the build tree's modes.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
    const QString probe_copy = dir.filePath("live_capture_probe");
    ASSERT_TRUE(QFile::copy(KESTRUNE_LIVE_PROBE_PATH, probe_copy));
    // The helper without its capabilities, as a build before setcap has it.
    const QString helper_copy = dir.filePath("kestrune-capture");
    ASSERT_TRUE(QFile::copy(KESTRUNE_CAPTURE_HELPER_PATH, helper_copy));

    Probe probe(ns.cap, {"--helper", helper_copy},
                {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--inh-caps=-all",
                 "--bounding-set=-all", "--"},
                probe_copy);
    ASSERT_FALSE(probe.wait_for_key("finished").is_null()) << probe.stderr_text().toStdString();
    ASSERT_TRUE(probe.wait_for_exit());
    std::vector<QString> errors;
    for (const auto& line : probe.lines())
        if (line.contains("error")) errors.push_back(QString::fromStdString(line["error"]));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("sniff error: ")) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("sudo setcap cap_net_raw,cap_net_admin=ep " + helper_copy))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("sudo adduser $USER kestrune")) << errors[0].toStdString();
    EXPECT_TRUE(probe.packets().empty());
    EXPECT_EQ(probe.exit_code(), 0);
}

// A capture file of `count` frames of `size` bytes to `destination_mac`, of
// an EtherType that no protocol of the stack takes (local experimental
// 0x88B5): the capturing side neither answers nor forwards them, so the
// frames on its interface are exactly the ones replayed.
QString write_replay_file(const QString& dir, int count, int size, const QString& destination_mac) {
    const QString path = dir + QStringLiteral("/replay.pcap");
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.toLocal8Bit().constData());
    if (!dumper) {
        pcap_close(dead);
        return {};
    }
    QByteArray frame(size, '\0');
    const QByteArray dst = QByteArray::fromHex(destination_mac.toLatin1().replace(':', ""));
    const QByteArray src = QByteArray::fromHex(kPeerMac.toLatin1().replace(':', ""));
    frame.replace(0, 6, dst);
    frame.replace(6, 6, src);
    frame[12] = char(0x88);
    frame[13] = char(0xB5);
    for (int i = 0; i < count; ++i) {
        pcap_pkthdr header{};
        header.ts.tv_usec = i;
        header.caplen = header.len = bpf_u_int32(size);
        std::memcpy(frame.data() + 14, &i, sizeof i);
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header,
                  reinterpret_cast<const u_char*>(frame.constData()));
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return path;
}

// An interface counter of a namespace (/sys/class/net/IF/statistics/NAME).
qint64 interface_counter(const QString& ns, const QString& interface, const char* name) {
    const kestrune::test::CommandOutcome r = command(
        QStringLiteral("ip"),
        {"netns", "exec", ns, "cat",
         QStringLiteral("/sys/class/net/%1/statistics/%2").arg(interface, QLatin1String(name))});
    return r.output.trimmed().toLongLong();
}

const QString kDropLinePattern =
    QStringLiteral("^capture dropped (\\d+) frames \\(the system's capture buffer was full\\)$");

const QString kUnreadLinePattern =
    QStringLiteral("^capture stopped with (\\d+) frames still unread in the system's capture buffer$");

// What a run of the probe ended with: the packets it took in, the counts its
// drop and unread lines gave (0 without one), and the other error lines.
struct RunAccount {
    qint64 handed_over = 0;
    qint64 reported_dropped = 0;
    int drop_lines = 0;
    qint64 reported_unread = 0;
    int unread_lines = 0;
    std::vector<QString> other_errors;
};

RunAccount account(const Probe& probe, std::size_t from_line) {
    RunAccount a;
    static const QRegularExpression drop_line(kDropLinePattern);
    static const QRegularExpression unread_line(kUnreadLinePattern);
    for (std::size_t i = from_line; i < probe.lines().size(); ++i) {
        const auto& line = probe.lines()[i];
        if (line.contains("frame")) ++a.handed_over;
        if (!line.contains("error")) continue;
        const QString text = QString::fromStdString(line["error"]);
        const auto m = drop_line.match(text);
        if (m.hasMatch()) {
            ++a.drop_lines;
            a.reported_dropped = m.captured(1).toLongLong();
        } else if (const auto u = unread_line.match(text); u.hasMatch()) {
            ++a.unread_lines;
            a.reported_unread = u.captured(1).toLongLong();
        } else {
            a.other_errors.push_back(text);
        }
    }
    return a;
}

// The replays go over a pair of their own without any address, IPv6 off:
// nothing but the replayed frames ever crosses it, so every count is exact.
class LiveCaptureUnderLoad : public LiveCapture {
protected:
    static inline const QString kLoadMac = QStringLiteral("02:00:00:00:0c:11");

    void SetUp() override {
        LiveCapture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(ns.ip({"link", "add", "veth-load", "netns", ns.cap, "address", kLoadMac, "type",
                           "veth", "peer", "name", "veth-load-p", "netns", ns.peer}))
            << ns.failure.toStdString();
        for (const auto& [space, interface] : {std::pair{ns.cap, QStringLiteral("veth-load")},
                                               std::pair{ns.peer, QStringLiteral("veth-load-p")}}) {
            ASSERT_EQ(command("ip", {"netns", "exec", space, "sysctl", "-q", "-w",
                                     QStringLiteral("net.ipv6.conf.%1.disable_ipv6=1").arg(interface)})
                          .exit_code,
                      0);
            ASSERT_TRUE(ns.ip({"-n", space, "link", "set", interface, "up"}));
        }
    }
    void TearDown() override {
        if (!IsSkipped()) command("ip", {"-n", ns.peer, "link", "del", "veth-load-p"});  // both ends go
    }

    // A probe capturing on the pair, its receiver taking at most
    // `receiver_rate` events a second.
    std::unique_ptr<Probe> start_load_probe(const QStringList& args) {
        auto probe = std::make_unique<Probe>(ns.cap, QStringList{"--device", "veth-load", "--count-only"} + args);
        EXPECT_FALSE(probe->wait_for_key("ready").is_null()) << probe->stderr_text().toStdString();
        return probe;
    }

    // STOP, then what the run ended with once its thread had ended; no
    // error line but the drop and unread lines.
    RunAccount stop_and_account(Probe& probe) {
        probe.send("stop");
        const auto stopped = probe.wait_for_key("stopped");
        EXPECT_FALSE(stopped.is_null());
        EXPECT_TRUE(!stopped.is_null() && stopped["stopped"].get<bool>());
        RunAccount a = account(probe, 0);
        EXPECT_TRUE(a.other_errors.empty()) << (a.other_errors.empty() ? "" : a.other_errors.front().toStdString());
        return a;
    }

    // Replays `count` frames of 1,000 bytes into the peer's end of the pair;
    // `rate` is tcpreplay's pacing ("--topspeed", "--pps=1000"). Returns how
    // many reached the capturing end: those tcpreplay sent, less those the
    // veth dropped on the way.
    qint64 replay(int count, const QString& rate) {
        const QString file = write_replay_file(dir_.path(), count, 1000, kLoadMac);
        EXPECT_FALSE(file.isEmpty());
        const qint64 lost_before = interface_counter(ns.peer, "veth-load-p", "tx_dropped");
        const kestrune::test::CommandOutcome r = ns.in_peer({"tcpreplay", rate, "-i", "veth-load-p", file});
        EXPECT_EQ(r.exit_code, 0) << r.output.toStdString();
        static const QRegularExpression sent("Successful packets:\\s+(\\d+)");
        const auto m = sent.match(r.output);
        EXPECT_TRUE(m.hasMatch()) << r.output.toStdString();
        return m.captured(1).toLongLong() -
               (interface_counter(ns.peer, "veth-load-p", "tx_dropped") - lost_before);
    }
    QTemporaryDir dir_;
};

// A receiver far slower than the frames come keeps the backlog at its bound;
// the ring (a small one here) overflows, and the drop line accounts for
// every frame that reached the interface and was not handed over.
TEST_F(LiveCaptureUnderLoad, SlowReceiverHoldsTheBoundAndTheDropLineCountsTheRest) {
    auto probe = start_load_probe({"--receiver-rate", "2000", "--bound", "200", "--buffer-kib", "1024"});
    const qint64 reached = replay(10000, "--topspeed");
    ASSERT_TRUE(probe->wait_until_quiet(1000)) << "the receiver never caught up";
    probe->send("stop");
    const auto stopped = probe->wait_for_key("stopped");
    ASSERT_FALSE(stopped.is_null());

    const RunAccount a = account(*probe, 0);
    EXPECT_TRUE(a.other_errors.empty()) << a.other_errors.front().toStdString();
    ASSERT_EQ(a.drop_lines, 1);
    EXPECT_GT(a.reported_dropped, 0);
    EXPECT_EQ(a.handed_over + a.reported_dropped, reached);
    EXPECT_GE(a.handed_over, 200) << "the bound was reached";
    EXPECT_LE(stopped["backlog_max"].get<qint64>(), 200);
}

TEST_F(LiveCaptureUnderLoad, OfferedBelowWhatTheReceiverTakesLosesNothing) {
    // 2,000 frames at 1,000 a second to a receiver of 2,000 a second, with
    // the live ring and bound.
    auto probe = start_load_probe({"--receiver-rate", "2000"});
    const qint64 reached = replay(2000, "--pps=1000");
    ASSERT_TRUE(probe->wait_until_quiet(1000));
    probe->send("stop");
    ASSERT_FALSE(probe->wait_for_key("stopped").is_null());

    const RunAccount a = account(*probe, 0);
    EXPECT_EQ(reached, 2000);
    EXPECT_EQ(a.handed_over, reached);
    EXPECT_EQ(a.drop_lines, 0);
    EXPECT_TRUE(a.other_errors.empty());
}

// STOP while the receiver holds the worker back, the replay over, more in
// the ring than the receiver takes in the second a stop may last: what the
// worker never read stays in the ring and is told, so every frame that
// reached the interface is either handed over, dropped or unread, exactly
// (nothing else crosses the pair, nothing arrives after the stop). With a
// small ring the system also drops, and what the ring held at the stop may
// all be taken in.
TEST_F(LiveCaptureUnderLoad, StopWithFramesInTheRingTellsThemUnread) {
    for (const QString& buffer_kib : {QStringLiteral("0"), QStringLiteral("1024")}) {
        SCOPED_TRACE(("buffer KiB (0: the live ring) " + buffer_kib).toStdString());
        auto probe = start_load_probe({"--receiver-rate", "2000", "--bound", "200", "--buffer-kib", buffer_kib});
        const qint64 reached = replay(10000, "--topspeed");
        const RunAccount a = stop_and_account(*probe);
        EXPECT_EQ(a.handed_over + a.reported_dropped + a.reported_unread, reached);
        if (buffer_kib == "1024") {
            EXPECT_GT(a.reported_dropped, 0);
            if (a.unread_lines == 0) continue;
        }
        ASSERT_EQ(a.unread_lines, 1);
        EXPECT_GT(a.reported_unread, 0);
        // The unread line closes the run, after the drop line.
        const auto& lines = probe->lines();
        const auto last_error = std::find_if(lines.rbegin(), lines.rend(),
                                             [](const auto& line) { return line.contains("error"); });
        ASSERT_NE(last_error, lines.rend());
        EXPECT_TRUE(QString::fromStdString((*last_error)["error"]).contains(QRegularExpression(kUnreadLinePattern)));
    }
}

// STOP while the receiver holds the worker back, the replay over: the frames
// the kernel took before the click are still taken in (the receiver needs a
// small part of the second a stop may take for them), and nothing is told
// as unread or dropped.
TEST_F(LiveCaptureUnderLoad, StopKeepsTheFramesCapturedBeforeIt) {
    auto probe = start_load_probe({"--receiver-rate", "5000", "--bound", "200"});
    const qint64 reached = replay(1000, "--topspeed");
    const RunAccount a = stop_and_account(*probe);
    EXPECT_EQ(a.unread_lines, 0) << a.reported_unread << " told as unread";
    EXPECT_EQ(a.drop_lines, 0);
    EXPECT_EQ(a.handed_over, reached);
    EXPECT_EQ(reached, 1000);
}

// On loopback the kernel counts each frame twice (sent and received) and
// libpcap hands on one copy: the statistics cannot tell what is unread, so
// no count is given rather than a wrong one.
TEST_F(LiveCapture, StopOnLoopbackGivesNoUnreadCount) {
    Probe probe(ns.cap, {"--device", "lo", "--count-only", "--receiver-rate", "100", "--bound", "20"});
    ASSERT_FALSE(probe.wait_for_key("ready").is_null()) << probe.stderr_text().toStdString();
    const kestrune::test::CommandOutcome pinged = command(
        QStringLiteral("ip"), {"netns", "exec", ns.cap, "ping", "-q", "-i", "0.002", "-c", "200", "127.0.0.1"});
    ASSERT_EQ(pinged.exit_code, 0) << pinged.output.toStdString();
    probe.send("stop");
    ASSERT_FALSE(probe.wait_for_key("stopped").is_null());
    const RunAccount a = account(probe, 0);
    EXPECT_LT(a.handed_over, 400) << "frames were still unread at the stop";
    EXPECT_EQ(a.unread_lines, 0);
    EXPECT_TRUE(a.other_errors.empty()) << a.other_errors.front().toStdString();
}

// The interface goes away under a capture that dropped frames: the sniff
// error as ever, then the drop line with the count.
TEST_F(LiveCaptureUnderLoad, InterfaceThatGoesAwayGivesTheSniffErrorAndTheDropLine) {
    auto probe = start_load_probe({"--receiver-rate", "2000", "--bound", "100", "--buffer-kib", "1024"});
    const qint64 reached = replay(10000, "--topspeed");
    ASSERT_TRUE(probe->wait_until_quiet(1000));
    ASSERT_TRUE(ns.ip({"-n", ns.peer, "link", "del", "veth-load-p"}));  // both ends go

    ASSERT_FALSE(probe->wait_for_key("finished").is_null()) << "the capture did not end";
    const RunAccount a = account(*probe, 0);
    ASSERT_EQ(a.other_errors.size(), 1u);
    EXPECT_TRUE(a.other_errors[0].startsWith("sniff error: ")) << a.other_errors[0].toStdString();
    ASSERT_EQ(a.drop_lines, 1);
    EXPECT_GT(a.reported_dropped, 0);
    EXPECT_EQ(a.handed_over + a.reported_dropped, reached);
    // The drop line closes the run, after the failure.
    std::vector<std::string> errors;
    for (const auto& line : probe->lines())
        if (line.contains("error")) errors.push_back(line["error"]);
    EXPECT_TRUE(QString::fromStdString(errors.back()).contains(QRegularExpression(kDropLinePattern)));
}

}  // namespace
