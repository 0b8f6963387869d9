#pragma once
// Where a frame stands in the file or capture run it was read in, as tshark
// counts: every frame read has its number, also one the target address left
// out or one that could not be decoded, and the times a display filter sees
// are relative to the run's first frame and to the frame read just before.
#include <QtGlobal>

namespace kestrune {

struct FramePlace {
    quint64 number = 0;    // 1-based; 0: not known (a packet not from a run)
    qint64 run_start = 0;  // the run's first frame's time, microseconds since the epoch
    qint64 previous = 0;   // the time of the frame read before it; its own for the first

    friend bool operator==(const FramePlace&, const FramePlace&) = default;
};

// The places of one run's frames, frame after frame.
class RunFrameCounter {
public:
    // The place of the next frame read, stamped `time`.
    FramePlace next(qint64 time) {
        if (count_ == 0) run_start_ = previous_ = time;
        const FramePlace place{++count_, run_start_, previous_};
        previous_ = time;
        return place;
    }

private:
    quint64 count_ = 0;
    qint64 run_start_ = 0;
    qint64 previous_ = 0;
};

}  // namespace kestrune
