#pragma once
// A captured frame together with the source it came from, when a run takes
// frames from several at once: its layer dump, and the recipe that makes
// the dump again later, name the source under the dump's "Frame" heading.
#include "records/forwarding_frame.h"
#include "records/frame_source_names.h"

namespace kestrune {

class SourcedFrame final : public ForwardingFrame {
public:
    // `frame` must outlive this object; `source` is a frame_source_index().
    SourcedFrame(const CapturedFrame& frame, int source) : ForwardingFrame(frame), source_(source) {}

    QString layer_dump() const override { return with_frame_source(frame_.layer_dump(), source_); }
    LayerDumpSource layer_dump_source() const override {
        LayerDumpSource recipe = frame_.layer_dump_source();
        if (recipe) recipe.source = source_;
        return recipe;
    }

private:
    int source_;
};

}  // namespace kestrune
