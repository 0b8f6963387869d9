#pragma once
// What a reader of frames hands each frame to, in order and without keeping
// it, and what it asks between frames whether to stop: the capture files'
// readers and the live sources alike.
#include "records/captured_frame.h"

#include <functional>

namespace kestrune {

using FrameHandler = std::function<void(const CapturedFrame&)>;
using StopPredicate = std::function<bool()>;

}  // namespace kestrune
