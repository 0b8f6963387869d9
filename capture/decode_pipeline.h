#pragma once
// The frame decoding of one capture run on several threads, with what it
// makes handed on in capture order.
//
// At line rate one thread cannot both read frames and decode them: the
// reader (the capture worker's thread) copies each frame's bytes and hands
// it here, decoders take the frames waiting, a batch at a time while they
// pile up, and one emitting thread hands each outcome on in the order the
// frames were added. A frame whose dump is not a function of its bytes
// (no recipe) cannot be decoded again from a copy: it is not taken
// here: the caller decodes it itself, once what came before it has been
// handed on (drain()).
#include "records/frame_decoder.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrune {

class DecodePipeline {
public:
    // With the size of the frame's bytes, as told to Reserve.
    using Emit = std::function<void(const DecodeOutcome& outcome, qint64 frame_bytes)>;
    // Told the size of each frame's copy before the frame is queued.
    using Reserve = std::function<void(qint64 bytes)>;

    // `hand_on` is called on the pipeline's emitting thread alone, once per
    // frame taken, in the order they were taken.
    DecodePipeline(DecodeOptions options, int decoders, Emit hand_on, Reserve reserve = {});
    // finish(), if it has not been called.
    ~DecodePipeline();
    DecodePipeline(const DecodePipeline&) = delete;
    DecodePipeline& operator=(const DecodePipeline&) = delete;

    // The reader's thread: one more frame, which need not outlive the call.
    // Waits while many frames are still being decoded. False, and nothing
    // done, for a frame without the dissector's recipe.
    bool add(const CapturedFrame& frame);
    // The reader's thread: returns once every frame taken has been handed on.
    void drain();
    // The reader's thread: drain(), and the threads end.
    void finish();

    // Decoders that one run starts: enough to keep up at line rate, and
    // fewer on a machine with few cores.
    static int default_decoders();

private:
    struct Job {
        QByteArray bytes;
        LayerDumpSource recipe;
        std::optional<CaptureTime> time;
        std::optional<DecodeOutcome> outcome;  // set once decoded
    };

    void decode_loop();
    void emit_loop();
    DecodeOutcome decode(const Job& job) const;

    const DecodeOptions options_;
    const Emit emit_;
    const Reserve reserve_;

    std::mutex mutex_;
    std::condition_variable work_;      // decoders: frames to take, or the end
    std::condition_variable done_;      // the emitter: the oldest frame decoded, or the end
    std::condition_variable room_;      // the reader: room in the queue, or everything handed on
    std::deque<Job> jobs_;              // oldest first; guarded by mutex_
    std::uint64_t first_ = 0;           // the number of jobs_.front()
    std::uint64_t next_to_take_ = 0;    // the first frame no decoder has taken
    std::uint64_t added_ = 0;
    std::uint64_t emitted_ = 0;
    int idle_decoders_ = 0;
    bool emitter_waiting_ = false;
    bool ending_ = false;
    bool finished_ = false;

    std::vector<std::thread> decoders_;
    std::thread emitter_;
};

}  // namespace kestrune
