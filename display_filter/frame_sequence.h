#pragma once
// The numbers and times a display filter sees, frame after frame of one file
// or capture run: frame.number counts every frame, whatever else keeps or
// drops it, and the times are relative to the first frame and to the one
// before, as tshark gives them.
#include "display_filter/frame_fields.h"

#include <cstddef>
#include <cstdint>

namespace kestrune::display_filter {

class FrameSequence {
public:
    // The next frame, captured at `epoch_ns` (nanoseconds since the epoch).
    FilterFrame next(int link_type, const std::uint8_t* data, std::size_t captured_length,
                     std::int64_t wire_length, std::int64_t epoch_ns) {
        FilterFrame f;
        f.link_type = link_type;
        f.data = data;
        f.captured_length = captured_length;
        f.wire_length = wire_length;
        f.number = ++count_;
        if (count_ == 1) first_ns_ = previous_ns_ = epoch_ns;
        f.epoch_ns = epoch_ns;
        f.since_first_ns = epoch_ns - first_ns_;
        f.since_previous_ns = epoch_ns - previous_ns_;
        previous_ns_ = epoch_ns;
        return f;
    }

private:
    std::uint64_t count_ = 0;
    std::int64_t first_ns_ = 0;
    std::int64_t previous_ns_ = 0;
};

}  // namespace kestrune::display_filter
