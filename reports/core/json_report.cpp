#include "reports/core/json_report.h"

#include "base/app_constants.h"
#include "detailed_log/log_text.h"
#include "reports/core/json_sinks.h"
#include "reports/core/report_progress.h"

#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QTemporaryFile>

#include <stdexcept>
#include <type_traits>

namespace kestrune {
namespace {

// The report's structure, once, for either sink: `out` receives the members
// and elements in the order the file shows them.
template <typename Sink>
class ReportEmitter {
public:
    // `aside_folder`: where the parsed packets wait, for the text sink.
    ReportEmitter(Sink& out, ReportProgress& progress, QString aside_folder = {})
        : out_(out), progress_(progress), aside_folder_(std::move(aside_folder)) {}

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

    // The log's lines as the "detailed_log" list, written as the text comes;
    // with `on_event` or `on_packet` set, the same pieces are parsed on the
    // way, so the log is made and read once for both sections.
    void log_lines(const ReportSnapshot& s, std::function<void(ParsedEvent&&)> on_event = {},
                   std::function<void(ParsedPacket&&)> on_packet = {}) {
        const bool parse = on_event || on_packet;
        out_.begin_array();
        LogLineSplitter lines;
        LogParser parser(std::move(on_event), std::move(on_packet));
        const auto line = [this](QStringView text) {
            if (!is_blank_line(text)) out_.text(text);
        };
        read_log_text(s, [&](QStringView piece) {
            lines.feed(piece, line);
            if (parse) parser.feed(piece);
            progress_.advance((parse ? 2 : 1) * piece.size());
        });
        lines.finish(line);
        if (parse) parser.finish();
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

    // "detailed_log", then "detailed_log_parsed" from the same reading of the
    // log. The parsed events come before the parsed packets, which are most
    // of it: the events are kept until the lines are written (there are few:
    // one for each event line of the log), and the packets, when written as
    // text, go as text to a temporary file beside the report's and are
    // copied in after the events, so that memory holds neither. (Beside
    // the report, not in TMPDIR: that is often memory itself, which a
    // cgroup's limit counts.)
    void log_sections(const ReportSnapshot& s) {
        QList<ParsedEvent> events;
        const auto keep_event = [&events](ParsedEvent&& e) { events.append(std::move(e)); };
        out_.key("detailed_log");
        if constexpr (std::is_same_v<Sink, JsonTextSink>) {
            QTemporaryFile aside(QDir(aside_folder_).filePath(QStringLiteral(".kestrune-parsed-XXXXXX")));
            if (!aside.open())
                throw std::runtime_error((QStringLiteral("no room for the parsed log's temporary file in '") +
                                          QDir::toNativeSeparators(aside_folder_) + QStringLiteral("': ") +
                                          aside.errorString())
                                             .toStdString());
            JsonTextSink aside_sink(aside, kParsedPacketsDepth);
            ReportEmitter<JsonTextSink> aside_out(aside_sink, progress_);
            std::size_t count = 0;
            log_lines(s, keep_event, [&](ParsedPacket&& p) {
                aside_out.parsed_packet(p);
                ++count;
            });
            aside_sink.finish();
            if (!aside.flush()) throw std::runtime_error(aside.errorString().toStdString());
            parsed_log_open(events);
            out_.splice_elements(aside, count);
        } else {
            QList<ParsedPacket> packets;
            log_lines(s, keep_event, [&packets](ParsedPacket&& p) { packets.append(std::move(p)); });
            parsed_log_open(events);
            for (const ParsedPacket& p : packets) parsed_packet(p);
        }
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
        // The log is read once, each character counted twice: split into
        // lines and parsed on the way (log_lines).
        progress_.expect(2 * log_text_size(s) +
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
    // "detailed_log_parsed" up to its open "packets" list.
    void parsed_log_open(const QList<ParsedEvent>& events) {
        out_.key("detailed_log_parsed");
        out_.begin_object();
        out_.key("events");
        out_.begin_array();
        for (const ParsedEvent& e : events) parsed_event(e);
        out_.end();
        out_.key("packets");
        out_.begin_array();
    }

    // The report's object, "sections", "detailed_log_parsed" and its
    // "packets" list: the packets are elements at this depth.
    static constexpr std::size_t kParsedPacketsDepth = 4;

    Sink& out_;
    ReportProgress& progress_;
    QString aside_folder_;
};

// The folder of the file the report goes to (a QSaveFile names its target),
// whose file system takes the report anyway; TMPDIR for any other device.
QString aside_folder_for(const QIODevice& device) {
    if (const auto* file = qobject_cast<const QFileDevice*>(&device)) {
        if (!file->fileName().isEmpty()) return QFileInfo(file->fileName()).absolutePath();
    }
    return QDir::tempPath();
}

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
    ReportEmitter(text, progress, aside_folder_for(device)).report(snapshot);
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
