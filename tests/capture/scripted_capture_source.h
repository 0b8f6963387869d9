#pragma once
// A capture source double for the worker: frames are handed in by the test
// from its own thread and delivered on the worker's thread, as libpcap's are.
// Whether the stop predicate is also asked on idle ticks is a switch, so that
// both the mended behaviour and the bare "ask after each frame" one can be
// shown.
#include "capture/capture_source.h"
#include "tests/support/test_support.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrune::test {

struct ScriptedSourceControl {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<const CapturedFrame>> frames;
    bool ask_on_idle_tick = true;      // like the libpcap source's read timeout
    // When set, run() calls it on the worker's thread while capture is live,
    // then returns: a test can call the handler itself and see its result.
    std::function<void()> script;
    std::optional<QString> fail_with;  // run() returns this at once
    bool throw_instead = false;        // ...or throws it
    std::optional<quint64> dropped;    // what dropped_frames() answers after a run
    std::optional<CaptureAtStop> at_stop;  // what captured_at_stop() answers after a run
    // What the source saw.
    int runs = 0;
    bool running = false;
    bool interrupted = false;
    int delivered = 0;

    void push(std::shared_ptr<const CapturedFrame> frame) {
        std::lock_guard lock(mutex);
        frames.push_back(std::move(frame));
        changed.notify_all();
    }
    template <typename Pred>
    bool wait_until(Pred pred, int timeout_ms = kEventWaitMs) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), pred);
    }
};

class ScriptedCaptureSource final : public CaptureSource {
public:
    explicit ScriptedCaptureSource(std::shared_ptr<ScriptedSourceControl> control)
        : c_(std::move(control)) {}

    std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop) override {
        std::unique_lock lock(c_->mutex);
        ++c_->runs;
        c_->running = true;
        c_->changed.notify_all();
        if (c_->fail_with) {
            c_->running = false;
            if (c_->throw_instead) throw std::runtime_error(c_->fail_with->toStdString());
            return c_->fail_with;
        }
        if (c_->script) {
            lock.unlock();
            c_->script();
            lock.lock();
            c_->running = false;
            c_->changed.notify_all();
            return std::nullopt;
        }
        for (;;) {
            c_->changed.wait_for(lock, std::chrono::milliseconds(10), [&] {
                return !c_->frames.empty() || c_->interrupted;
            });
            if (c_->interrupted) break;
            if (c_->frames.empty()) {
                if (c_->ask_on_idle_tick && should_stop()) break;
                continue;
            }
            auto frame = c_->frames.front();
            c_->frames.pop_front();
            lock.unlock();
            on_frame(*frame);
            lock.lock();
            ++c_->delivered;
            c_->changed.notify_all();
            if (should_stop()) break;
        }
        c_->running = false;
        c_->changed.notify_all();
        return std::nullopt;
    }

    std::optional<quint64> dropped_frames() const override {
        std::lock_guard lock(c_->mutex);
        return c_->dropped;
    }

    std::optional<CaptureAtStop> captured_at_stop() const override {
        std::lock_guard lock(c_->mutex);
        return c_->at_stop;
    }

    void interrupt() override {
        std::lock_guard lock(c_->mutex);
        c_->interrupted = true;
        c_->changed.notify_all();
    }

private:
    std::shared_ptr<ScriptedSourceControl> c_;
};

// Makes every new capture run use a scripted source driven by `control`, for
// the life of this object.
class ScopedScriptedSource {
public:
    explicit ScopedScriptedSource(std::shared_ptr<ScriptedSourceControl> control) {
        set_capture_source_factory(
            [control] { return std::make_unique<ScriptedCaptureSource>(control); });
    }
    ~ScopedScriptedSource() { set_capture_source_factory({}); }
};

}  // namespace kestrune::test
