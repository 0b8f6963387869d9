#pragma once
// A captured frame together with the capture time its file recorded for it:
// every other reading goes to the frame, and the decoding stamps the record
// with that time rather than with the time of its decoding.
#include "records/forwarding_frame.h"

namespace kestrune {

class StampedFrame final : public ForwardingFrame {
public:
    // `frame` must outlive this object.
    StampedFrame(const CapturedFrame& frame, CaptureTime time) : ForwardingFrame(frame), time_(time) {}

    std::optional<CaptureTime> capture_time() const override { return time_; }

private:
    CaptureTime time_;
};

}  // namespace kestrune
