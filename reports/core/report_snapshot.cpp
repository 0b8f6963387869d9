#include "reports/core/report_snapshot.h"

#include "detailed_log/log_entries.h"
#include "detailed_log/parsed_log_from_entries.h"
#include "detailed_log/row_block.h"

#include <algorithm>

namespace kestrune {
namespace {

// A text held whole still goes out in pieces: each reader keeps what it has
// not used of a piece, which must not be the whole log again.
constexpr qsizetype kPieceUnits = 1 << 16;

}  // namespace

void set_log_from_entries(ReportSnapshot& snapshot, const LogEntries& entries, const PacketRowList& rows,
                          qsizetype piece_units) {
    snapshot.log_pieces = [&entries, &rows, piece_units](const LogPieceSink& piece) {
        log_plain_text_pieces(
            entries, [&](qsizetype entry) { return log_entry_text(entries, rows, entry); }, piece,
            piece_units);
    };
    snapshot.log_size = entries.char_count();
    set_parsed_log_from_entries(snapshot, entries, rows);
}

void set_parsed_log_from_entries(ReportSnapshot& snapshot, const LogEntries& entries,
                                 const PacketRowList& rows) {
    snapshot.log_entries = &entries;
    snapshot.log_rows = &rows;
}

void read_log_text(const ReportSnapshot& snapshot, const LogPieceSink& piece) {
    if (snapshot.log_pieces) {
        snapshot.log_pieces(piece);
        return;
    }
    QStringView text = snapshot.log_text;
    while (!text.isEmpty()) {
        qsizetype cut = std::min(text.size(), kPieceUnits);
        if (cut < text.size() && text[cut - 1].isHighSurrogate()) --cut;
        piece(text.first(cut));
        text = text.sliced(cut);
    }
}

qsizetype log_text_size(const ReportSnapshot& snapshot) {
    return snapshot.log_pieces ? snapshot.log_size : snapshot.log_text.size();
}

void read_parsed_log(const ReportSnapshot& snapshot, const std::function<void(ParsedEvent&&)>& on_event,
                     const std::function<void(ParsedPacket&&)>& on_packet, ReportProgress& progress) {
    if (snapshot.log_entries) {
        // An entry read from its row costs about what a row of the table does.
        qsizetype counted = 0;
        read_parsed_log(*snapshot.log_entries, *snapshot.log_rows, on_event, on_packet, [&](qsizetype done) {
            progress.advance((done - counted) * ReportProgress::kRowUnits);
            counted = done;
        });
        return;
    }
    LogParser parser(on_event, on_packet);
    read_log_text(snapshot, [&](QStringView piece) {
        parser.feed(piece);
        progress.advance(piece.size());
    });
    parser.finish();
}

qint64 parsed_log_units(const ReportSnapshot& snapshot) {
    return snapshot.log_entries ? snapshot.log_entries->entry_count() * ReportProgress::kRowUnits
                                : log_text_size(snapshot);
}

PacketPayload payload_at(const ReportSnapshot& snapshot, qsizetype index) {
    if (index < 0 || index >= snapshot.payloads.size()) return {};
    return snapshot.payloads.at(index);
}

QString report_date_time(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace kestrune
