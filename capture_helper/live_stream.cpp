#include "capture_helper/live_stream.h"

#include "capture_helper/bounded_filter_compile.h"
#include "capture_helper/capture_device_check.h"
#include "capture_helper/shared/capture_helper_report.h"
#include "capture_helper/shared/default_route.h"
#include "capture_helper/shared/pcap_drop_tally.h"

#include <pcap/pcap.h>

#include <linux/capability.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {
namespace {

constexpr int kSnapshotLength = 262144;  // whole frames, also jumbo ones
// Frames packed into the kernel's blocks (TPACKET_V3), each taking its own
// size; a block that is not full is handed on after this long, so the most
// a lone frame waits in the kernel.
constexpr int kBlockTimeoutMs = 5;
// How long an idle capture waits before it looks at its input and counters.
constexpr int kIdleWaitMs = 100;
// While frames come, the input (has the window closed it?) is looked at
// after this many, and the 32-bit drop counters are read after this many
// (far below the 2^31 the tally can tell apart).
constexpr int kFramesBetweenInputChecks = 64;
constexpr int kFramesBetweenCounterReadings = 1 << 16;
// Writes to the window leave in blocks of this size while frames come fast.
constexpr std::size_t kStreamBufferSize = 256 * 1024;
// After STOP, what the ring still holds from before it is sent on for at most
// this long: what the kernel took before the click is the operator's, but
// the stop must end the capture soon whatever the link does.
constexpr auto kDrainAtStop = std::chrono::milliseconds(1000);
// A block that is not yet full reaches the ring's reader within the block
// timeout: waited for a few times over, so that the frames just before the
// stop are not taken for the end of what is left.
constexpr int kDrainIdleWaitMs = 4 * kBlockTimeoutMs;

void tell(const std::string& line) {
    // Standard error is unbuffered: the line goes in one write.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int fail(int status, const std::string& text) {
    tell(helper_failure_line(status, text));
    return 1;
}

// libpcap's details for the status codes that come with text, its generic
// wording for the others.
std::string status_text(pcap_t* handle, int status) {
    const bool has_details = status == PCAP_ERROR || status == PCAP_ERROR_NO_SUCH_DEVICE ||
                             status == PCAP_ERROR_PERM_DENIED || status == PCAP_ERROR_PROMISC_PERM_DENIED;
    if (has_details && handle) {
        const std::string details = pcap_geterr(handle);
        if (details.find_first_not_of(" \t\n") != std::string::npos) return details;
    }
    return pcap_statustostr(status);
}

// Whether the kernel counts each frame of `device` once: not on a loopback
// interface, where it counts the sent copy as well, nor on "any".
bool counts_each_frame_once(const std::string& device) {
    if (device == "any" || device.size() >= IFNAMSIZ) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::memcpy(request.ifr_name, device.data(), device.size());
    const bool known = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    ::close(fd);
    return known && !(request.ifr_flags & IFF_LOOPBACK);
}

std::optional<std::string> chosen_device(const HelperOptions& options, std::string& why) {
    if (options.device) return options.device;
    if (auto routed = system_default_route_device()) return routed;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) != 0) {
        why = errbuf;
        return std::nullopt;
    }
    std::vector<NamedDevice> devices;
    for (const pcap_if_t* d = all; d; d = d->next) devices.push_back({d->name, d->flags});
    pcap_freealldevs(all);
    return first_running_device(devices);
}

// The capabilities are needed to open the capture, not to read from it nor
// to compile its filter: once it is open, the helper gives them up for the
// rest of its life. False (errno says why) when they could not be given up.
bool give_up_capabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0;
}

// True once standard input is at its end or broken: the window wants the
// capture to end. Anything written there is read and passed over.
bool input_closed(int timeout_ms, int capture_fd, bool* capture_ready = nullptr) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {capture_fd, POLLIN, 0}};
    const int count = capture_fd >= 0 ? 2 : 1;
    if (::poll(fds, nfds_t(count), timeout_ms) <= 0) return false;  // nothing, or a signal
    if (capture_ready) *capture_ready = count == 2 && fds[1].revents != 0;
    if (fds[0].revents & POLLNVAL) return true;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return false;
    char ignored[256];
    const ssize_t got = ::read(STDIN_FILENO, ignored, sizeof ignored);
    return got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
}

