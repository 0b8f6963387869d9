/*
 * Loads a capture whole, walks each frame into layers and numbers its streams, then replays the
 * kept results to a follower for one chosen stream. A frame's index is its identity throughout:
 * numbering, following and fetching bytes all use it.
 */
#include "tests/streams/capture_frames.h"

#include "capture_files/pcap_file_reader.h"

#include <gtest/gtest.h>

namespace kestrune::test {

streams::StreamFollower NumberedCapture::follow(streams::Transport transport,
                                                streams::StreamNumber stream) const {
    streams::StreamFollower follower(transport, stream);
    for (std::size_t i = 0; i < frames.size(); ++i) follower.add(i, numbered[i].layers, numbered[i].streams);
    follower.finish();
    return follower;
}

streams::FrameBytes NumberedCapture::bytes() const {
    // The function holds a pointer to this capture, which must stay alive and in place while it is
    // used. The index is not range-checked.
    return [this](std::uint64_t frame) {
        const std::vector<std::uint8_t>& b = frames[std::size_t(frame)].bytes;
        return dissect::ByteReader(b.data(), b.size());
    };
}

NumberedCapture number_frames(std::vector<CaptureFrame> frames) {
    NumberedCapture capture;
    capture.frames = std::move(frames);
    for (std::size_t i = 0; i < capture.frames.size(); ++i) {
        const CaptureFrame& frame = capture.frames[i];
        const dissect::ByteReader reader(frame.bytes.data(), frame.bytes.size());
        dissect::LayerList list;
        dissect::walk_frame(frame.link_type, reader, frame.wire_length, list);
        // One entry is pushed per frame, in order, so numbered[i] belongs to frames[i], as follow
        // relies on.
        capture.numbered.push_back(capture.numbering.add(i, list, reader));
    }
    return capture;
}

NumberedCapture number_capture(const QString& path) {
    PcapFileReader reader(path);
    EXPECT_TRUE(reader.is_open()) << path.toStdString() << ": " << reader.error().toStdString();
    std::vector<CaptureFrame> frames;
    (void)reader.read_raw([&](const RawFrame& raw) {
        frames.push_back(CaptureFrame{raw.link_type, std::vector<std::uint8_t>(raw.data, raw.data + raw.captured_length),
                                      raw.wire_length});
    });
    return number_frames(std::move(frames));
}

}  // namespace kestrune::test
