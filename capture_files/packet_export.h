#pragma once
// File, Export Packets: the frames of chosen held packets written as a
// capture file, each with its bytes, wire length, link type and time stamp
// as the store holds them (the time to the microsecond). Reads a copy of the
// store (PacketStore::for_reading), so it runs on a worker while the window
// goes on taking packets in.
#include "capture_files/frame_file_writer.h"
#include "records/packet_store.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrune {

struct PacketExportOutcome {
    std::optional<QString> failure;  // why the file is not whole
    bool cancelled = false;
    std::size_t written = 0;
};

// Writes `rows` (store rows, in the order to write them) to `out`. `progress`
// hears how many are written, now and then; `cancel` ends the writing early.
PacketExportOutcome export_packets(const PacketStore& store, const std::vector<std::uint32_t>& rows,
                                   FrameFileFormat format, QIODevice& out,
                                   const std::function<void(std::size_t written)>& progress = {},
                                   const std::atomic_bool* cancel = nullptr);

}  // namespace kestrune
