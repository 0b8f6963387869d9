// What the packet store costs a held packet: resident memory and the store's
// own count, for bench-mix.pcap's frames taken in again and again (1M and
// 10M packets) and for 60- and 1,500-byte frames; the time an append takes;
// and what is left resident after CLEAR.
//
//   store_bench                       every scenario below, one process each
//   store_bench --file FILE --packets N [--in-memory]
//   store_bench --frame BYTES --packets N [--in-memory]
//
// As in the window, full blocks of frame bytes move to a spill file in the
// temporary directory; --in-memory keeps them all in memory instead.
//
// The events are decoded once, before the measurement, exactly as the
// capture worker decodes them; the figures are the growth from then on.
#include "bench/support/decoded_file.h"
#include "records/packet_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <variant>
#include <vector>

using namespace kestrune;

namespace {

long status_kib(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toLong();
    return -1;
}

// Ethernet, IPv4 and UDP frames of `bytes` bytes from 1,000 hosts to one.
std::vector<PacketEvent> events_of_size(int bytes) {
    std::vector<PacketEvent> events;
    const DecodeOptions options;
    for (int i = 0; i < 10000; ++i) {
        QByteArray frame(std::max(bytes, 42), '\0');
        auto* b = reinterpret_cast<unsigned char*>(frame.data());
        const unsigned char head[] = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x00, 0x45, 0, quint8((frame.size() - 14) >> 8),
                                      quint8(frame.size() - 14), 0, 0, 0x40, 0, 64, 17, 0, 0, 10, 0, quint8(i / 250 % 4),
                                      quint8(i % 250 + 1), 10, 1, 0, 1, quint8(0x80 | ((i >> 8) & 0x3F)), quint8(i), 0, 53,
                                      quint8((frame.size() - 34) >> 8), quint8(frame.size() - 34), 0, 0};
        std::copy(std::begin(head), std::end(head), b);
        for (qsizetype k = 42; k < frame.size(); ++k) b[k] = quint8(k * 31 + i);
        const DissectedFrame dissected(1, b, std::size_t(frame.size()), frame.size());
        DecodeOutcome outcome = decode_frame(dissected, options);
        if (auto* event = std::get_if<PacketEvent>(&outcome)) events.push_back(std::move(*event));
    }
    return events;
}

int measure(const QString& what, const std::vector<PacketEvent>& events, qint64 packets, bool in_memory) {
    if (events.empty()) return 1;
    PacketStore store;
    if (!in_memory) store.payloads.set_spill_directory(QDir::tempPath());
    const long before = status_kib("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    for (qint64 i = 0; i < packets; ++i) store.append(events[std::size_t(i % qint64(events.size()))]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = status_kib("VmRSS:");
    const double n = double(packets);
    std::printf("%-22s %s packets=%9lld  %6.3f KB resident per packet  %6.3f KB counted  %5.0f ns per append"
                "  (%.2f GB resident, %.2f GB spilled)\n",
                qPrintable(what), in_memory ? "in memory" : "spilling ", static_cast<long long>(packets),
                double(after - before) * 1024.0 / 1000.0 / n, double(store.memory_bytes()) / 1000.0 / n,
                seconds * 1e9 / n, double(after - before) * 1024.0 / 1e9, double(store.payloads.spilled_bytes()) / 1e9);
    // Every frame read back, in order, as a report reads them.
    const auto read_start = std::chrono::steady_clock::now();
    std::size_t sum = 0;
    for (qsizetype i = 0; i < store.payloads.size(); ++i) sum += std::size_t(store.payloads.bytes_at(i).size());
    const double read_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - read_start).count();
    std::printf("%-22s every frame read back in order: %.0f ns a frame (%zu bytes)\n", qPrintable(what),
                read_seconds * 1e9 / n, sum);
    store.clear();
    std::printf("%-22s after CLEAR %.1f MB of it still resident\n", qPrintable(what),
                double(status_kib("VmRSS:") - before) * 1024.0 / 1e6);
    std::fflush(stdout);
    return 0;
}

int run_all(const QString& self) {
    const QList<QStringList> scenarios = {
        {"--frame", "60", "--packets", "1000000"},
        {"--frame", "1500", "--packets", "1000000"},
        {"--file", KESTRUNE_BENCH_CAPTURE, "--packets", "102000"},
        {"--file", KESTRUNE_BENCH_CAPTURE, "--packets", "1000000"},
        {"--file", KESTRUNE_BENCH_CAPTURE, "--packets", "1000000", "--in-memory"},
        {"--file", KESTRUNE_BENCH_CAPTURE, "--packets", "10000000"},
    };
    for (const QStringList& arguments : scenarios) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(self, arguments);
        child.waitForFinished(-1);
        if (child.exitCode() != 0) return child.exitCode();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const auto option = [&](const QString& name) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const qint64 packets = option("--packets").toLongLong();
    const bool in_memory = args.contains(QStringLiteral("--in-memory"));
    if (!option("--file").isEmpty())
        return measure(QStringLiteral("bench-mix"), bench::events_of_file(option("--file")), packets, in_memory);
    if (!option("--frame").isEmpty())
        return measure(option("--frame") + QStringLiteral("-byte frames"), events_of_size(option("--frame").toInt()),
                       packets, in_memory);
    return run_all(QCoreApplication::applicationFilePath());
}
