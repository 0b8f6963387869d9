#pragma once
// A capture facility for window tests: frames built by the test, handed to
// the real capture worker on its own thread, so that START and STOP run
// their real course without touching any interface of the host.
#include "capture/capture_source.h"
#include "records/captured_frame.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune::test {

// What a fake frame holds; an absent layer is not in the frame.
struct FrameSpec {
    qint64 length = 0;
    std::optional<MacPair> ethernet;
    std::optional<AddressPair> ipv4;
    std::optional<AddressPair> ipv6;
    std::optional<AddressPair> arp;
    std::optional<PortPair> tcp;
    std::optional<PortPair> udp;
    std::optional<IcmpFields> icmp;
    QByteArray bytes;
    QString dump;
};

// A TCP frame over Ethernet between documentation addresses; `seed` varies
// the source port and the bytes so that packets can be told apart.
FrameSpec tcp_frame(int seed = 0, qint64 length = 60);

// The frames the fake sources deliver, shared by every run of the worker.
class FakeFeed {
public:
    // Whether a run also notices a stop while no frame comes. Off, it sees a
    // stop only when the next frame arrives, like a capture without read
    // timeouts on a quiet network.
    void set_notices_stop_when_idle(bool notices);
    void push(FrameSpec frame);
    // Ends the current run once the frames pushed before have been handed
    // over: with that failure message as the facility's own, or, with
    // nothing, as a capture that the facility ended by itself.
    void end_run(std::optional<QString> failure);
    // Runs started so far, and runs that have returned.
    int runs_started() const;
    int runs_ended() const;

    // The CaptureSource side: one run, until a stop it notices or until its
    // source's `interrupted` flag goes up (then `wake` is called).
    std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop,
                               const std::atomic<bool>& interrupted);
    void wake();

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<FrameSpec> frames_;
    bool notices_stop_when_idle_ = true;
    std::optional<std::optional<QString>> run_end_;  // set: the run ends with this outcome
    int runs_started_ = 0;
    int runs_ended_ = 0;
};

// Makes every new capture run take its frames from a fresh feed, returned
// here; `set_capture_source_factory({})` undoes it.
std::shared_ptr<FakeFeed> install_fake_capture();

}  // namespace kestrune::test
