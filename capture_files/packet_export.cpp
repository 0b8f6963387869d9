/*
 * Passes the chosen rows, in the order given, through one FrameFileWriter. A cancel, an unreadable
 * frame or a failed write ends the run at once and leaves what was already written in `out`, so
 * the caller has to look at both `failure` and `cancelled` before taking the file as whole.
 */
#include "capture_files/packet_export.h"

namespace kestrune {

PacketExportOutcome export_packets(const PacketStore& store, const std::vector<std::uint32_t>& rows,
                                   FrameFileFormat format, QIODevice& out,
                                   const std::function<void(std::size_t written)>& progress,
                                   const std::atomic_bool* cancel) {
    PacketExportOutcome outcome;
    FrameFileWriter writer(out, format);
    for (const std::uint32_t row : rows) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            outcome.cancelled = true;
            return outcome;
        }
        // Rows past the end of the store are passed over without a failure, so `written` can be
        // below the number of rows.
        if (row >= std::uint32_t(store.size())) continue;
        const PacketPayloadList::FrameView frame = store.payloads.frame_at(row);
        if (frame.unreadable) {
            outcome.failure = QStringLiteral("packet %1: %2").arg(row + 1).arg(kUnreadableFrameText);
            return outcome;
        }
        const PacketRow held = store.rows.at(row);
        // A frame held with its layer dump as text keeps no link type:
        // it goes out as Ethernet, the link nearly every capture is of.
        FrameToWrite to_write{frame.source ? frame.source.link_type : 1, held.time,
                              frame.source ? frame.source.wire_length : held.length, frame.bytes};
        if (auto failure = writer.write(to_write)) {
            outcome.failure = failure;
            return outcome;
        }
        ++outcome.written;
        // For 10000 frames this reports 4096 and 8192, and the call after the loop reports 10000.
        if (progress && outcome.written % 4096 == 0) progress(outcome.written);
    }
    outcome.failure = writer.finish();
    if (progress) progress(outcome.written);
    return outcome;
}

}  // namespace kestrune
