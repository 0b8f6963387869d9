#include "capture/pcap_capture_source.h"

#include "capture/pcap_default_interface.h"
#include "capture/pcap_failure_text.h"
#include "capture_files/pcap_library.h"
#include "dissect/dissected_frame.h"

#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrune {
namespace {

// libpcap's details for the status codes that come with text, its generic
// wording for the others.
QString status_text(const PcapFunctions& fn, pcap_t* handle, int status) {
    const bool has_details = status == PCAP_ERROR || status == PCAP_ERROR_NO_SUCH_DEVICE ||
                             status == PCAP_ERROR_PERM_DENIED ||
                             status == PCAP_ERROR_PROMISC_PERM_DENIED;
    if (has_details && handle) {
        const QString details = QString::fromLocal8Bit(fn.geterr(handle));
        if (!details.trimmed().isEmpty()) return details;
    }
    return QString::fromLocal8Bit(fn.statustostr(status));
}

QString failure(int status, const QString& text) {
    return capture_failure_text(status, text, running_executable_path());
}

// libpcap's 32-bit drop counters are read this often while frames come (and
// at each idle read timeout), far below the 2^31 the tally can tell apart.
constexpr int kFramesBetweenCounterReadings = 1 << 16;

// Whether libpcap hands on every frame the kernel counts for `device`: not on
// a loopback interface, where the kernel counts the sent copy of each frame
// as well, nor on "any", which takes in loopback too.
bool counts_each_frame_once(const QString& device) {
    const QByteArray name = device.toLocal8Bit();
    if (name == "any" || name.size() >= IFNAMSIZ) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
    const bool known = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    ::close(fd);
    return known && !(request.ifr_flags & IFF_LOOPBACK);
}

}  // namespace

PcapCaptureSource::PcapCaptureSource(PcapCaptureOptions options) : options_(std::move(options)) {}

PcapCaptureSource::~PcapCaptureSource() { close(); }

void PcapCaptureSource::interrupt() {
    interrupted_ = true;
    std::lock_guard lock(handle_mutex_);
    if (handle_) PcapLibrary::instance().fn().breakloop(handle_);
}

std::optional<QString> PcapCaptureSource::run(const FrameHandler& on_frame,
                                              const StopPredicate& should_stop) {
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) return QStringLiteral("libpcap could not be loaded: ") + pcap.load_error();

    drops_ = {};
    dropped_at_end_.reset();
    last_frame_time_.reset();
    at_stop_.reset();
    QString device;
    if (auto failed = open(device)) {
        close();
        return failed;
    }
    counts_each_frame_once_ = counts_each_frame_once(device);
    if (options_.on_active) options_.on_active(device);
    if (options_.tap) options_.tap->begin(pcap.fn().datalink(handle_), options_.snapshot_length);
    std::optional<QString> outcome = loop(on_frame, should_stop);
    if (options_.tap) options_.tap->end();

    // Also after a failure: the socket still answers when its interface is gone.
    if (read_counters()) {
        dropped_at_end_ = drops_.dropped();
        if (options_.on_counters)
            options_.on_counters({drops_.received(), drops_.kernel_dropped(), drops_.interface_dropped()});
    }
    if (outcome) at_stop_.reset();
    close();
    return outcome;
}

std::optional<quint64> PcapCaptureSource::dropped_frames() const { return dropped_at_end_; }

std::optional<CaptureAtStop> PcapCaptureSource::captured_at_stop() const { return at_stop_; }

void PcapCaptureSource::note_stop() {
    // Frames still arriving while the capture closes came after the stop.
    if (counts_each_frame_once_ && read_counters()) at_stop_ = CaptureAtStop{drops_.captured(), last_frame_time_};
}

bool PcapCaptureSource::read_counters() {
    pcap_stat stats{};
    if (PcapLibrary::instance().fn().stats(handle_, &stats) != 0) return false;
    drops_.update(stats.ps_drop, stats.ps_ifdrop, stats.ps_recv);
    return true;
}