class LiveCapture {
public:
    explicit LiveCapture(pcap_t* handle) : handle_(handle) {}
    ~LiveCapture() {
        if (dumper_) pcap_dump_close(dumper_);  // also closes standard output
        if (handle_) pcap_close(handle_);
    }

    int run(const HelperOptions& options, const std::string& device, StopSignal& stop_signal);

private:
    bool read_counters() {
        pcap_stat stats{};
        if (pcap_stats(handle_, &stats) != 0) return false;
        drops_.update(stats.ps_drop, stats.ps_ifdrop, stats.ps_recv);
        return true;
    }
    // The window is gone when its end of the stream is: nothing more to do.
    bool stream_broken() const { return std::ferror(stdout) != 0; }
    // Sends on what the ring holds from before the stop; false when the
    // stream broke meanwhile.
    bool drain_before_stop(int capture_fd, const StopSignal& stop_signal);

    pcap_t* handle_;
    pcap_dumper_t* dumper_ = nullptr;
    PcapDropTally drops_;
};

int LiveCapture::run(const HelperOptions& options, const std::string& device, StopSignal& stop_signal) {
    pcap_set_snaplen(handle_, kSnapshotLength);
    pcap_set_promisc(handle_, 1);
    pcap_set_immediate_mode(handle_, 0);
    pcap_set_timeout(handle_, kBlockTimeoutMs);
    pcap_set_buffer_size(handle_, options.buffer_kib * 1024);
    const int status = pcap_activate(handle_);
    // A positive status is a warning (promiscuous mode refused, say): capture works.
    if (status < 0) return fail(status, status_text(handle_, status));
    // Whatever the filter costs, it is compiled without the capabilities;
    // a helper that cannot give them up captures nothing.
    if (!give_up_capabilities())
        return fail(PCAP_ERROR, std::string("cannot give up the capture capabilities: ") + std::strerror(errno));
    if (options.filter) {
        bpf_program program{};
        const std::string costly = "capture filter " + filter_out_of_time_text();
        const FilterCompileOutcome compiled = compile_filter_within_bounds(
            handle_, *options.filter, program, STDERR_FILENO, helper_failure_line(PCAP_ERROR, costly));
        if (!compiled.compiled)
            return fail(PCAP_ERROR, (compiled.too_costly ? "capture filter " : "bad capture filter: ") +
                                        compiled.failure);
        const int set = pcap_setfilter(handle_, &program);
        pcap_freecode(&program);
        if (set != 0) return fail(PCAP_ERROR, pcap_geterr(handle_));
    }

    const bool counts_once = counts_each_frame_once(device);
    tell(helper_active_line(device));
    std::setvbuf(stdout, nullptr, _IOFBF, kStreamBufferSize);
    dumper_ = pcap_dump_fopen(handle_, stdout);
    if (!dumper_) return fail(PCAP_ERROR, pcap_geterr(handle_));
    pcap_dump_flush(dumper_);  // the header: the window knows the capture is on

    // Linux libpcap does not come back from a blocking read when its timeout
    // expires on a quiet interface, so the handle reads without blocking and
    // the waiting happens here, on the capture and on standard input at once.
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    const int capture_fd = pcap_get_selectable_fd(handle_);
    if (capture_fd < 0 || pcap_setnonblock(handle_, 1, errbuf) != 0)
        return fail(PCAP_ERROR, std::string("cannot wait for frames: ") + errbuf);

    int since_input_check = 0, since_reading = 0;
    bool unflushed = false, stopped = false;
    std::optional<std::string> failure;
    int failure_status = PCAP_ERROR;
    stop_signal.capturing = 1;
    while (!stopped && !failure) {
        if (stop_signal.requested) {
            stopped = true;
            break;
        }
        pcap_pkthdr* header = nullptr;
        const unsigned char* data = nullptr;
        const int result = pcap_next_ex(handle_, &header, &data);
        if (result == 1) {
            pcap_dump(reinterpret_cast<unsigned char*>(dumper_), header, data);
            unflushed = true;
            if (stream_broken()) return 1;
            if (++since_input_check == kFramesBetweenInputChecks) {
                since_input_check = 0;
                stopped = input_closed(0, -1);
            }
            if (++since_reading == kFramesBetweenCounterReadings) {
                since_reading = 0;
                read_counters();
            }
        } else if (result == 0) {
            // Nothing waiting: what was read goes to the window now.
            if (unflushed && (pcap_dump_flush(dumper_) != 0 || stream_broken())) return 1;
            unflushed = false;
            bool capture_ready = false;
            stopped = input_closed(kIdleWaitMs, capture_fd, &capture_ready);
            if (!capture_ready) read_counters();
        } else {
            failure_status = result;
            failure = status_text(handle_, result);
        }
    }
    // The count at the stop is read when the stop is seen: frames arriving
    // while the ring is drained came after it.
    std::optional<std::uint64_t> captured_at_stop;
    if (stopped && counts_once && read_counters()) captured_at_stop = drops_.captured();
    if (stopped && !drain_before_stop(capture_fd, stop_signal)) return 1;
    if (captured_at_stop) tell(helper_at_stop_line(*captured_at_stop));
    // Also after a failure: the socket still answers when its interface is gone.
    if (read_counters()) tell(helper_dropped_line(drops_.dropped()));
    pcap_dump_close(dumper_);
    dumper_ = nullptr;
    if (failure) return fail(failure_status, *failure);
    tell(helper_done_line());
    return 0;
}

