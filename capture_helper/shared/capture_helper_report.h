#pragma once
// What the capture helper tells the window besides its frames: one line per
// fact on its standard error, read by the window once the frame stream has
// ended (and the first lines as soon as the stream has begun). Plain
// standard library on both ends, because the helper links no Qt.
//   active DEVICE            the capture is open on DEVICE (before the stream's header)
//   failure STATUS TEXT      libpcap (or the helper) failed: its status code and own message
//   at-stop CAPTURED         the kernel's count of frames put into the ring when the stop came
//                            (left out where the kernel counts each frame twice: loopback, "any")
//   dropped N                frames the system dropped during the capture
//   done                     the helper ended in order
// The window treats the lines as untrusted: a line it cannot read is passed over.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

std::string helper_active_line(std::string_view device);
std::string helper_failure_line(int status, std::string_view text);
std::string helper_at_stop_line(std::uint64_t captured);
std::string helper_dropped_line(std::uint64_t dropped);
std::string helper_done_line();

struct HelperFailure {
    int status = 0;  // a PCAP_ERROR_* code, or PCAP_ERROR for the helper's own failures
    std::string text;
};

struct HelperReport {
    std::optional<std::string> device;
    std::optional<HelperFailure> failure;  // the first one told
    std::optional<std::uint64_t> captured_at_stop;
    std::optional<std::uint64_t> dropped;
    bool done = false;
};

// Reads every whole line of `text` into `report`.
void read_helper_report(std::string_view text, HelperReport& report);

}  // namespace kestrune
