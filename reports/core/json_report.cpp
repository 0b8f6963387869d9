#include "reports/core/json_report.h"

#include "app/core/app_constants.h"
#include "detailed_log/log_text.h"

#include <array>
#include <iomanip>
#include <ostream>
#include <stdexcept>
#include <streambuf>

namespace kestrune {
namespace {

using json = nlohmann::ordered_json;

std::string utf8(QStringView text) {
    // Most of the report's texts are ASCII (hex, addresses, times), which
    // need no encoder and no intermediate QByteArray.
    std::string out(size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            const QByteArray encoded = text.toUtf8();
            return std::string(encoded.constData(), size_t(encoded.size()));
        }
        out[size_t(i)] = char(c);
    }
    return out;
}

json optional_text(const std::optional<QString>& text) { return text ? json(utf8(*text)) : json(nullptr); }

template <typename Number>
json optional_number(const std::optional<Number>& number) {
    return number ? json(*number) : json(nullptr);
}

// The eleven PacketRow fields under their names, in the record's order.
void put_row_fields(json& object, const PacketRow& row) {
    object["time"] = utf8(row.time);
    object["protocol"] = utf8(row.protocol);
    object["src_ip"] = utf8(row.src_ip);
    object["dst_ip"] = utf8(row.dst_ip);
    object["src_port"] = utf8(row.src_port);
    object["dst_port"] = utf8(row.dst_port);
    object["length"] = row.length;
    object["mac_src"] = optional_text(row.mac_src);
    object["mac_dst"] = optional_text(row.mac_dst);
    object["icmp_type"] = optional_number(row.icmp_type);
    object["icmp_code"] = optional_number(row.icmp_code);
}

json reserved_array(qsizetype count) {
    json array = json::array();
    array.get_ref<json::array_t&>().reserve(size_t(count));
    return array;
}

json packet_table(const QList<PacketRow>& rows) {
    json columns = json::array({"Time", "Protocol", "Source IP", "Dest IP", "Src Port", "Dst Port", "Length",
                                "MAC Src", "MAC Dst", "ICMP Type", "ICMP Code"});
    json rows_json = reserved_array(rows.size());
    for (const PacketRow& row : rows) {
        json object = json::object();
        put_row_fields(object, row);
        rows_json.push_back(std::move(object));
    }
    json table = json::object();
    table["columns"] = std::move(columns);
    table["rows"] = std::move(rows_json);
    return table;
}

json packets(const ReportSnapshot& s) {
    json list = reserved_array(s.rows.size());
    for (qsizetype i = 0; i < s.rows.size(); ++i) {
        const PacketPayload& payload = payload_at(s, i);
        json object = json::object();
        object["index"] = i + 1;
        put_row_fields(object, s.rows[i]);
        object["raw_hex"] = utf8(payload.raw_hex());
        object["raw_ascii"] = utf8(payload.raw_ascii());
        object["layers_text"] = utf8(payload.layers_text());
        list.push_back(std::move(object));
    }
    return list;
}

// A stream buffer over a QIODevice: the serialiser writes characters, this
// hands them to the device in blocks.
class DeviceStreamBuffer : public std::streambuf {
public:
    explicit DeviceStreamBuffer(QIODevice& device) : device_(device) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    bool flush_all() { return flush(); }

protected:
    int_type overflow(int_type ch) override {
        if (!flush()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    int sync() override { return flush() ? 0 : -1; }

private:
    bool flush() {
        const qint64 pending = pptr() - pbase();
        if (pending > 0 && device_.write(pbase(), pending) != pending) return false;
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return true;
    }

    QIODevice& device_;
    std::array<char, 1 << 16> buffer_{};
};

}  // namespace

json detailed_log_lines(const QString& log_text) {
    json lines = json::array();
    LogLineReader reader(log_text);
    while (!reader.at_end()) {
        const QStringView line = reader.next();
        if (!is_blank_line(line)) lines.push_back(utf8(line));
    }
    return lines;
}

json parsed_log_json(const ParsedLog& log) {
    json events = reserved_array(log.events.size());
    for (const ParsedEvent& e : log.events) {
        json object = json::object();
        object["time"] = utf8(e.time);
        object["message"] = utf8(e.message);
        events.push_back(std::move(object));
    }
    json packets_json = reserved_array(log.packets.size());
    for (const ParsedPacket& p : log.packets) {
        json object = json::object();
        object["time"] = utf8(p.time);
        object["protocol"] = utf8(p.protocol);
        object["src_ip"] = utf8(p.src_ip);
        object["src_port"] = optional_number(p.src_port);
        object["dst_ip"] = utf8(p.dst_ip);
        object["dst_port"] = optional_number(p.dst_port);
        object["length"] = p.length;
        object["mac_src"] = optional_text(p.mac_src);
        object["mac_dst"] = optional_text(p.mac_dst);
        object["icmp_type"] = optional_number(p.icmp_type);
        object["icmp_code"] = optional_number(p.icmp_code);
        packets_json.push_back(std::move(object));
    }
    json result = json::object();
    result["events"] = std::move(events);
    result["packets"] = std::move(packets_json);
    return result;
}

json json_report(const ReportSnapshot& s) {
    json sections = json::object();
    sections["detailed_log"] = detailed_log_lines(s.log_text);
    sections["detailed_log_parsed"] = parsed_log_json(parse_detailed_log(s.log_text));
    sections["packet_table"] = packet_table(s.rows);
    sections["packets"] = packets(s);

    json report = json::object();
    report["app"] = utf8(APP_NAME);
    report["organization"] = utf8(ORG_NAME);
    report["generated_at"] = utf8(s.generated_at.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")));
    report["filter"] = utf8(s.filter_text);
    report["packet_count"] = s.rows.size();
    report["sections"] = std::move(sections);
    return report;
}

void write_json_report(const json& report, QIODevice& device) {
    DeviceStreamBuffer buffer(device);
    std::ostream stream(&buffer);
    // A stream width of 2 is dump(2): two-space indentation, ": " after
    // keys, non-ASCII characters as themselves.
    stream << std::setw(2) << report;
    if (!stream || !buffer.flush_all()) throw std::runtime_error(device.errorString().toStdString());
}

}  // namespace kestrune
