#pragma once
// One decoding outcome as one compact JSON object: an accepted frame as its
// PacketEvent fields, a failed frame as its message, each led by the frame's
// 1-based number in its file.
#include "records/packet_records.h"

#include <nlohmann/json.hpp>

#include <string>

namespace kestrune {

// {"frame", then the fourteen PacketEvent fields in record order}; absent
// optional fields are null, length and the ICMP fields numbers, ports texts.
nlohmann::ordered_json packet_event_json(qint64 frame_number, const PacketEvent& event);
// {"frame": N, "error": message}
nlohmann::ordered_json frame_error_json(qint64 frame_number, const QString& message);

// The object as one line without its line feed. Text that is not valid UTF-8
// is replaced rather than thrown on: the bytes come from the wire.
std::string json_line(const nlohmann::ordered_json& object);

}  // namespace kestrune
