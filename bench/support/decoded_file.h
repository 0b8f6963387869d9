#pragma once
// A capture file's frames decoded as the capture worker decodes them, for
// the benches that measure what comes after the decoding. Prints why on
// stderr and gives nothing when the file cannot be read.
#include "capture_files/pcap_file_reader.h"
#include "dissect/dissected_frame.h"
#include "records/frame_decoder.h"

#include <QString>

#include <cstdio>
#include <utility>
#include <variant>
#include <vector>

namespace kestrune::bench {

inline std::vector<PacketEvent> events_of_file(const QString& path) {
    std::vector<PacketEvent> events;
    PcapFileReader reader(path);
    if (!reader.is_open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(reader.error()));
        return events;
    }
    const int link_type = reader.link_type();
    const DecodeOptions options;
    (void)reader.read_raw([&](const RawFrame& raw) {
        const DissectedFrame frame(link_type, raw.data, raw.captured_length, raw.wire_length);
        DecodeOutcome outcome = decode_frame(frame, options);
        if (auto* event = std::get_if<PacketEvent>(&outcome)) events.push_back(std::move(*event));
    });
    return events;
}

}  // namespace kestrune::bench
