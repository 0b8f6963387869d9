// A report of only the displayed packets is the report a capture of only
// those packets, with the same event lines, would give.
#include "detailed_log/row_block.h"
#include "reports/core/displayed_packets.h"
#include "tests/reports/report_fixtures.h"

#include <gtest/gtest.h>

namespace kestrune::test {
namespace {

// Packets with these lengths, each followed in the log by its block, the
// event lines before and between them.
struct LoggedRun {
    PacketStore store;
    LogEntries entries;
};
LoggedRun logged_run(const std::vector<qint64>& lengths) {
    LoggedRun run;
    run.entries.append_event(QStringLiteral("[14:03:07] \u25B6 Monitoring started"));
    for (const qint64 length : lengths) {
        PacketRow row = length % 2 ? icmp_row() : arp_row();
        row.length = length;
        PacketEvent event;
        static_cast<PacketRow&>(event) = row;
        event.raw = QByteArray(int(length % 50), char(length));
        event.layers_text = QStringLiteral("packet of %1 bytes").arg(length);
        run.store.append(event);
        const qsizetype index = run.store.size() - 1;
        const LogTextMeasure measure = packet_block_measure_at(run.store.rows, index);
        run.entries.append_packet(index, measure.lines, measure.chars);
        if (length == 300) run.entries.append_event(QStringLiteral("[14:03:09] Filter cleared"));
    }
    return run;
}

QByteArray json_of(const PacketRowList& rows, const PacketPayloadList& payloads, const LogEntries& entries) {
    ReportSnapshot snapshot{rows, payloads, QString(), QStringLiteral("None"), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))};
    set_log_from_entries(snapshot, entries, rows);
    return builders_output(QStringLiteral("r.json"), snapshot);
}

TEST(DisplayedPackets, TheReportIsThatOfACaptureOfOnlyThoseWithTheSameEvents) {
    const LoggedRun all = logged_run({100, 201, 300, 401, 500});
    DisplayedRows shown;
    shown.show_only({1, 2, 4});
    const DisplayedPackets kept = displayed_packets(all.store, all.entries, shown);

    const LoggedRun only = logged_run({201, 300, 500});
    EXPECT_EQ(json_of(kept.rows, kept.payloads, kept.entries),
              json_of(only.store.rows, only.store.payloads, only.entries));

    // Nothing displayed: the event lines alone.
    shown.show_only({});
    const DisplayedPackets none = displayed_packets(all.store, all.entries, shown);
    EXPECT_EQ(none.rows.size(), 0);
    EXPECT_EQ(none.entries.entry_count(), 2);
}

}  // namespace
}  // namespace kestrune::test
