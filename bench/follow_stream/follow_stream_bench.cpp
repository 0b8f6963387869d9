// Follow Stream on a long TCP stream held in the window's store:
//   follow_stream_bench [--megabytes N] [--others N] [--write FILE]
// The stream: N MB (default 100) from a server in 1448-byte segments, each
// 64th sent twice and each 97th a pair swapped (out of order), the client
// acknowledging every second segment and sending a request line every
// 256th. Printed: the time to find the picked packet's stream and
// reassemble it from the store, to make the window with its ASCII layout
// and draw it first, to change to each other view, and to page through
// the stream (the slowest and the median page, each drawn offscreen), and
// the memory the window takes beside the store. --others N puts N frames
// of other conversations between the stream's. --write FILE also writes
// the frames as a pcap file, for the peers (compare_tshark.sh).
#include "bench/support/bench_frames.h"
#include "records/packet_store.h"
#include "streams/follow_capture.h"
#include "streams/gui/follow_stream_window.h"
#include "streams/gui/follow_text_view.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kestrune;

constexpr std::uint32_t kSegment = 1448;

// Ethernet, IPv4 and TCP between 198.51.100.1:40000 (the client) and
// 203.0.113.9:80, with `payload` bytes of text (checksums left 0).
QByteArray tcp_frame(bool from_client, std::uint32_t sequence, std::uint32_t acknowledged, std::uint8_t flags,
                     std::uint32_t payload, std::uint32_t fill, std::uint16_t client_port = 40000) {
    QByteArray frame(14 + 20 + 20 + int(payload), '\0');
    auto* b = reinterpret_cast<unsigned char*>(frame.data());
    b[0] = b[6] = 2;
    b[12] = 0x08;
    unsigned char* ip = b + 14;
    const std::uint32_t total = 40 + payload;
    const unsigned char client[4] = {198, 51, 100, 1}, server[4] = {203, 0, 113, 9};
    ip[0] = 0x45;
    ip[2] = quint8(total >> 8);
    ip[3] = quint8(total);
    ip[8] = 64;
    ip[9] = 6;
    std::copy(client, client + 4, from_client ? ip + 12 : ip + 16);
    std::copy(server, server + 4, from_client ? ip + 16 : ip + 12);
    unsigned char* tcp = ip + 20;
    const std::uint16_t sport = from_client ? client_port : 80, dport = from_client ? 80 : client_port;
    tcp[0] = quint8(sport >> 8), tcp[1] = quint8(sport), tcp[2] = quint8(dport >> 8), tcp[3] = quint8(dport);
    for (int i = 0; i < 4; ++i) {
        tcp[4 + i] = quint8(sequence >> (24 - 8 * i));
        tcp[8 + i] = quint8(acknowledged >> (24 - 8 * i));
    }
    tcp[12] = 0x50;
    tcp[13] = flags;
    tcp[14] = 0xff;
    unsigned char* data = tcp + 20;
    for (std::uint32_t i = 0; i < payload; ++i)
        data[i] = (i + fill) % 80 == 79 ? '\n' : char('!' + (i + fill) % 90);
    return frame;
}

struct Capture {
    std::vector<QByteArray> frames;
    std::size_t picked = 0;  // the stream's last frame
};

Capture long_stream(std::uint64_t bytes) {
    Capture c;
    const std::uint32_t client_isn = 1000, server_isn = 0xfff00000;  // the server's numbers wrap
    c.frames.push_back(tcp_frame(true, client_isn, 0, 0x02, 0, 0));
    c.frames.push_back(tcp_frame(false, server_isn, client_isn + 1, 0x12, 0, 0));
    std::uint32_t client_next = client_isn + 1;
    const std::uint64_t segments = (bytes + kSegment - 1) / kSegment;
    std::vector<QByteArray> held;
    for (std::uint64_t s = 0; s < segments; ++s) {
        const std::uint32_t at = server_isn + 1 + std::uint32_t(s * kSegment);
        QByteArray segment = tcp_frame(false, at, client_next, 0x18, kSegment, std::uint32_t(s * kSegment));
        if (s % 97 == 5 && held.empty()) {
            held.push_back(segment);  // goes after the next one
            continue;
        }
        c.frames.push_back(segment);
        for (const QByteArray& late : held) c.frames.push_back(late);
        held.clear();
        if (s % 64 == 0) c.frames.push_back(segment);  // a retransmission
        if (s % 2 == 1) c.frames.push_back(tcp_frame(true, client_next, at + kSegment, 0x10, 0, 0));
        if (s % 256 == 0) {
            c.frames.push_back(tcp_frame(true, client_next, at + kSegment, 0x18, 40, std::uint32_t(s)));
            client_next += 40;
        }
    }
    return c;
}

