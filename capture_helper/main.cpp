// kestrune-capture: the one program of Kestrune that holds the capture
// capabilities (CAP_NET_RAW, CAP_NET_ADMIN). The window starts it for each
// capture run and reads the frames from its standard output.
//
// Whoever may run it gets those capabilities' power over the network, so it
// does as little as it can: it takes only its own options, starts with an
// empty environment (nothing there changes what it loads or opens), holds no
// descriptor beyond the three standard ones, loads no plugin and runs no
// other program (nor may anything it runs gain privileges), opens nothing
// but a network interface, links libpcap directly, gives the capabilities
// up as soon as its capture is open (before its filter is compiled, which
// has bounds of its own), and ends on SIGTERM whatever it is doing.
#include "capture_helper/helper_options.h"
#include "capture_helper/live_stream.h"
#include "capture_helper/shared/capture_helper_report.h"

#include <pcap/pcap.h>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

kestrune::StopSignal stop_signal;

void request_stop(int) {
    // Before the capture runs there is nothing to end in order: libpcap's
    // compiler, say, cannot be asked to stop halfway.
    if (!stop_signal.capturing) ::_exit(0);
    stop_signal.requested = 1;
}

// The three standard descriptors open, whatever the caller left closed (so
// that the capture's own descriptors never stand in for them), and none else.
void settle_descriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) std::_Exit(1);
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
}

void settle_signals() {
    // A write to a window that has gone fails and ends the capture; it does
    // not kill the helper before it can close its capture.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = request_stop;  // no SA_RESTART: the wait for frames returns
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGHUP, &stop, nullptr);
}

void fail_closed(const char* what) {
    const std::string line = kestrune::helper_failure_line(PCAP_ERROR, what);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    clearenv();
    settle_descriptors();
    settle_signals();
    // Nothing this process could ever run gains privileges by being run.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail_closed("cannot set no_new_privs");
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const kestrune::ParsedHelperOptions parsed = kestrune::parse_helper_options(arguments);
    if (!parsed.error.empty()) {
        const std::string line = kestrune::helper_failure_line(PCAP_ERROR, parsed.error);
        std::fwrite(line.data(), 1, line.size(), stderr);
        return 2;
    }
    return kestrune::stream_live_capture(parsed.options, stop_signal);
}
