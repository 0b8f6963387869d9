#include "capture/decode_pipeline.h"

#include "dissect/dissected_frame.h"
#include "records/forwarding_frame.h"
#include "records/sourced_frame.h"
#include "records/stamped_frame.h"

#include <algorithm>
#include <utility>

namespace kestrune {
namespace {

// Frames being decoded or waiting to be handed on, at most: room for a
// burst between two of the emitter's turns, a few MB of copies.
constexpr std::size_t kMostInFlight = 8192;
// What one decoder takes at a time while frames pile up: few enough that
// the others have their share, many enough that the lock is rare.
constexpr std::size_t kBatch = 64;

// The copy of a frame's bytes as the decoding's own bytes: the record
// shares it instead of copying it once more.
class CopiedFrame final : public ForwardingFrame {
public:
    CopiedFrame(const CapturedFrame& frame, const QByteArray& bytes) : ForwardingFrame(frame), bytes_(bytes) {}
    QByteArray bytes() const override { return bytes_; }

private:
    const QByteArray& bytes_;
};

// The recipe of the dissector's own dump: a frame with it is made again,
// exactly, by dissecting a copy of its bytes.
LayerDumpSource::Maker dissector_recipe() {
    static const LayerDumpSource::Maker maker = DissectedFrame(0, nullptr, 0, 0).layer_dump_source().make;
    return maker;
}

}  // namespace

int DecodePipeline::default_decoders() {
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores / 4, 1, 3);
}

DecodePipeline::DecodePipeline(DecodeOptions options, int decoders, Emit hand_on, Reserve reserve)
    : options_(std::move(options)), emit_(std::move(hand_on)), reserve_(std::move(reserve)) {
    for (int i = 0; i < std::max(1, decoders); ++i) decoders_.emplace_back([this] { decode_loop(); });
    emitter_ = std::thread([this] { emit_loop(); });
}

DecodePipeline::~DecodePipeline() { finish(); }

bool DecodePipeline::add(const CapturedFrame& frame) {
    Job job;
    try {
        job.recipe = frame.layer_dump_source();
        if (job.recipe.make != dissector_recipe()) return false;
        job.bytes = frame.bytes();
        job.time = frame.capture_time();
    } catch (const std::exception&) {
        return false;  // unreadable bytes: decoded where they are, with its fallbacks
    }
    if (reserve_) reserve_(job.bytes.size());

    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < kMostInFlight; });
    jobs_.push_back(std::move(job));
    ++added_;
    if (idle_decoders_ > 0) work_.notify_one();
    return true;
}

void DecodePipeline::drain() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return emitted_ == added_; });
}

void DecodePipeline::finish() {
    drain();
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        ending_ = true;
        finished_ = true;
    }
    work_.notify_all();
    done_.notify_all();
    for (std::thread& decoder : decoders_) decoder.join();
    emitter_.join();
}

DecodeOutcome DecodePipeline::decode(const Job& job) const {
    const DissectedFrame dissected(job.recipe.link_type, reinterpret_cast<const unsigned char*>(job.bytes.constData()),
                                   std::size_t(job.bytes.size()), job.recipe.wire_length);
    const CopiedFrame copied(dissected, job.bytes);
    // The wrappers the reader's frame had, in the same order: its file's
    // time, then the source it came from.
    std::optional<StampedFrame> stamped;
    const CapturedFrame* frame = &copied;
    if (job.time) frame = &stamped.emplace(*frame, *job.time);
    std::optional<SourcedFrame> sourced;
    if (job.recipe.source >= 0) frame = &sourced.emplace(*frame, job.recipe.source);
    return decode_frame(*frame, options_);
}

void DecodePipeline::decode_loop() {
    std::vector<Job*> taken;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_decoders_;
        work_.wait(lock, [&] { return ending_ || next_to_take_ < first_ + jobs_.size(); });
        --idle_decoders_;
        if (ending_) return;
        // A deque's elements stay where they are while it grows at the back
        // and the emitter takes from the front only what has been decoded.
        taken.clear();
        while (taken.size() < kBatch && next_to_take_ < first_ + jobs_.size()) {
            taken.push_back(&jobs_[std::size_t(next_to_take_ - first_)]);
            ++next_to_take_;
        }
        lock.unlock();
        std::vector<DecodeOutcome> outcomes;
        outcomes.reserve(taken.size());
        for (const Job* job : taken) outcomes.push_back(decode(*job));
        lock.lock();
        for (std::size_t i = 0; i < taken.size(); ++i) taken[i]->outcome = std::move(outcomes[i]);
        if (emitter_waiting_ && !jobs_.empty() && jobs_.front().outcome) done_.notify_one();
    }
}

void DecodePipeline::emit_loop() {
    std::vector<std::pair<DecodeOutcome, qint64>> ready;
    std::unique_lock lock(mutex_);
    for (;;) {
        emitter_waiting_ = true;
        done_.wait(lock, [&] { return ending_ || (!jobs_.empty() && jobs_.front().outcome); });
        emitter_waiting_ = false;
        if (ending_) return;
        ready.clear();
        while (!jobs_.empty() && jobs_.front().outcome) {
            ready.emplace_back(std::move(*jobs_.front().outcome), jobs_.front().bytes.size());
            jobs_.pop_front();
            ++first_;
        }
        lock.unlock();
        for (const auto& [outcome, frame_bytes] : ready) emit_(outcome, frame_bytes);
        lock.lock();
        emitted_ += ready.size();
        room_.notify_all();
    }
}

}  // namespace kestrune
