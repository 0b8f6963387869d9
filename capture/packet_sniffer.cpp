#include "capture/packet_sniffer.h"

#include "base/app_constants.h"
#include "capture/unread_at_stop.h"
#include "capture_files/pcap_library.h"
#include "records/frame_decoder.h"
#include "records/packet_time.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <variant>

namespace kestrune {
namespace {

QString capture_unavailable_message() {
    QString message = QStringLiteral("live capture is unavailable");
    const QString& why = PcapLibrary::instance().load_error();
    if (!why.isEmpty()) message += QStringLiteral(" (") + why + QStringLiteral(")");
    // The window itself never needs the privileges: its capture helper does.
    return message + QStringLiteral(
                         ": install libpcap; live capture then runs with capture privileges "
                         "(CAP_NET_RAW and CAP_NET_ADMIN) in Kestrune's capture helper, not in the window.");
}

const QString kSniffError = QStringLiteral("sniff error: ");

}  // namespace

PacketSniffer::PacketSniffer(std::optional<QString> ip_filter) : ip_filter(std::move(ip_filter)) {
    register_packet_metatypes();
}

PacketSniffer::~PacketSniffer() {
    // The program may end while the worker waits for a frame: ask it to stop,
    // wake the capture, and only then let the thread object go.
    stop();
    {
        std::lock_guard lock(source_mutex_);
        if (source_) source_->interrupt();
    }
    wait();
}

void PacketSniffer::stop() {
    const qint64 now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    qint64 none = -1;
    stop_time_us_.compare_exchange_strong(none, now_us);
    none = -1;
    stop_steady_ns_.compare_exchange_strong(
        none, std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count());
    stop_requested_ = true;
    _running = false;
    if (backlog_) backlog_->wake();
    // A source that waits for another process to send frames cannot ask the
    // predicate while it waits: it is told.
    std::lock_guard lock(source_mutex_);
    if (source_) source_->request_stop();
}

std::shared_ptr<PacketBacklog> PacketSniffer::limit_backlog(BacklogBound bound) {
    backlog_ = std::make_shared<PacketBacklog>(bound);
    return backlog_;
}

QString PacketSniffer::dropped_frames_message(quint64 dropped) {
    return QStringLiteral("capture dropped %1 frames (the system's capture buffer was full)")
        .arg(dropped);
}

QString PacketSniffer::unread_frames_message(quint64 unread) {
    return QStringLiteral("capture stopped with %1 frames still unread in the system's capture buffer")
        .arg(unread);
}

void PacketSniffer::run() {
    if (!HAS_CAPTURE) {
        run_failed_ = true;
        emit error(capture_unavailable_message());
        return;
    }
    run_frames_ = {};
    _running = true;
    // A stop that came after start() but before the flag went up would be
    // overwritten by it; the request flag keeps it.
    if (stop_requested_) {
        _running = false;
        return;
    }

    std::optional<QString> failure;
    std::optional<quint64> dropped;
    std::optional<CaptureAtStop> at_stop;
    quint64 decoded = 0;
    bool ignored_a_frame = false;
    try {
        CaptureSource* source = nullptr;
        {
            std::lock_guard lock(source_mutex_);
            source_ = source_factory_ ? source_factory_() : make_capture_source();
            source = source_.get();
        }
        if (!source) throw std::runtime_error("no capture source");
        takes_in_after_stop_ = source->hands_on_frames_captured_before_stop();
        const auto stopping = [this] { return !_running; };
        const auto past_stop = [this] { return this->past_stop(); };
        failure = source->run(
            [&](const CapturedFrame& frame) {
                // While the receiver is behind, this frame (and the kernel's
                // ring behind it) waits; the end of what a stop takes in
                // makes it the first frame after the stop.
                if (backlog_) backlog_->wait_for_room(past_stop);
                if (_on_pkt(frame))
                    ignored_a_frame = true;
                else
                    ++decoded;
            },
            stopping);
        dropped = source->dropped_frames();
        at_stop = source->captured_at_stop();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown failure");
    }
    {
        std::lock_guard lock(source_mutex_);
        source_.reset();
    }
    if (backlog_) backlog_->let_go();
    if (failure) {
        run_failed_ = true;
        emit error(kSniffError + *failure);
    }
    // No loss goes untold: what the system dropped during this run.
    if (dropped.value_or(0) > 0) emit error(dropped_frames_message(*dropped));
    // ...and what it captured before the stop but the worker never read. The
    // frame ignored for the stop is the last one handed on; whether it came
    // before the stop, only its capture time tells (unknown: before).
    if (!failure && at_stop) {
        const qint64 stop_us = stop_time_us_;
        const bool ignored_after_stop =
            ignored_a_frame && at_stop->last_frame_time && stop_us >= 0 &&
            captured_after(*at_stop->last_frame_time, {stop_us / 1000000, stop_us % 1000000});
        const quint64 unread = frames_unread_at_stop(at_stop->captured, decoded, ignored_after_stop);
        if (unread > 0) emit error(unread_frames_message(unread));
    }
}

bool PacketSniffer::past_stop() const {
    if (_running) return false;
    if (!takes_in_after_stop_) return true;
    const qint64 stopped_at = stop_steady_ns_;
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return stopped_at < 0 || now - stopped_at >= std::chrono::nanoseconds(kTakeInAfterStop).count();
}

bool PacketSniffer::_on_pkt(const CapturedFrame& frame) {
    // Read once: a stop during the decoding does not cancel this frame.
    if (past_stop()) return true;
    DecodeOptions options;
    options.ip_filter = ip_filter;
    options.has_ipv6 = HAS_IPV6;
    DecodeOutcome outcome = decode_frame(frame, options);
    if (auto* event = std::get_if<PacketEvent>(&outcome)) {
        event->place = run_frames_.next(event->time);
        if (backlog_) backlog_->add(*event);
        emit packet(*event);
        return false;
    }
    // A frame left out still takes its number, and its time is the one the
    // next frame's delta counts from.
    const std::optional<CaptureTime> stamped = frame.capture_time();
    run_frames_.next(stamped ? time_stamp_of(*stamped) : time_stamp_now());
    if (auto* failed = std::get_if<FrameFailed>(&outcome)) emit error(failed->message);
    return false;
}

std::pair<QString, QString> PacketSniffer::_bytes_to_hex_ascii(const QByteArray& bytes) {
    return bytes_to_hex_ascii(bytes);
}

}  // namespace kestrune
