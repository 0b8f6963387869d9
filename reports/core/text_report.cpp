/*
 * Lays a snapshot out as plain text through a Utf8Builder. A single routine, build(), makes the
 * text for every entry point; they differ only in where the builder puts it: into a device,
 * drained as it fills and emptied by finish(), or into one buffer taken at the end. All rows are
 * measured before the first byte goes out, since the table's width also sets the length of the
 * rules.
 */
#include "reports/core/text_report.h"

#include "base/app_constants.h"
#include "detailed_log/code_points.h"
#include "reports/core/report_progress.h"
#include "reports/core/utf8_builder.h"

#include <array>
#include <numeric>

namespace kestrune {
namespace {

constexpr int kColumns = kColumnCount;

// Each column's width cap and alignment, in the order of the column list.
struct Column {
    qsizetype cap;
    bool right_aligned;
};

// Matched to the column list by position alone. A column added there and not here would get a cap
// of 0, and its cells would be cut to nothing.
constexpr std::array<Column, kColumns> kTable{{
    {12, false}, {10, false}, {32, false}, {32, false}, {8, true}, {8, true},
    {8, true},   {17, false}, {17, false}, {10, true},  {10, true},
}};

using Cells = std::array<QString, kColumns>;
using Widths = std::array<qsizetype, kColumns>;


// Takes the longest of header and cells, then caps it, so a long header is cut too: cells of 5 and
// 40 code points under a cap of 32 give 32. Without rows the headers alone decide.
Widths column_widths(const PacketRowList& rows, ReportProgress& progress) {
    Widths widths{};
    for (int c = 0; c < kColumns; ++c) widths[c] = code_point_count(kColumnNames[c]);
    for (const PacketRow& row : rows) {
        const Cells cells = column_texts(row);
        for (int c = 0; c < kColumns; ++c) widths[c] = std::max(widths[c], code_point_count(cells[c]));
        progress.advance(ReportProgress::kRowUnits);
    }
    for (int c = 0; c < kColumns; ++c) widths[c] = std::min(widths[c], kTable[c].cap);
    return widths;
}

// Each text cut to its column's width and padded to exactly that width, the
// eleven joined by " | ".
template <typename Texts>
void append_row(Utf8Builder& out, const Texts& texts, const Widths& widths) {
    for (int c = 0; c < kColumns; ++c) {
        if (c) out.append_utf8(" | ");
        const QStringView cut = left_code_points(texts[c], widths[c]);
        // Never negative, as the cut keeps at most widths[c] code points: 5 of them in a
        // right-aligned column of 8 get 3 spaces in front.
        const qsizetype fill = widths[c] - code_point_count(cut);
        if (kTable[c].right_aligned) out.append_repeated(' ', fill);
        out.append(cut);
        if (!kTable[c].right_aligned) out.append_repeated(' ', fill);
    }
}

// The number counts from one with at least four digits: index 0 is #0001, index 12344 is #12345.
void append_entry(Utf8Builder& out, qsizetype index, const PacketRow& row, const PacketPayload& payload) {
    out.append('#');
    out.append_number(index + 1, 4);
    out.append_utf8("  [");
    out.append(packet_time_text(row.time));
    out.append_utf8("]  ");
    out.append(protocol_text(row.protocol));
    out.append_utf8("  ");
    out.append(address_text(row.src_ip));
    out.append(':');
    out.append(port_text(row.src_port));
    out.append_utf8(" \u2192 ");
    out.append(address_text(row.dst_ip));
    out.append(':');
    out.append(port_text(row.dst_port));
    out.append_utf8("  (");
    out.append_number(row.length);
    out.append_utf8(" bytes)\n");

    // One address is enough for the line; the missing one leaves its place blank.
    if (row.mac_src || row.mac_dst) {
        out.append_utf8("MAC Src: ");
        if (row.mac_src) out.append(mac_text(*row.mac_src));
        out.append_utf8("   MAC Dst: ");
        if (row.mac_dst) out.append(mac_text(*row.mac_dst));
        out.append('\n');
    }
    // Presence is tested, not value: type 0 with code 0 still gets its line.
    if (row.icmp_type && row.icmp_code) {
        out.append_utf8("ICMP type=");
        out.append_number(*row.icmp_type);
        out.append_utf8(" code=");
        out.append_number(*row.icmp_code);
        out.append('\n');
    }
    const QString preview = hex_preview(payload);
    if (preview.isEmpty()) {
        out.append_utf8("(no payload)\n");
    } else {
        out.append_utf8("Hex Preview:\n");
        out.append(preview);
        out.append('\n');
    }
}

// The total announced has to match what the loops advance, so another pass over the rows needs its
// share added here.
void build(const ReportSnapshot& s, Utf8Builder& out, ReportProgress& progress) {
    // The rows are read twice: for the column widths, then for the table.
    progress.expect(log_text_size(s) +
                    s.rows.size() * (2 * ReportProgress::kRowUnits + ReportProgress::kPacketUnits));
    const Widths widths = column_widths(s.rows, progress);
    // The 30 is the ten " | " separators.
    const qsizetype divider = std::accumulate(widths.begin(), widths.end(), qsizetype(0)) + 30;
    // Widths adding up to 40 give a divider of 70 and rules of 80; at 120 both are 150.
    const qsizetype rule = std::max<qsizetype>(80, divider);

    out.append_repeated('=', rule);
    out.append('\n');
    out.append(APP_NAME);
    out.append_utf8(" - NETWORK REPORT\n");
    out.append(ORG_NAME);
    out.append_utf8("\nGenerated: ");
    out.append(report_date_time(s.generated_at));
    out.append('\n');
    out.append_repeated('=', rule);
    out.append_utf8("\n\nDETAILED LOG\n");
    out.append_repeated('-', rule);
    out.append('\n');
    // Pieces never end inside a surrogate pair, so each can be converted alone.
    read_log_text(s, [&](QStringView piece) {
        out.append(piece);
        progress.advance(piece.size());
    });
    out.append_utf8("\n\nPACKET TABLE\n");
    out.append_repeated('-', rule);
    out.append('\n');

    append_row(out, kColumnNames, widths);
    out.append('\n');
    out.append_repeated('-', divider);
    for (const PacketRow& row : s.rows) {
        out.append('\n');
        append_row(out, column_texts(row), widths);
        progress.advance(ReportProgress::kRowUnits);
    }

    out.append_utf8("\n\nPACKETS\n");
    out.append_repeated('-', rule);
    for (qsizetype i = 0; i < s.rows.size(); ++i) {
        out.append('\n');
        append_entry(out, i, s.rows[i], payload_at(s, i));
        progress.advance(ReportProgress::kPacketUnits);
    }
}

}  // namespace

void write_text_report(const ReportSnapshot& s, QIODevice& device, ReportProgress& progress) {
    Utf8Builder out(device);
    build(s, out, progress);
    // A report shorter than kFlushBytes is still wholly in the buffer here.
    out.finish();
}

QByteArray text_report_utf8(const ReportSnapshot& s) {
    ReportProgress unwatched;
    Utf8Builder out;
    build(s, out, unwatched);
    return out.take();
}

QString text_report(const ReportSnapshot& snapshot) { return QString::fromUtf8(text_report_utf8(snapshot)); }

}  // namespace kestrune
