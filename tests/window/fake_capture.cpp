/*
 * Replaces live capture with frames that a test supplies. After install_fake_capture, the sources
 * made by the factory share one FakeFeed, which the test fills with push and ends with end_run. A
 * source's run passes to FakeFeed::run, which wraps each queued frame in a FakeFrame and calls the
 * handler on the thread that called run. Test and capture threads meet in the feed, so its queue,
 * end request and counters are used under mutex_.
 */
#include "tests/window/fake_capture.h"

#include "tests/support/shown_fields.h"

#include <chrono>

namespace kestrune::test {
namespace {

class FakeFrame : public CapturedFrame {
public:
    explicit FakeFrame(FrameSpec spec) : spec_(std::move(spec)) {}

    qint64 length() const override { return spec_.length; }
    bool has_layer(LayerKind kind) const override {
        switch (kind) {
            case LayerKind::Ethernet: return spec_.ethernet.has_value();
            case LayerKind::IPv4: return spec_.ipv4.has_value();
            case LayerKind::IPv6: return spec_.ipv6.has_value();
            case LayerKind::ARP: return spec_.arp.has_value();
            case LayerKind::TCP: return spec_.tcp.has_value();
            case LayerKind::UDP: return spec_.udp.has_value();
            case LayerKind::ICMP: return spec_.icmp.has_value();
            // Not a layer, so it falls through to false.
            case LayerKind::Count: break;
        }
        return false;
    }
    MacPair ethernet_addresses() const override { return need(spec_.ethernet); }
    AddressPair ipv4_addresses() const override { return need(spec_.ipv4); }
    AddressPair ipv6_addresses() const override { return need(spec_.ipv6); }
    AddressPair arp_protocol_addresses() const override { return need(spec_.arp); }
    PortPair tcp_ports() const override { return need(spec_.tcp); }
    PortPair udp_ports() const override { return need(spec_.udp); }
    IcmpFields icmp_fields() const override { return need(spec_.icmp); }
    QByteArray bytes() const override { return spec_.bytes; }
    QString layer_dump() const override { return spec_.dump; }
    LayerDumpSource layer_dump_source() const override { return {}; }
    std::optional<CaptureTime> capture_time() const override { return std::nullopt; }

private:
    template <typename T>
    static T need(const std::optional<T>& layer) {
        // Asking for an absent layer throws, so callers need has_layer first or must handle
        // FrameError.
        if (!layer) throw FrameError(std::string("layer not in frame"));
        return *layer;
    }
    FrameSpec spec_;
};

class FakeSource : public CaptureSource {
public:
    explicit FakeSource(std::shared_ptr<FakeFeed> feed) : feed_(std::move(feed)) {}
    std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop) override {
        return feed_->run(on_frame, should_stop, interrupted_);
    }
    void interrupt() override {
        // Set before the wake-up, so the woken run sees it. It is never cleared: a later run of
        // this source ends at once, while other sources on the same feed are unaffected.
        interrupted_ = true;
        feed_->wake();
    }

private:
    std::shared_ptr<FakeFeed> feed_;
    std::atomic<bool> interrupted_{false};
};

}  // namespace

// The seed tells frames apart: seed 3 gives source port 40003 and bytes 3, 4, 5 and so on,
// starting again at 0 after 255. Seeds above 25535 would overflow the port.
FrameSpec tcp_frame(int seed, qint64 length) {
    FrameSpec frame;
    frame.length = length;
    frame.ethernet = MacPair{mac(u"02:00:00:00:00:01"), mac(u"02:00:00:00:00:02")};
    frame.ipv4 = AddressPair{address(u"198.51.100.7"), address(u"203.0.113.9")};
    frame.tcp = PortPair{quint16(40000 + seed), 443};
    frame.bytes.resize(length);
    for (qint64 i = 0; i < length; ++i) frame.bytes[i] = char((i + seed) & 0xFF);
    frame.dump = QStringLiteral("TCP frame %1").arg(seed);
    return frame;
}

void FakeFeed::set_notices_stop_when_idle(bool notices) {
    std::lock_guard lock(mutex_);
    notices_stop_when_idle_ = notices;
}

void FakeFeed::push(FrameSpec frame) {
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(std::move(frame));
    }
    wake_.notify_all();
}

void FakeFeed::end_run(std::optional<QString> failure) {
    {
        std::lock_guard lock(mutex_);
        run_end_ = std::move(failure);
    }
    wake_.notify_all();
}

int FakeFeed::runs_started() const {
    std::lock_guard lock(mutex_);
    return runs_started_;
}

int FakeFeed::runs_ended() const {
    std::lock_guard lock(mutex_);
    return runs_ended_;
}

std::optional<QString> FakeFeed::run(const FrameHandler& on_frame, const StopPredicate& should_stop,
                                     const std::atomic<bool>& interrupted) {
    std::unique_lock lock(mutex_);
    ++runs_started_;
    std::optional<QString> failure;
    for (;;) {
        // Nothing signals the feed when should_stop changes, so the wait ends after 20 ms at the
        // latest to let an idle run ask again.
        wake_.wait_for(lock, std::chrono::milliseconds(20),
                       [&] { return interrupted.load() || !frames_.empty() || run_end_.has_value(); });
        // Interruption comes before queued frames, which stay in the queue for a later run.
        if (interrupted) break;
        // An end request waits until the queue is empty: two pushes and then end_run deliver both
        // frames first. It is cleared once used, so it ends a single run.
        if (frames_.empty() && run_end_) {
            failure = std::move(*run_end_);
            run_end_.reset();
            break;
        }
        if (frames_.empty()) {
            // Called with mutex_ held, unlike the call after a frame, so the predicate must not
            // call back into the feed.
            if (notices_stop_when_idle_ && should_stop()) break;
            continue;
        }
        FrameSpec spec = std::move(frames_.front());
        frames_.pop_front();
        // The handler runs unlocked, so that frames can be pushed and counters read meanwhile,
        // even from the handler itself.
        lock.unlock();
        on_frame(FakeFrame(std::move(spec)));
        const bool stop = should_stop();
        lock.lock();
        if (stop) break;
    }
    ++runs_ended_;
    return failure;
}

void FakeFeed::wake() {
    // Taking the lock orders the flag before the waiter's next check.
    { std::lock_guard lock(mutex_); }
    wake_.notify_all();
}

std::shared_ptr<FakeFeed> install_fake_capture() {
    auto feed = std::make_shared<FakeFeed>();
    // The factory's copy of the pointer keeps the feed alive even if the test drops its own. Each
    // call makes a new source with its own interrupt flag.
    set_capture_source_factory([feed] { return std::make_unique<FakeSource>(feed); });
    return feed;
}

}  // namespace kestrune::test
