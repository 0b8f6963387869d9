/*
 * Builds the JSON objects for accepted and failed frames and turns them into single lines. The
 * objects are of the ordered kind, so the order of the assignments is the order of the keys in the
 * output.
 */
#include "tools/frame_records/packet_event_json.h"

namespace kestrune {
namespace {

// An absent value becomes null instead of leaving its key out, so accepted frames all show the
// same keys.
nlohmann::ordered_json optional_text(const std::optional<QString>& value) {
    return value ? nlohmann::ordered_json(value->toStdString()) : nlohmann::ordered_json(nullptr);
}

// The JSON library stores a quint8 as an integer, not as a character: type 8 is written as 8.
nlohmann::ordered_json optional_number(const std::optional<quint8>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json packet_event_json(qint64 frame_number, const PacketEvent& event) {
    const auto [hex, ascii] = bytes_to_hex_ascii(event.raw);
    nlohmann::ordered_json j;
    j["frame"] = frame_number;
    j["time"] = packet_time_text(event.time).toStdString();
    j["protocol"] = protocol_text(event.protocol).toStdString();
    j["src_ip"] = address_text(event.src_ip).toStdString();
    j["dst_ip"] = address_text(event.dst_ip).toStdString();
    j["src_port"] = port_text(event.src_port).toStdString();
    j["dst_port"] = port_text(event.dst_port).toStdString();
    j["length"] = event.length;
    j["mac_src"] = optional_text(mac_text(event.mac_src));
    j["mac_dst"] = optional_text(mac_text(event.mac_dst));
    j["icmp_type"] = optional_number(event.icmp_type);
    j["icmp_code"] = optional_number(event.icmp_code);
    j["raw_hex"] = hex.toStdString();
    j["raw_ascii"] = ascii.toStdString();
    j["layers_text"] = event.payload().layers_text().toStdString();
    return j;
}

nlohmann::ordered_json frame_error_json(qint64 frame_number, const QString& message) {
    nlohmann::ordered_json j;
    j["frame"] = frame_number;
    j["error"] = message.toStdString();
    return j;
}

std::string json_line(const nlohmann::ordered_json& object) {
    // An indent of -1 puts the object on one line, and line feeds inside texts come out as \n
    // escapes. The `false` leaves non-ASCII characters as UTF-8.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kestrune
