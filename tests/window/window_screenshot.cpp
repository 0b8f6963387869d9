// Draws the window with a few packets in it, in one theme, into a PNG:
//   window_screenshot light|dark OUTPUT.png [TAB INDEX]
//   window_screenshot --file light|dark OUTPUT.png [TAB INDEX]
//   window_screenshot --statistics light|dark CAPTURE DIRECTORY
// The packets are real frames between documentation addresses, dissected
// and decoded by the real capture worker from a capture source that hands
// them out once; nothing is captured from the host. With --file the same
// frames are first written to a capture file (through the --write file's
// writer) and the window opens that file, as `kestrune FILE` does. With
// --statistics the window opens CAPTURE (a real capture) and each of the
// Statistics menu's windows is drawn into DIRECTORY/statistics-NAME-THEME.png.
// Run under Xvfb by docs/take-screenshots.sh.
#include "capture/capture_source.h"
#include "capture_files/pcap_frame_writer.h"
#include "dissect/dissected_frame.h"
#include "statistics/gui/io_graph_window.h"
#include "statistics/gui/statistics_windows.h"
#include "window/monitor_window_test_access.h"
#include "window/packet_views.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, unsigned v) {
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}

unsigned checksum(const Bytes& b, size_t from, size_t to) {
    unsigned long sum = 0;
    for (size_t i = from; i + 1 < to; i += 2) sum += (b[i] << 8) | b[i + 1];
    if ((to - from) % 2) sum += b[to - 1] << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return ~sum & 0xFFFF;
}

Bytes ethernet(unsigned ether_type, int host) {
    Bytes b = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01, 0x02, 0x00, 0x5e, 0x10, 0x00, (unsigned char)host};
    put16(b, ether_type);
    return b;
}

// Ethernet + IPv4 + the given transport header and payload.
Bytes ipv4_frame(int protocol, const Bytes& transport, int src_host, const unsigned char dst[4]) {
    Bytes b = ethernet(0x0800, src_host);
    const size_t ip = b.size();
    b.push_back(0x45);
    b.push_back(0);
    put16(b, unsigned(20 + transport.size()));
    put16(b, 0x1c46);
    put16(b, 0x4000);
    b.push_back(64);
    b.push_back(protocol);
    put16(b, 0);
    for (unsigned char x : {198, 51, 100}) b.push_back(x);
    b.push_back(src_host);
    b.insert(b.end(), dst, dst + 4);
    const unsigned sum = checksum(b, ip, ip + 20);
    b[ip + 10] = sum >> 8;
    b[ip + 11] = sum & 0xFF;
    b.insert(b.end(), transport.begin(), transport.end());
    return b;
}

Bytes tcp(unsigned sport, unsigned dport, unsigned flags, const char* payload) {
    Bytes t;
    put16(t, sport);
    put16(t, dport);
    for (unsigned char x : {0x3a, 0x1f, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00}) t.push_back(x);
    t.push_back(0x50);
    t.push_back(flags);
    put16(t, 502);
    put16(t, 0);
    put16(t, 0);
    for (const char* p = payload; *p; ++p) t.push_back(*p);
    return t;
}

Bytes udp_dns(unsigned sport) {
    Bytes d = {0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (const char* label : {"www", "example", "com"}) {
        d.push_back(std::strlen(label));
        for (const char* p = label; *p; ++p) d.push_back(*p);
    }
    d.push_back(0);
    put16(d, 1);
    put16(d, 1);
    Bytes u;
    put16(u, sport);
    put16(u, 53);
    put16(u, unsigned(8 + d.size()));
    put16(u, 0);
    u.insert(u.end(), d.begin(), d.end());
    return u;
}

Bytes icmp_echo(int type) {
    Bytes i = {(unsigned char)type, 0, 0, 0, 0x00, 0x2a, 0x00, 0x01};
    for (int k = 0; k < 32; ++k) i.push_back(0x61 + k % 23);
    const unsigned sum = checksum(i, 0, i.size());
    i[2] = sum >> 8;
    i[3] = sum & 0xFF;
    return i;
}

Bytes arp_request() {
    Bytes b = ethernet(0x0806, 7);
    for (unsigned v : {1u, 0x0800u}) put16(b, v);
    b.push_back(6);
    b.push_back(4);
    put16(b, 1);
    for (unsigned char x : {0x02, 0x00, 0x5e, 0x10, 0x00, 0x07, 198, 51, 100, 7, 0, 0, 0, 0, 0, 0, 198, 51, 100, 1})
        b.push_back(x);
    return b;
}

std::vector<Bytes> sample_frames() {
    const unsigned char server[4] = {203, 0, 113, 10};
    const unsigned char peer[4] = {198, 51, 100, 1};
    return {
        ipv4_frame(6, tcp(51514, 443, 0x02, ""), 7, server),
        ipv4_frame(6, tcp(51514, 443, 0x18, "GET / HTTP/1.1\r\nHost: www.example.com\r\n\r\n"), 7, server),
        ipv4_frame(17, udp_dns(40123), 7, peer),
        ipv4_frame(1, icmp_echo(8), 7, peer),
        ipv4_frame(1, icmp_echo(0), 1, server),
        arp_request(),
        ipv4_frame(6, tcp(51515, 80, 0x10, ""), 7, server),
    };
}

// Hands every sample frame to the worker once, then waits for the stop.
class SampleSource : public kestrune::CaptureSource {
public:
    std::optional<QString> run(const kestrune::FrameHandler& on_frame,
                               const kestrune::StopPredicate& should_stop) override {
        for (const Bytes& frame : sample_frames()) {
            kestrune::DissectedFrame dissected(1, frame.data(), frame.size(), qint64(frame.size()));
            on_frame(dissected);
        }
        while (!should_stop() && !interrupted_) QThread::msleep(20);
        return std::nullopt;
    }
    void interrupt() override { interrupted_ = true; }

private:
    std::atomic<bool> interrupted_{false};
};

// The sample frames as a capture file of a morning's few seconds, named as
// an operator would name it, in the current directory.
QString write_sample_file() {
    const QString name = QStringLiteral("office-uplink.pcap");
    kestrune::PcapFrameWriter writer(name, [](const QString& message) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });
    writer.begin(1, 262144);
    long micros = 0;
    for (const Bytes& frame : sample_frames()) {
        pcap_pkthdr header{};
        header.ts.tv_sec = 1797838867 + micros / 1000000;  // 2026-12-21, 07:41:07 UTC
        header.ts.tv_usec = micros % 1000000;
        header.caplen = header.len = bpf_u_int32(frame.size());
        writer.frame(header, frame.data());
        micros += 187319;
    }
    writer.end();
    return name;
}

}  // namespace

