#include "reports/core/html_report.h"

#include "base/app_constants.h"
#include "reports/core/utf8_builder.h"

namespace kestrune {
namespace {

// build() writes these one after another with nothing between them, so each entry must hold whole
// rules.
constexpr const char* kStyleRules[] = {
    "body{font-family:Arial,sans-serif;margin:20px;background:#f5f5f5;color:#333;}",
    "h1{color:#0078d4;border-bottom:3px solid #0078d4;padding-bottom:10px;}",
    ".header{background:#fff;padding:20px;border-radius:8px;margin-bottom:20px;"
    "box-shadow:0 2px 4px rgba(0,0,0,0.1);}",
    ".section{background:#fff;padding:20px;margin:20px 0;border-radius:8px;"
    "box-shadow:0 2px 4px rgba(0,0,0,0.1);}",
    "table{width:100%;border-collapse:collapse;margin:15px 0;background:#fff;}",
    "th{background:#0078d4;color:#fff;padding:12px;text-align:left;font-weight:bold;}",
    "td{padding:10px;border-bottom:1px solid #ddd;}tr:hover{background:#f9f9f9;}",
    ".timestamp{color:#666;font-size:0.9em;}pre{white-space:pre-wrap;font-family:Consolas,Menlo,monospace;}",
    "table.meta{width:auto;border-collapse:separate;border-spacing:8px;}"
    "table.meta th{text-align:right;color:#666;}table.meta td{min-width:200px;}",
    "details{margin:10px 0;padding:10px;border:1px solid #eee;border-radius:8px;background:#fafafa;}"
    "details>summary{cursor:pointer;font-weight:bold;}",
};

// Runs without "&", "<" or ">" go in whole; the three go in as entities.
void append_escaped(Utf8Builder& out, QStringView text) {
    // Where the text not yet written starts. For "ab&c" the entity is met at i = 2: "ab" goes in,
    // then the entity, run becomes 3, and the append after the loop adds "c".
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char* entity = c == u'&' ? "&amp;" : c == u'<' ? "&lt;" : c == u'>' ? "&gt;" : nullptr;
        if (!entity) continue;
        out.append(text.sliced(run, i - run));
        out.append_utf8(entity);
        run = i + 1;
    }
    out.append(text.sliced(run));
}

// The cell rule: a text escaped, an absent value empty, a number in decimal.
void append_cell(Utf8Builder& out, const QString& text) { append_escaped(out, text); }
void append_cell(Utf8Builder& out, const std::optional<quint8>& number) {
    if (number) out.append_number(*number);
}
void append_cell(Utf8Builder& out, qint64 number) { out.append_number(number); }
void append_cell(Utf8Builder& out, PacketProtocol protocol) { append_escaped(out, protocol_text(protocol)); }
void append_cell(Utf8Builder& out, const NetAddress& address) { append_escaped(out, address_text(address)); }
void append_cell(Utf8Builder& out, std::optional<quint16> port) { append_escaped(out, port_text(port)); }
void append_cell(Utf8Builder& out, const std::optional<MacAddress>& mac) {
    if (mac) append_escaped(out, mac_text(*mac));
}

// The append_cell() overload for the value's type decides how it is shown. An absent value still
// gets its empty cell, which keeps the later columns in line.
template <typename Value>
void append_td(Utf8Builder& out, const Value& value) {
    out.append_utf8("<td>");
    append_cell(out, value);
    out.append_utf8("</td>");
}

// The packet table's head row: the column names the packet list shows.
void append_table_head(Utf8Builder& out) {
    out.append_utf8("<table><tr>");
    for (QStringView name : kColumnNames) {
        out.append_utf8("<th>");
        append_escaped(out, name);
        out.append_utf8("</th>");
    }
    out.append_utf8("</tr>");
}

void append_table_row(Utf8Builder& out, const PacketRow& row) {
    out.append_utf8("<tr>");
    append_td(out, packet_time_text(row.time));
    append_td(out, row.protocol);
    append_td(out, row.src_ip);
    append_td(out, row.dst_ip);
    append_td(out, row.src_port);
    append_td(out, row.dst_port);
    append_td(out, row.length);
    append_td(out, row.mac_src);
    append_td(out, row.mac_dst);
    append_td(out, row.icmp_type);
    append_td(out, row.icmp_code);
    out.append_utf8("</tr>");
}

// Leaves the cell open so that a caller can put several pieces into it, as the Source row does
// with address and port. Each call needs a meta_close() after it. The label is not escaped, so it
// must be plain text.
void meta_open(Utf8Builder& out, const char* label) {
    out.append_utf8("<tr><th>");
    out.append_utf8(label);
    out.append_utf8("</th><td>");
}
void meta_close(Utf8Builder& out) { out.append_utf8("</td></tr>"); }

template <typename Value>
void append_meta(Utf8Builder& out, const char* label, const Value& value) {
    meta_open(out, label);
    append_cell(out, value);
    meta_close(out);
}

void append_details(Utf8Builder& out, qsizetype number, const PacketRow& row, const PacketPayload& payload) {
    out.append_utf8("<details><summary>Packet #");
    out.append_number(number);
    out.append_utf8(" \u2014 [");
    append_cell(out, packet_time_text(row.time));
    out.append_utf8("] ");
    append_cell(out, row.protocol);
    out.append(' ');
    append_cell(out, row.src_ip);
    out.append_utf8(" \u2192 ");
    append_cell(out, row.dst_ip);
    out.append_utf8(" (");
    out.append_number(row.length);
    out.append_utf8(" bytes)</summary>");

    out.append_utf8("<table class='meta'>");
    append_meta(out, "#", number);
    append_meta(out, "Time", packet_time_text(row.time));
    append_meta(out, "Protocol", row.protocol);
    meta_open(out, "Source");
    append_cell(out, row.src_ip);
    out.append(':');
    append_cell(out, row.src_port);
    meta_close(out);
    meta_open(out, "Dest");
    append_cell(out, row.dst_ip);
    out.append(':');
    append_cell(out, row.dst_port);
    meta_close(out);
    append_meta(out, "Length", row.length);
    append_meta(out, "MAC Src", row.mac_src);
    append_meta(out, "MAC Dst", row.mac_dst);
    meta_open(out, "ICMP");
    if (row.icmp_type && row.icmp_code) {
        out.append_utf8("type=");
        out.append_number(*row.icmp_type);
        out.append_utf8(" code=");
        out.append_number(*row.icmp_code);
    }
    meta_close(out);
    out.append_utf8("</table>");

    // The preview is hex digits, spaces, bars and printable ASCII, so "<",
    // ">" and "&" among its ASCII characters are what escaping is for here.
    const QString preview = hex_preview(payload);
    if (preview.isEmpty()) {
        out.append_utf8("<em>(no payload)</em>");
    } else {
        out.append_utf8("<h4>Hex Preview</h4><pre>");
        append_escaped(out, preview);
        out.append_utf8("</pre>");
    }
    if (!payload.layers_text().isEmpty()) {
        out.append_utf8("<h4>Layers</h4><pre>");
        append_escaped(out, payload.layers_text());
        out.append_utf8("</pre>");
    }
    out.append_utf8("</details>");
}

void build(const ReportSnapshot& s, Utf8Builder& out, ReportProgress& progress) {
    // The total is made of the same parts as the advances below: the log's text, then kRowUnits
    // for each table row and kPacketUnits for each packet block. Three rows add three of each. A
    // new section that advances needs its share added here.
    progress.expect(log_text_size(s) +
                    s.rows.size() * (ReportProgress::kRowUnits + ReportProgress::kPacketUnits));
    out.append_utf8("<!DOCTYPE html><html><head><meta charset='UTF-8'><title>");
    out.append(APP_NAME);
    out.append_utf8(" Report</title><style>");
    for (const char* rule : kStyleRules) out.append_utf8(rule);
    out.append_utf8("</style></head><body>");

    out.append_utf8("<div class='header'><h1>");
    out.append(APP_NAME);
    out.append_utf8(" - Network Report</h1><p><strong>");
    out.append(ORG_NAME);
    out.append_utf8("</strong></p><p class='timestamp'>Generated: ");
    out.append(report_date_time(s.generated_at));
    out.append_utf8("</p></div>");

    out.append_utf8("<div class='section'><h2>Detailed Log</h2><pre>");
    // No piece ends inside a surrogate pair, and the three characters
    // escaped are one unit each: escaping piece by piece escapes the whole.
    read_log_text(s, [&](QStringView piece) {
        append_escaped(out, piece);
        // Counts the piece as it was before escaping, so the longer entities do not add to the
        // progress.
        progress.advance(piece.size());
    });
    out.append_utf8("</pre></div>");

    out.append_utf8("<div class='section'><h2>Packet Table</h2>");
    append_table_head(out);
    for (const PacketRow& row : s.rows) {
        append_table_row(out, row);
        progress.advance(ReportProgress::kRowUnits);
    }
    out.append_utf8("</table></div>");

    out.append_utf8("<div class='section'><h2>Packets</h2>");
    // A second pass over the rows, by index this time because the payload is looked up by it: row
    // 0 becomes "Packet #1".
    for (qsizetype i = 0; i < s.rows.size(); ++i) {
        append_details(out, i + 1, s.rows[i], payload_at(s, i));
        progress.advance(ReportProgress::kPacketUnits);
    }
    out.append_utf8("</div></body></html>");
}

}  // namespace

// Shares append_escaped() with the report, so both give the same result, at the cost of a way
// through UTF-8 and back. Quote characters stay as they are, so the result suits element content
// rather than an attribute value.
QString html_escape(QStringView text) {
    Utf8Builder out(text.size() + 16);
    append_escaped(out, text);
    return QString::fromUtf8(out.take());
}

QByteArray html_report_utf8(const ReportSnapshot& s) {
    // build() needs a progress object to report to; this one is local, so no caller can watch or
    // cancel the work through it.
    ReportProgress unwatched;
    Utf8Builder out;
    build(s, out, unwatched);
    return out.take();
}

void write_html_report(const ReportSnapshot& s, QIODevice& device, ReportProgress& progress) {
    Utf8Builder out(device);
    build(s, out, progress);
    // Has to come after the last append, since the builder passes its bytes on in pieces. An
    // exception from build() skips it and may leave the device with part of the document.
    out.finish();
}

// The whole UTF-8 document is made before it is decoded, so both forms are in memory for a moment.
QString html_report(const ReportSnapshot& snapshot) { return QString::fromUtf8(html_report_utf8(snapshot)); }

}  // namespace kestrune
