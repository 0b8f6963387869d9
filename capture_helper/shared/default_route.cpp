/*
 * The device of the default route is found by splitting the kernel's route text into lines and
 * fields, dropping rows that are malformed, unusable or not a default route, and letting consider
 * keep the lowest metric among the rest. The IPv4 and IPv6 readers share these steps but differ in
 * columns and number bases. Both work on text alone; system_default_route_device feeds them the
 * live /proc tables. first_running_device is separate: it chooses from a device list by its flags,
 * without looking at routes.
 */
#include "capture_helper/shared/default_route.h"

#include <pcap/pcap.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace kestrune {
namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT: an unreachable route, not a way out

struct Candidate {
    std::string device;
    std::uint64_t metric = std::numeric_limits<std::uint64_t>::max();
};

// Runs of separators count as one and no empty part is returned, so column padding does not shift
// the field numbers. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, bool (*is_separator)(char)) {
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_separator(text[i])) ++i;
        if (i > start) parts.push_back(text.substr(start, i - start));
    }
    return parts;
}

bool is_line_break(char c) { return c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The whole field as a number in `base`, or absent.
std::optional<std::uint64_t> number(std::string_view field, int base) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    // An empty field fails too, because from_chars reports an error when it finds no digit.
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

bool usable_route(std::string_view device, std::uint64_t flags) {
    return (flags & kRouteUp) && !(flags & kRouteReject) && !device.empty() && device != "lo";
}

void consider(std::optional<Candidate>& best, std::string_view device, std::uint64_t metric) {
    // Strictly less, so the first listed route wins a tie: metrics 100, 100, 50 choose the first,
    // keep it, then take the third.
    if (!best || metric < best->metric) best = Candidate{std::string(device), metric};
}

}  // namespace

std::optional<std::string> default_route_device_ipv4(std::string_view route_table) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::optional<Candidate> best;
    const std::vector<std::string_view> lines = split(route_table, is_line_break);
    for (std::size_t i = 1; i < lines.size(); ++i) {  // line 0 is the heading
        const std::vector<std::string_view> f = split(lines[i], is_blank);
        // The highest field used below is f[7], the mask.
        if (f.size() < 8) continue;
        const auto destination = number(f[1], 16), flags = number(f[3], 16);
        const auto metric = number(f[6], 10), mask = number(f[7], 16);
        if (!destination || !flags || !metric || !mask) continue;
        if (*destination != 0 || *mask != 0 || !usable_route(f[0], *flags)) continue;
        consider(best, f[0], *metric);
    }
    if (!best) return std::nullopt;
    return best->device;
}

std::optional<std::string> default_route_device_ipv6(std::string_view route_table) {
    // dest dest_len src src_len next_hop metric refcnt use flags iface, hex
    std::optional<Candidate> best;
    // This table has no heading, so its first line counts as a route.
    for (std::string_view line : split(route_table, is_line_break)) {
        const std::vector<std::string_view> f = split(line, is_blank);
        if (f.size() < 10 || f[0].size() != 32) continue;
        const auto prefix_length = number(f[1], 16), metric = number(f[5], 16), flags = number(f[8], 16);
        if (!prefix_length || !metric || !flags) continue;
        // Compared as text, because the 128-bit address would overflow the 64 bits of number().
        const bool any_destination = f[0] == std::string(32, '0');
        if (!any_destination || *prefix_length != 0 || !usable_route(f[9], *flags)) continue;
        consider(best, f[9], *metric);
    }
    if (!best) return std::nullopt;
    return best->device;
}

std::optional<std::string> first_running_device(const std::vector<NamedDevice>& devices) {
    for (const NamedDevice& d : devices) {
        const bool up_and_running = (d.flags & PCAP_IF_UP) && (d.flags & PCAP_IF_RUNNING);
        const bool loopback = d.flags & PCAP_IF_LOOPBACK;
        // The connection status is a field of two bits, and "not applicable" is both set. Testing
        // for a nonzero result would also match connected and disconnected devices.
        const bool pseudo = (d.flags & PCAP_IF_CONNECTION_STATUS) ==
                                PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE ||
                            d.name == "any";
        if (up_and_running && !loopback && !pseudo) return d.name;
    }
    return std::nullopt;
}

std::string read_proc_text(const char* path) {
    std::string text;
    // The "e" asks for close-on-exec, so the descriptor does not pass to a program run by this
    // process.
    std::FILE* file = std::fopen(path, "re");
    if (!file) return text;
    char chunk[4096];
    std::size_t got = 0;
    // A route table of a busy router is long, but not this long.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < (std::size_t(64) << 20))
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

std::optional<std::string> system_default_route_device() {
    // The IPv6 table is read only when IPv4 gives no device; metrics of the two are not compared
    // with each other.
    if (auto v4 = default_route_device_ipv4(read_proc_text("/proc/net/route"))) return v4;
    return default_route_device_ipv6(read_proc_text("/proc/net/ipv6_route"));
}

}  // namespace kestrune
