// How long the packet table's sort takes: bench-mix.pcap's rows taken in
// again and again up to N rows (1M unless --rows says otherwise), sorted by
// each column both ways, and a display tick's worth of live rows (1,000)
// taken into a sorted order of them. The table sorts on a worker; these are
// the times the operator waits for the new order.
//
//   sort_bench [--rows N] [--file FILE]
#include "capture_files/pcap_file_reader.h"
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"
#include "records/row_order.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <numeric>
#include <variant>
#include <vector>

using namespace kestrune;

namespace {

std::vector<PacketRow> rows_of_file(const QString& path) {
    std::vector<PacketRow> rows;
    PcapFileReader reader(path);
    if (!reader.is_open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(reader.error()));
        return rows;
    }
    const int link_type = reader.link_type();
    const DecodeOptions options;
    (void)reader.read_raw([&](const RawFrame& raw) {
        const DissectedFrame frame(link_type, raw.data, raw.captured_length, raw.wire_length);
        DecodeOutcome outcome = decode_frame(frame, options);
        if (auto* event = std::get_if<PacketEvent>(&outcome)) rows.push_back(event->row());
    });
    return rows;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    qsizetype wanted = 1000000;
    QString file = QStringLiteral(KESTRUNE_BENCH_CAPTURE);
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows")) wanted = args[i + 1].toLongLong();
        if (args[i] == QLatin1String("--file")) file = args[i + 1];
    }
    const std::vector<PacketRow> source = rows_of_file(file);
    if (source.empty() || wanted <= 0) return 1;

    PacketRowList rows;
    // Each pass over the file a second later, as a long capture's times go on.
    for (qsizetype i = 0; i < wanted; ++i) {
        PacketRow row = source[std::size_t(i) % source.size()];
        row.time += qint64(i / qsizetype(source.size())) * 1000000;
        rows.append(row);
    }
    const qsizetype live = std::min<qsizetype>(1000, wanted / 2);
    std::vector<std::uint32_t> held(static_cast<std::size_t>(wanted - live));
    std::iota(held.begin(), held.end(), 0u);
    std::vector<std::uint32_t> added(static_cast<std::size_t>(live));
    std::iota(added.begin(), added.end(), std::uint32_t(held.size()));
    std::vector<std::uint32_t> all(static_cast<std::size_t>(wanted));
    std::iota(all.begin(), all.end(), 0u);

    std::printf("%lld rows of %s\n", static_cast<long long>(wanted), qPrintable(file));
    double worst = 0;
    for (int column = 0; column < kColumnCount; ++column) {
        for (const bool descending : {false, true}) {
            const RowOrderChoice choice{column, descending};
            auto start = std::chrono::steady_clock::now();
            const auto order = sorted_rows(rows, all, choice);
            const double sort_s = seconds_since(start);
            const auto base = *sorted_rows(rows, held, choice);
            start = std::chrono::steady_clock::now();
            const auto merged = with_rows_added(rows, base, added, choice);
            const double merge_s = seconds_since(start);
            worst = std::max(worst, sort_s);
            std::printf("%-10s %-4s sort %7.1f ms   %lld live rows taken in %6.2f ms%s\n",
                        qPrintable(kColumnNames[std::size_t(column)].toString()), descending ? "desc" : "asc",
                        sort_s * 1e3, static_cast<long long>(live), merge_s * 1e3,
                        merged == *order ? "" : "   (differs from a fresh sort!)");
        }
    }
    std::printf("slowest sort %.1f ms\n", worst * 1e3);
    return 0;
}