// The four statistics windows over a real capture, one picture each.
int statistics_pictures(const QString& theme, const QString& capture, const QString& directory) {
    const bool dark = theme == QLatin1String("dark");
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    QSettings(QStringLiteral("Tollimer"), QStringLiteral("Kestrune")).setValue(QStringLiteral("dark_mode"), dark);
    kestrune::MonitorWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    window.open_capture_file(capture);
    if (!QTest::qWaitFor(
            [&] {
        return test_access(window).sniffer() && !test_access(window).sniffer()->isRunning() &&
               test_access(window).store().size() > 0;
            },
            20000))
        return 1;
    QTest::qWait(200);
    kestrune::StatisticsWindows& windows = *test_access(window).statistics_windows();
    windows.show_protocol_hierarchy();
    windows.show_conversations();
    windows.show_endpoints();
    windows.show_io_graph();
    windows.conversation_tabs->setCurrentIndex(1);
    // A capture of a few seconds: intervals of 100 ms show its shape.
    windows.io_graph_window->interval->setCurrentIndex(2);
    // The graph is counted on its worker: shown whole, not as far as it got.
    if (!QTest::qWaitFor([&] { return !windows.io_graph_window->counting().busy(); }, 20000)) return 1;
    const struct {
        const char* name;
        QWidget* shown;
    } pictures[] = {{"protocol-hierarchy", windows.protocol_window},
                    {"conversations", windows.conversations_window},
                    {"endpoints", windows.endpoints_window},
                    {"io-graph", windows.io_graph_window}};
    for (const auto& picture : pictures) {
        if (!QTest::qWaitForWindowExposed(picture.shown)) return 1;
        QTest::qWait(200);
        const QString path = directory + QStringLiteral("/statistics-") + QLatin1String(picture.name) + u'-' + theme +
                             QStringLiteral(".png");
        if (!picture.shown->grab().save(path)) return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--statistics") == 0)
        return statistics_pictures(QString::fromLatin1(argv[2]), QString::fromLocal8Bit(argv[3]),
                                   QFileInfo(QString::fromLocal8Bit(argv[4])).absoluteFilePath());
    const bool from_file = argc > 1 && std::strcmp(argv[1], "--file") == 0;
    if (from_file) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_screenshot [--file] light|dark OUTPUT.png [TAB [REPORT.html]]\n");
        return 2;
    }
    const bool dark = QString::fromLatin1(argv[1]) == QLatin1String("dark");
    // Named before --file changes the current directory.
    const QString output = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString report_path = argc > 4 ? QFileInfo(QString::fromLocal8Bit(argv[4])).absoluteFilePath() : QString();
    QTemporaryDir settings_dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    QSettings(QStringLiteral("Tollimer"), QStringLiteral("Kestrune")).setValue(QStringLiteral("dark_mode"), dark);
    kestrune::set_capture_source_factory([] { return std::make_unique<SampleSource>(); });

    kestrune::MonitorWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    const qsizetype expected = qsizetype(sample_frames().size());
    QTemporaryDir file_dir;
    if (from_file) {
        QDir::setCurrent(file_dir.path());
        window.open_capture_file(write_sample_file());
    } else {
        test_access(window).btn_start()->click();
    }
    if (!QTest::qWaitFor([&] { return test_access(window).captured().size() == expected; }, 10000)) return 1;
    if (from_file) {
        // and its "Opened" line
        if (!QTest::qWaitFor([&] { return !test_access(window).sniffer()->isRunning(); }, 10000)) return 1;
    } else {
        test_access(window).btn_stop()->click();
    }
    // The light picture shows the packet table, the dark one the viewer.
    test_access(window).packet_list()->setCurrentRow(1);
    test_access(window).tabs()->setCurrentIndex(argc > 3 ? std::atoi(argv[3])
                                                : dark   ? test_access(window).packets_tab_index()
                                                         : 1);
    QTest::qWait(300);
    if (argc > 4) {
        // The HTML report of the same packets, for the README's picture of it.
        QFile report(report_path);
        if (!report.open(QIODevice::WriteOnly) ||
            report.write(test_access(window).html_report().toUtf8()) < 0)
            return 1;
    }
    return window.grab().save(output) ? 0 : 1;
}
