#pragma once
// Live capture with libpcap: the CaptureSource that START uses.
#include "capture/capture_source.h"
#include "capture/frame_tap.h"

#include <QString>

#include <pcap/pcap.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

// The kernel's counters of one capture, as pcap_stats gives them.
struct PcapCounters {
    quint64 received = 0;           // frames the filter passed (all: there is no filter)
    quint64 dropped = 0;            // frames lost for lack of buffer space
    quint64 interface_dropped = 0;  // frames the interface itself dropped
};

struct PcapCaptureOptions {
    std::optional<QString> device;       // absent: the default interface
    int snapshot_length = 262144;        // whole frames, also jumbo ones
    int buffer_size = 32 * 1024 * 1024;  // room for bursts while a frame is decoded
    int read_timeout_ms = 100;           // how often an idle capture looks at the stop predicate
    // Frames handed on as they arrive. Without it libpcap packs frames into
    // blocks of the buffer (many more fit) and hands a block on when it is
    // full or a read timeout old.
    bool immediate_mode = true;
    // Called on the capture thread once the capture is active, before the
    // first frame is read (benchmarks and probes wait for it).
    std::function<void(const QString& device)> on_active;
    // Called on the capture thread with the final counters, just before the
    // capture is closed.
    std::function<void(const PcapCounters&)> on_counters;
    // Sees every frame read, before it is decoded (the capture file of --write).
    std::shared_ptr<FrameTap> tap;
};

class PcapCaptureSource final : public CaptureSource {
public:
    explicit PcapCaptureSource(PcapCaptureOptions options = {});
    ~PcapCaptureSource() override;

    std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop) override;
    void interrupt() override;

private:
    std::optional<QString> open(QString& device);
    std::optional<QString> loop(const FrameHandler& on_frame, const StopPredicate& should_stop);
    void close();

    PcapCaptureOptions options_;
    std::mutex handle_mutex_;  // interrupt() may come from another thread while run() opens or closes
    pcap_t* handle_ = nullptr;
    std::atomic<bool> interrupted_{false};
};

}  // namespace kestrune
