/*
 * Reads the helper's arguments as pairs of a name and its value. The first fault sets the error
 * and returns at once, with options from earlier pairs already filled in, so callers must look at
 * the error first.
 */
#include "capture_helper/helper_options.h"

#include <charconv>

namespace kestrune {
namespace {

// Bounds on what one member of the capture group may make the kernel lock
// away, and on names (the kernel's are far shorter).
constexpr int kMinBufferKib = 256;
// In bytes this is 268435456, so the capture's int product buffer_kib * 1024 cannot overflow. The
// refusal text below spells out both bounds.
constexpr int kMaxBufferKib = 256 * 1024;
constexpr std::size_t kMaxDeviceLength = 255;

}  // namespace

ParsedHelperOptions parse_helper_options(const std::vector<std::string>& arguments) {
    ParsedHelperOptions parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        if (name != "--interface" && name != "--filter" && name != "--buffer-kib") {
            parsed.error = "unknown argument: " + name;
            return parsed;
        }
        if (i + 1 == arguments.size()) {
            parsed.error = name + " needs a value";
            return parsed;
        }
        // Taken whatever it looks like: after --filter, "--interface" is the expression. A
        // repeated option replaces its earlier value.
        const std::string& value = arguments[++i];
        if (name == "--interface") {
            if (value.empty() || value.size() > kMaxDeviceLength) {
                parsed.error = "--interface needs a name of 1 to 255 characters";
                return parsed;
            }
            parsed.options.device = value;
        } else if (name == "--filter") {
            if (value.size() > kMaxHelperFilterLength) {
                parsed.error = "--filter: the expression is too long";
                return parsed;
            }
            parsed.options.filter = value;
        } else {
            int kib = 0;
            // Parsing stops at the first non-digit, so "512k" gives 512 with no error; only
            // comparing end refuses it.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kib);
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                kib < kMinBufferKib || kib > kMaxBufferKib) {
                parsed.error = "--buffer-kib needs a number from 256 to 262144";
                return parsed;
            }
            parsed.options.buffer_kib = kib;
        }
    }
    return parsed;
}

}  // namespace kestrune
