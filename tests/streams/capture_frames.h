#pragma once
// A capture's frames held whole, each walked into its transport layers and
// numbered into its streams, as a view of a capture would hold them.
#include "dissect/layer_list.h"
#include "streams/follow_view.h"
#include "streams/stream_numbering.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kestrune::test {

struct CaptureFrame {
    int link_type = 0;
    std::vector<std::uint8_t> bytes;
    std::int64_t wire_length = 0;
};

struct NumberedCapture {
    std::vector<CaptureFrame> frames;
    std::vector<streams::NumberedFrame> numbered;
    streams::StreamNumbering numbering;

    // Frames are handed to the follower by their place in `frames`.
    streams::StreamFollower follow(streams::Transport transport, streams::StreamNumber stream) const;
    streams::FrameBytes bytes() const;
};

// Numbers `frames` (each walked from its link type).
NumberedCapture number_frames(std::vector<CaptureFrame> frames);
// Every frame of the file at `path`; fails the test when it cannot be read.
NumberedCapture number_capture(const QString& path);

}  // namespace kestrune::test
