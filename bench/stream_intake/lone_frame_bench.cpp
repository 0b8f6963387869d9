// How soon a frame written into a capture stream shows in the window: a
// FIFO opened in the real window (offscreen), then, one at a time and
// 100 ms apart, a single frame written into it; the time from the write to
// the frame being in the window's packet table. Prints every figure's
// median and worst, and, last, `median_ms=` for scripts.
//
//   lone_frame_bench [--frames N]
#include "window/monitor_window_test_access.h"
#include "window/packet_views.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put32(QByteArray& out, quint32 value) { out.append(reinterpret_cast<const char*>(&value), 4); }

// A classic pcap header (little-endian, microseconds, Ethernet), then one
// 60-byte broadcast frame as its record.
QByteArray pcap_header() {
    QByteArray out;
    put32(out, 0xa1b2c3d4);
    out.append("\x02\x00\x04\x00", 4);
    put32(out, 0);
    put32(out, 0);
    put32(out, 65535);
    put32(out, 1);
    return out;
}
QByteArray record(quint32 seconds) {
    QByteArray frame(60, '\0');
    frame.replace(0, 6, QByteArray(6, '\xff'));
    frame.replace(6, 6, QByteArray("\x02\x00\x00\x00\x00\x01", 6));
    frame.replace(12, 2, QByteArray("\x88\xb5", 2));  // local experimental EtherType
    QByteArray out;
    put32(out, seconds);
    put32(out, 0);
    put32(out, quint32(frame.size()));
    put32(out, quint32(frame.size()));
    return out + frame;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    int frames = 50;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--frames")) frames = std::max(1, std::atoi(argv[++i]));

    const QString fifo = dir.filePath("stream.pcap");
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) return 1;
    kestrune::MonitorWindow window;
    window.show();
    window.open_capture_file(fifo);
    int writer = -1;
    for (int tries = 0; writer < 0 && tries < 500; ++tries) {
        writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) QTest::qWait(10);
    }
    if (writer < 0) return 1;
    ::fcntl(writer, F_SETFL, 0);
    const QByteArray header = pcap_header();
    if (::write(writer, header.constData(), size_t(header.size())) != header.size()) return 1;

    std::vector<double> delays_ms;
    std::vector<double> taken_in_ms;  // until the window holds it, before its views show it
    for (int i = 0; i < frames; ++i) {
        QTest::qWait(100);
        const int before = test_access(window).table()->rowCount();
        const qsizetype held = test_access(window).captured().size();
        bool taken_in = false;
        const QByteArray one = record(1700000000u + quint32(i));
        QElapsedTimer clock;
        clock.start();
        if (::write(writer, one.constData(), size_t(one.size())) != one.size()) return 1;
        while (test_access(window).table()->rowCount() == before && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!taken_in && test_access(window).captured().size() > held) {
                taken_in = true;
                taken_in_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
            }
        }
        delays_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    ::close(writer);
    std::sort(delays_ms.begin(), delays_ms.end());
    std::sort(taken_in_ms.begin(), taken_in_ms.end());
    const double median = delays_ms[delays_ms.size() / 2];
    std::printf(
        "%d lone frames through a FIFO: in the packet table after median %.1f ms, worst %.1f ms "
        "(the display tick is %d ms); held by the window after median %.2f ms, worst %.2f ms\n",
        frames, median, delays_ms.back(), kestrune::ViewFeeder::kViewTickMs,
        taken_in_ms.empty() ? 0.0 : taken_in_ms[taken_in_ms.size() / 2],
        taken_in_ms.empty() ? 0.0 : taken_in_ms.back());
    std::printf("median_ms=%.1f\n", median);
    return 0;
}
