#pragma once
// How far a report's build and write has come, and the operator's wish to
// stop it. The builders run on a worker thread and call advance() as they
// go; the window reads the fraction done on its own thread and may ask for a
// stop at any time, which the builders see at their next advance().
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <functional>

namespace kestrune {

// Thrown out of a builder by advance() once a stop was asked for; the
// writer then discards what it had written.
class ReportCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the export was cancelled"; }
};

class ReportProgress {
public:
    // The builders count their work in these units: one for each character
    // of the log text a pass reads, and these many for each row of a packet
    // table and for each packet's entry with its dumps (about what as much
    // log text costs).
    static constexpr qint64 kRowUnits = 64;
    static constexpr qint64 kPacketUnits = 256;

    // Work still to come, added by the builder before it starts a part.
    void expect(qint64 units) { total_.fetch_add(units, std::memory_order_relaxed); }
    // `units` more done. Throws ReportCancelled once cancel() was called.
    void advance(qint64 units = 1);

    // Any thread, any time; the builder stops at its next advance().
    void cancel() { cancel_asked_.store(true, std::memory_order_relaxed); }
    // True once a builder has stopped because of cancel(): what it wrote is gone.
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    qint64 done() const { return done_.load(std::memory_order_relaxed); }
    qint64 total() const { return total_.load(std::memory_order_relaxed); }
    // done() of total() in thousandths, 0 to 1000; 0 before anything is expected.
    int permille() const;

    // Called on the builder's thread after every advance() with done():
    // lets a caller watch the work step by step. Set before the work starts.
    void set_observer(std::function<void(qint64 done)> observer) { observer_ = std::move(observer); }

private:
    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
    std::atomic<bool> cancel_asked_{false};
    std::atomic<bool> stopped_{false};
    std::function<void(qint64)> observer_;
};

}  // namespace kestrune