// `others` frames of other conversations (the same hosts, other client
// ports) spread evenly between the stream's.
Capture with_other_traffic(const Capture& stream, std::uint64_t others) {
    Capture c;
    const std::uint64_t each = stream.frames.size() ? others / stream.frames.size() : 0;
    std::uint64_t made = 0;
    for (const QByteArray& frame : stream.frames) {
        c.picked = c.frames.size();
        c.frames.push_back(frame);
        for (std::uint64_t i = 0; i < each; ++i, ++made)
            c.frames.push_back(tcp_frame(true, std::uint32_t(made * 100), 1, 0x18, 60, 0,
                                         std::uint16_t(41000 + made % 20000)));
    }
    return c;
}

void write_pcap(const QString& path, const Capture& c) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    auto put = [&file](quint32 v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    put(0xa1b2c3d4);
    put(2 | (4u << 16));
    put(0);
    put(0);
    put(262144);
    put(1);
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        put(1735819200 + quint32(i / 1000));
        put(quint32(i % 1000) * 1000);
        put(quint32(c.frames[i].size()));
        put(quint32(c.frames[i].size()));
        file.write(c.frames[i]);
    }
}

double ms_since(QElapsedTimer& timer) {
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--megabytes"));
    const std::uint64_t megabytes = at >= 0 && at + 1 < args.size() ? args[at + 1].toULongLong() : 100;
    const qsizetype o = args.indexOf(QStringLiteral("--others"));
    const std::uint64_t others = o >= 0 && o + 1 < args.size() ? args[o + 1].toULongLong() : 0;
    const Capture capture = with_other_traffic(long_stream(megabytes * 1'000'000), others);
    if (const qsizetype w = args.indexOf(QStringLiteral("--write")); w >= 0 && w + 1 < args.size())
        write_pcap(args[w + 1], capture);

    PacketStore store;
    for (std::size_t i = 0; i < capture.frames.size(); ++i)
        store.append(bench::decoded_event(capture.frames[i], int(i)));
    const long before_kib = bench::resident_kib();
    std::printf("stream: %llu MB in %zu frames held\n", static_cast<unsigned long long>(megabytes),
                capture.frames.size());

    // As the window's Follow entry does: the stream of the picked packet
    // (the stream's last), reassembled from the whole store.
    const streams::CaptureFrames frames = [&store](std::uint64_t i) {
        const PacketPayloadList::FrameView f = store.payloads.frame_at(qsizetype(i));
        return streams::CapturedFrame{
            f.source.link_type,
            dissect::ByteReader(reinterpret_cast<const unsigned char*>(f.bytes.constData()),
                                std::size_t(f.bytes.size())),
            f.source.wire_length};
    };
    QElapsedTimer timer;
    timer.start();
    auto follower = std::make_shared<streams::StreamFollower>(*streams::follow_stream_of_frame(
        frames, std::uint64_t(store.size()), capture.picked, streams::Transport::Tcp, 1));
    const double follow_ms = ms_since(timer);
    const streams::FrameBytes bytes = [&frames](std::uint64_t frame) { return frames(frame - 1).bytes; };
    FollowStreamWindow window(follower, bytes);
    window.resize(1000, 700);
    window.show();
    QImage picture(window.text_view->viewport()->size(), QImage::Format_RGB32);
    window.text_view->viewport()->render(&picture);
    const double open_ms = ms_since(timer);
    std::printf(
        "open: stream found and reassembled %.0f ms (%zu chunks, %llu + %llu bytes), window made and "
        "drawn %.0f ms; %.0f ms in all\n",
        follow_ms, follower->chunks().size(),
        static_cast<unsigned long long>(follower->bytes(streams::FollowSide::Node0)),
        static_cast<unsigned long long>(follower->bytes(streams::FollowSide::Node1)), open_ms,
        follow_ms + open_ms);

    for (const char* view : {"Hex Dump", "C Arrays", "Raw", "UTF-8", "ASCII"}) {
        timer.restart();
        window.format_box->setCurrentText(QLatin1String(view));
        window.text_view->viewport()->render(&picture);
        const double ms = ms_since(timer);
        std::printf("view %-8s: %.0f ms to lay out and draw, %llu rows\n", view, ms,
                    static_cast<unsigned long long>(window.text_view->layout()->row_count()));
    }
    // Paging: 400 pages spread over the whole stream, each drawn.
    QScrollBar* bar = window.text_view->verticalScrollBar();
    std::vector<double> pages;
    for (int i = 0; i < 400; ++i) {
        timer.restart();
        bar->setValue(int(qint64(bar->maximum()) * i / 399));
        window.text_view->viewport()->render(&picture);
        pages.push_back(ms_since(timer));
    }
    std::sort(pages.begin(), pages.end());
    std::printf("scroll: a page drawn in %.2f ms (median), %.2f ms (slowest of 400)\n",
                pages[pages.size() / 2], pages.back());
    std::printf("memory: %ld KiB beside the store's %ld KiB (%zu KiB of chunks)\n",
                bench::resident_kib() - before_kib, before_kib,
                follower->chunks().capacity() * sizeof(streams::FollowChunk) / 1024);
    return 0;
}
