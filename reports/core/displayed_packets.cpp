/*
 * Copies the shown packets out of a store, with the log entries that belong to them, and numbers
 * them anew. Rows and payloads go first; the packet entries then refer to positions in that copy,
 * while events are kept whatever is shown.
 */
#include "reports/core/displayed_packets.h"

#include "detailed_log/row_block.h"

namespace kestrune {

DisplayedPackets displayed_packets(const PacketStore& store, const LogEntries& entries, const DisplayedRows& shown) {
    DisplayedPackets kept;
    const std::size_t held = std::size_t(store.size());
    const std::size_t count = shown.count(held);
    for (std::size_t position = 0; position < count; ++position) {
        const auto row = qsizetype(shown.store_row(position));
        kept.rows.append(store.rows.at(row));
        kept.payloads.append(store.payloads.at(row));
    }
    for (qsizetype entry = 0; entry < entries.entry_count(); ++entry) {
        if (entries.is_event(entry)) {
            kept.entries.append_event(entries.event_text(entry));
            continue;
        }
        const qsizetype row = entries.row(entry);
        if (row < 0 || std::size_t(row) >= held) continue;
        const auto position = shown.position_of(DisplayedRows::StoreRow(row), held);
        // With store rows 2 and 5 shown, an entry for row 5 now points to 1, and one for row 3 is
        // dropped.
        if (!position) continue;
        const LogTextMeasure measure = packet_block_measure_at(kept.rows, qsizetype(*position));
        kept.entries.append_packet(qsizetype(*position), measure.lines, measure.chars);
    }
    return kept;
}

}  // namespace kestrune