bool LiveCapture::drain_before_stop(int capture_fd, const StopSignal& stop_signal) {
    timeval stop_time{};
    ::gettimeofday(&stop_time, nullptr);  // the clock of the frames' time stamps
    const auto give_up = std::chrono::steady_clock::now() + kDrainAtStop;
    const auto after_stop = [&](const timeval& t) {
        return t.tv_sec > stop_time.tv_sec || (t.tv_sec == stop_time.tv_sec && t.tv_usec > stop_time.tv_usec);
    };
    // A stop signal (the window going away) ends the drain as well.
    while (!stop_signal.requested && std::chrono::steady_clock::now() < give_up) {
        pcap_pkthdr* header = nullptr;
        const unsigned char* data = nullptr;
        const int result = pcap_next_ex(handle_, &header, &data);
        if (result == 1) {
            // The ring is in capture order: from here on, everything came after the stop.
            if (after_stop(header->ts)) break;
            pcap_dump(reinterpret_cast<unsigned char*>(dumper_), header, data);
            if (stream_broken()) return false;
        } else if (result == 0) {
            if (pcap_dump_flush(dumper_) != 0 || stream_broken()) return false;
            pollfd ready{capture_fd, POLLIN, 0};
            if (::poll(&ready, 1, kDrainIdleWaitMs) <= 0) break;
        } else {
            break;  // the capture failed: what was sent stays sent
        }
    }
    return pcap_dump_flush(dumper_) == 0 && !stream_broken();
}

}  // namespace

int stream_live_capture(const HelperOptions& options, StopSignal& stop_signal) {
    std::string why;
    const std::optional<std::string> device = chosen_device(options, why);
    if (!device)
        return fail(PCAP_ERROR, "no network interface to capture on" + (why.empty() ? "" : ": " + why));
    if (const auto refusal = capture_device_refusal(*device)) return fail(PCAP_ERROR_NO_SUCH_DEVICE, *refusal);
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_create(device->c_str(), errbuf);
    if (!handle) return fail(PCAP_ERROR, errbuf);
    LiveCapture capture(handle);
    return capture.run(options, *device, stop_signal);
}

}  // namespace kestrune
