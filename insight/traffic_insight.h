#pragma once
// What the capture tells beyond its counts: the names its DNS answers give
// addresses, and the application of each conversation (nDPI). Fed from the
// window's store (or a copy of it, on another thread) as the statistics are:
// each call takes the frames the store gained since the last one, each frame
// walked once for both.
#include "applications/application_detector.h"
#include "names/captured_names.h"
#include "records/packet_store.h"

#include <chrono>
#include <vector>

namespace kestrune {

// The results alone, for showing: implicitly shared, so a copy handed to
// the GUI thread costs a few pointers.
// The bytes and layers of a held frame, walked again; false for a frame
// whose dump came as text, or whose bytes cannot be read back: it tells
// nothing here.
bool walk_held_frame(const PacketPayloadList::FrameView& frame, dissect::ByteReader& bytes,
                     dissect::LayerList& layers);

struct InsightResults {
    names::CapturedNames names;
    applications::ApplicationTable applications;
    qsizetype taken = 0;  // frames of the store they cover
};

class TrafficInsight {
public:
    // Takes frames of `store` from the first not yet taken until all are
    // taken or `budget` has passed (checked every few hundred frames). A
    // store that holds fewer frames than were taken was cleared: taking
    // starts again. Returns whether anything was taken.
    bool take(const PacketStore& store, std::chrono::nanoseconds budget = std::chrono::nanoseconds::max());
    // The capture ended: conversations still being inspected are decided.
    void finish() { _detector.finish(); }
    void clear();

    qsizetype taken() const { return _taken; }
    bool caught_up(const PacketStore& store) const { return _taken == store.size(); }
    InsightResults results() const { return {_names, _detector.table(), _taken}; }
    const names::CapturedNames& names() const { return _names; }
    const applications::ApplicationTable& applications() const { return _detector.table(); }
    std::size_t memory_bytes() const {
        return sizeof(*this) + _names.memory_bytes() + _detector.memory_bytes();
    }

private:
    qsizetype _taken = 0;
    names::CapturedNames _names;
    applications::ApplicationDetector _detector;
    std::vector<names::AddressName> _scratch;
};

}  // namespace kestrune
