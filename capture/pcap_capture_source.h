#pragma once
// Live capture with libpcap: the CaptureSource that START uses.
#include "capture/capture_source.h"
#include "capture_files/frame_tap.h"
#include "capture_helper/shared/pcap_drop_tally.h"

#include <QString>

#include <pcap/pcap.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

// The kernel's counters of one capture, from pcap_stats.
struct PcapCounters {
    quint64 received = 0;           // frames the filter passed (all: there is no filter), since the open
    quint64 dropped = 0;            // frames lost for lack of buffer space, since the open
    quint64 interface_dropped = 0;  // frames the interface itself dropped, since the open
};

struct PcapCaptureOptions {
    std::optional<QString> device;       // absent: the default interface
    int snapshot_length = 262144;        // whole frames, also jumbo ones
    // Room for bursts while the worker decodes, or waits for the window:
    // about 170,000 frames of a typical mix (300 bytes on average), close to
    // a second at 200,000 frames/s. 32 MiB gave drops in a 0.5 s burst of
    // that rate whenever the receiving thread fell behind.
    int buffer_size = 64 * 1024 * 1024;
    int read_timeout_ms = 100;           // how often an idle capture looks at the stop predicate
    // Frames handed on one by one as they arrive. Off, libpcap packs them
    // into blocks of the buffer (TPACKET_V3): a frame takes its own size
    // there, where immediate mode gives each one a slot for the largest
    // frame (64 KB on an interface with offloads, so 32 MiB hold about 500).
    bool immediate_mode = false;
    // Without immediate mode: how long the kernel keeps a block that is not
    // full before it hands it on, so the most a lone frame waits. At low
    // rates it also bounds how long the ring lasts while the worker waits:
    // the buffer's blocks (256 KiB each, 256 of them in 64 MiB) hold at most
    // this long each, 1.3 s in all.
    int block_timeout_ms = 5;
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
    std::optional<quint64> dropped_frames() const override;
    std::optional<CaptureAtStop> captured_at_stop() const override;

private:
    std::optional<QString> open(QString& device);
    std::optional<QString> loop(const FrameHandler& on_frame, const StopPredicate& should_stop);
    void close();
    bool read_counters();  // into drops_; false when the statistics fail
    void note_stop();      // the counters as the stop is first seen, into at_stop_

    PcapCaptureOptions options_;
    std::mutex handle_mutex_;  // interrupt() may come from another thread while run() opens or closes
    pcap_t* handle_ = nullptr;
    std::atomic<bool> interrupted_{false};
    PcapDropTally drops_;
    std::optional<quint64> dropped_at_end_;  // the count of the last run, when its final reading worked
    // On a loopback device (or "any") the kernel counts every frame twice,
    // as sent and as received, and libpcap hands on only the received copy.
    bool counts_each_frame_once_ = false;
    std::optional<CaptureTime> last_frame_time_;
    std::optional<CaptureAtStop> at_stop_;   // of the last run, when it ended on a stop
};

}  // namespace kestrune
