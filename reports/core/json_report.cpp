#include "reports/core/json_report.h"

#include "base/app_constants.h"
#include "detailed_log/log_text.h"
#include "reports/core/json_sinks.h"
#include "reports/core/report_progress.h"

namespace kestrune {
namespace {

// The report's structure, once, for either sink: `out` receives the members
// and elements in the order the file shows them.
template <typename Sink>
class ReportEmitter {
public:
    ReportEmitter(Sink& out, ReportProgress& progress) : out_(out), progress_(progress) {}

    void text(const char* key, QStringView value) {
        out_.key(key);
        out_.text(value);
    }
    void number(const char* key, qint64 value) {
        out_.key(key);
        out_.number(value);
    }
    void optional_text(const char* key, const std::optional<QString>& value) {
        out_.key(key);
        value ? out_.text(*value) : out_.null();
    }
    template <typename Number>
    void optional_number(const char* key, const std::optional<Number>& value) {
        out_.key(key);
        value ? out_.number(qint64(*value)) : out_.null();
    }

    // The eleven PacketRow fields under their names, in the record's order.
    void row_fields(const PacketRow& row) {
        text("time", packet_time_text(row.time));
        text("protocol", protocol_text(row.protocol));
        text("src_ip", address_text(row.src_ip));
        text("dst_ip", address_text(row.dst_ip));
        text("src_port", port_text(row.src_port));
        text("dst_port", port_text(row.dst_port));
        number("length", row.length);
        optional_text("mac_src", mac_text(row.mac_src));
        optional_text("mac_dst", mac_text(row.mac_dst));
        optional_number("icmp_type", row.icmp_type);
        optional_number("icmp_code", row.icmp_code);
    }

    // The log's lines as the "detailed_log" list, written as the text comes.
    void log_lines(const ReportSnapshot& s) {
        out_.begin_array();
        LogLineSplitter lines;
        const auto line = [this](QStringView text) {
            if (!is_blank_line(text)) out_.text(text);
        };
        read_log_text(s, [&](QStringView piece) {
            lines.feed(piece, line);
            progress_.advance(piece.size());
        });
        lines.finish(line);
        out_.end();
    }

    void parsed_event(const ParsedEvent& e) {
        out_.begin_object();
        text("time", e.time);
        text("message", e.message);
        out_.end();
    }

    void parsed_packet(const ParsedPacket& p) {
        out_.begin_object();
        text("time", p.time);
        text("protocol", p.protocol);
        text("src_ip", p.src_ip);
        optional_number("src_port", p.src_port);
        text("dst_ip", p.dst_ip);
        optional_number("dst_port", p.dst_port);
        number("length", p.length);
        optional_text("mac_src", p.mac_src);
        optional_text("mac_dst", p.mac_dst);
        optional_number("icmp_type", p.icmp_type);
        optional_number("icmp_code", p.icmp_code);
        out_.end();
    }

    // "detailed_log", then "detailed_log_parsed": its events, then its
    // packets, each list read from the log on its own (from the entries, a
    // pass costs little), so that neither waits in memory for the other.
    void log_sections(const ReportSnapshot& s) {
        out_.key("detailed_log");
        log_lines(s);
        out_.key("detailed_log_parsed");
        out_.begin_object();
        out_.key("events");
        out_.begin_array();
        read_parsed_log(
            s, [this](ParsedEvent&& e) { parsed_event(e); }, {}, progress_);
        out_.end();
        out_.key("packets");
        out_.begin_array();
        read_parsed_log(
            s, {}, [this](ParsedPacket&& p) { parsed_packet(p); }, progress_);
        out_.end();
        out_.end();
    }

    void packet_table(const PacketRowList& rows) {
        out_.begin_object();
        out_.key("columns");
        out_.begin_array();
        for (QStringView column : kColumnNames) out_.text(column);
        out_.end();
        out_.key("rows");
        out_.begin_array();
        for (const PacketRow& row : rows) {
            out_.begin_object();
            row_fields(row);
            out_.end();
            progress_.advance(ReportProgress::kRowUnits);
        }
        out_.end();
        out_.end();
    }

    void packets(const ReportSnapshot& s) {
        out_.begin_array();
        for (qsizetype i = 0; i < s.rows.size(); ++i) {
            const PacketPayload& payload = payload_at(s, i);
            out_.begin_object();
            number("index", i + 1);
            row_fields(s.rows[i]);
            text("raw_hex", payload.raw_hex());
            text("raw_ascii", payload.raw_ascii());
            text("layers_text", payload.layers_text());
            out_.end();
            progress_.advance(ReportProgress::kPacketUnits);
        }
        out_.end();
    }

    void report(const ReportSnapshot& s) {
        // The log's text is read once for its lines, and the parsed log twice.
        progress_.expect(log_text_size(s) + 2 * parsed_log_units(s) +
                         s.rows.size() * (ReportProgress::kRowUnits + ReportProgress::kPacketUnits));
        out_.begin_object();
        text("app", APP_NAME);
        text("organization", ORG_NAME);
        text("generated_at", s.generated_at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
        text("filter", s.filter_text);
        number("packet_count", s.rows.size());
        out_.key("sections");
        out_.begin_object();
        log_sections(s);
        out_.key("packet_table");
        packet_table(s.rows);
        out_.key("packets");
        packets(s);
        out_.end();
        out_.end();
    }

private:
    Sink& out_;
    ReportProgress& progress_;
};

}  // namespace

nlohmann::ordered_json json_report(const ReportSnapshot& snapshot) {
    JsonTreeSink tree;
    ReportProgress unwatched;
    ReportEmitter(tree, unwatched).report(snapshot);
    return tree.take();
}

void write_json_report(const ReportSnapshot& snapshot, QIODevice& device) {
    ReportProgress unwatched;
    write_json_report(snapshot, device, unwatched);
}

void write_json_report(const ReportSnapshot& snapshot, QIODevice& device, ReportProgress& progress) {
    JsonTextSink text(device);
    ReportEmitter(text, progress).report(snapshot);
    text.finish();
}

nlohmann::ordered_json detailed_log_lines(const QString& log_text) {
    const PacketRowList no_rows;
    const PacketPayloadList no_payloads;
    JsonTreeSink tree;
    ReportProgress unwatched;
    ReportEmitter(tree, unwatched).log_lines(ReportSnapshot{no_rows, no_payloads, log_text, {}, {}});
    return tree.take();
}

}  // namespace kestrune
