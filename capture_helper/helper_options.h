#pragma once
// The capture helper's command line: its own options and nothing else, so
// that whoever starts it (any member of the capture group) can change no
// more than what is captured and how much ring the kernel sets aside.
//   kestrune-capture [--interface NAME] [--filter EXPRESSION] [--buffer-kib N]
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// libpcap takes far shorter expressions; the longest one the helper accepts.
inline constexpr std::size_t kMaxHelperFilterLength = 64 * 1024;

struct HelperOptions {
    std::optional<std::string> device;  // absent: the interface of the default route
    std::optional<std::string> filter;  // a capture filter in tcpdump's syntax
    // Room for bursts while the window decodes or waits: about 170,000
    // frames of a typical mix, close to a second at 200,000 frames/s.
    int buffer_kib = 64 * 1024;
};

struct ParsedHelperOptions {
    HelperOptions options;
    std::string error;  // not empty: the command line is refused, and why
};

// `arguments` without the program's name.
ParsedHelperOptions parse_helper_options(const std::vector<std::string>& arguments);

}  // namespace kestrune