std::optional<QString> PcapCaptureSource::open(QString& device) {
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    if (options_.device) {
        device = *options_.device;
    } else {
        QString why;
        const std::optional<QString> chosen = default_capture_interface(&why);
        if (!chosen) {
            return QStringLiteral("no network interface to capture on") +
                   (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        }
        device = *chosen;
    }

    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = fn.create(device.toLocal8Bit().constData(), errbuf);
    if (!handle) return failure(PCAP_ERROR, QString::fromLocal8Bit(errbuf));
    {
        std::lock_guard lock(handle_mutex_);
        handle_ = handle;
    }
    // The setters fail only on an already active handle, which this is not.
    fn.set_snaplen(handle, options_.snapshot_length);
    fn.set_promisc(handle, 1);
    fn.set_immediate_mode(handle, options_.immediate_mode ? 1 : 0);
    // In packed mode the timeout is the kernel's block timeout; the wait for
    // frames below is the loop's own, with read_timeout_ms either way.
    fn.set_timeout(handle, options_.immediate_mode ? options_.read_timeout_ms : options_.block_timeout_ms);
    fn.set_buffer_size(handle, options_.buffer_size);

    const int status = fn.activate(handle);
    // A positive status is a warning (promiscuous mode refused, say): capture works.
    if (status < 0) return failure(status, status_text(fn, handle, status));
    return std::nullopt;
}

std::optional<QString> PcapCaptureSource::loop(const FrameHandler& on_frame,
                                               const StopPredicate& should_stop) {
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    const int link_type = fn.datalink(handle_);
    // Linux libpcap does not come back from a blocking read when its timeout
    // expires on a quiet interface; it polls again. So the handle reads
    // without blocking, and the waiting for frames happens here, where a
    // read timeout can be seen and the stop predicate asked.
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    const int fd = fn.get_selectable_fd(handle_);
    const bool own_wait = fd >= 0 && fn.setnonblock(handle_, 1, errbuf) == 0;
    int frames_since_reading = 0;
    while (!interrupted_) {
        pcap_pkthdr* header = nullptr;
        const unsigned char* data = nullptr;
        const int result = fn.next_ex(handle_, &header, &data);
        if (result == 1) {
            if (options_.tap) options_.tap->frame(*header, data);
            last_frame_time_ = CaptureTime{header->ts.tv_sec, header->ts.tv_usec};
            // The frame is a view into libpcap's ring; it is gone at the next read.
            on_frame(DissectedFrame(link_type, data, header->caplen, header->len));
            if (should_stop()) {
                note_stop();
                return std::nullopt;
            }
            if (++frames_since_reading == kFramesBetweenCounterReadings) {
                frames_since_reading = 0;
                read_counters();
            }
        } else if (result == 0) {
            // Nothing waiting: wait for a frame for at most one read timeout.
            if (own_wait) {
                pollfd waiting{fd, POLLIN, 0};
                const int ready = ::poll(&waiting, 1, options_.read_timeout_ms);
                if (ready < 0 && errno != EINTR)
                    return failure(PCAP_ERROR, QStringLiteral("poll: ") +
                                                   QString::fromLocal8Bit(std::strerror(errno)));
                if (ready > 0) continue;  // the next read takes it, or reports the fault
            }
            // A read timeout: nothing arrived, but a stop may have been asked for.
            if (should_stop()) {
                note_stop();
                return std::nullopt;
            }
            read_counters();
        } else if (result == PCAP_ERROR_BREAK) {
            return std::nullopt;
        } else {
            return failure(result, status_text(fn, handle_, result));
        }
    }
    return std::nullopt;
}

void PcapCaptureSource::close() {
    std::lock_guard lock(handle_mutex_);
    if (handle_) PcapLibrary::instance().fn().close(handle_);
    handle_ = nullptr;
}

}  // namespace kestrune
