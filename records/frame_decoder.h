#pragma once
// The per-frame decoding: one captured frame in, at most one PacketEvent (or
// one message) out. Pure apart from the clock, which callers may replace.
#include "records/captured_frame.h"
#include "records/packet_records.h"

#include <functional>
#include <optional>
#include <variant>

namespace kestrune {

// The frame did not pass the target-address filter.
struct FrameRejected {};
// The frame could not be decoded; `message` is what the error signal carries.
struct FrameFailed {
    QString message;
};

using DecodeOutcome = std::variant<PacketEvent, FrameRejected, FrameFailed>;

// A time stamp (records/packet_time.h) for a frame that brings none.
using Clock = std::function<qint64()>;

struct DecodeOptions {
    std::optional<QString> ip_filter;  // absent or empty: every frame passes
    bool has_ipv6 = true;               // whether IPv6 frames are classified as such
    Clock clock;                        // the wall clock (time_stamp_now) when empty
};

// A frame that carries its own capture time (one read from a capture file) is
// stamped with that time; any other with the time of its decoding.
DecodeOutcome decode_frame(const CapturedFrame& frame, const DecodeOptions& options);

}  // namespace kestrune
