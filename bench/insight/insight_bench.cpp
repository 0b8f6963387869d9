// What the window's worker spends on names from captured DNS and nDPI per
// frame of a capture file, beside what the statistics spend counting it:
//   insight_bench [FILE] [--rounds R]     (FILE: the corpus's bench-mix.pcap)
// Prints the fastest of R rounds of each, in frames per second, what nDPI
// found and what the results hold. Both run on the window's idle-priority
// workers, never on the GUI thread: the figure tells how soon the columns
// fill, not what the intake pays (bench/gui_intake says that).
#include "capture_files/pcap_file_reader.h"
#include "insight/traffic_insight.h"
#include "records/frame_decoder.h"
#include "statistics/traffic_statistics.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <variant>

using namespace kestrune;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString path = QStringLiteral(KESTRUNE_BENCH_CAPTURE);
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--rounds" && i + 1 < argc)
            rounds = std::max(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else
            path = arg;
    }
    PacketStore store;
    PcapFileReader reader(path);
    if (!reader.is_open()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reader.error()));
        return 1;
    }
    (void)reader.read_all([&](const CapturedFrame& frame) {
        const DecodeOutcome outcome = decode_frame(frame, DecodeOptions{});
        if (const auto* event = std::get_if<PacketEvent>(&outcome)) store.append(*event);
    });
    double insight_best = 1e18, statistics_best = 1e18;
    TrafficInsight last;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        TrafficInsight insight;
        insight.take(store);
        insight.finish();
        insight_best = std::min(insight_best, double(t.nsecsElapsed()));
        t.restart();
        TrafficStatistics statistics;
        statistics.take(store);
        statistics_best = std::min(statistics_best, double(t.nsecsElapsed()));
        if (r == rounds - 1) {
            std::printf("frames=%lld names=%lld conversations_named=%lld applications=%lld\n",
                        static_cast<long long>(store.size()), static_cast<long long>(insight.names().size()),
                        static_cast<long long>(insight.applications().size()),
                        static_cast<long long>(insight.applications().applications().size()));
            std::printf("found: %s\n", qPrintable(insight.applications().applications().join(u' ')));
            std::printf("held: %.1f MB (nDPI's tables included)\n", double(insight.memory_bytes()) / 1e6);
        }
    }
    std::printf("insight (names + nDPI): %.0f frames/s (%.2f us/frame, set-up included)\n",
                1e9 * double(store.size()) / insight_best, insight_best / 1e3 / double(store.size()));
    std::printf("statistics counting:   %.0f frames/s (%.2f us/frame)\n",
                1e9 * double(store.size()) / statistics_best, statistics_best / 1e3 / double(store.size()));
    return 0;
}
