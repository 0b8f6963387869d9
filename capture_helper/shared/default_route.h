#pragma once
// Which interface carries the default route, read from the kernel's route
// tables, with nothing but the standard library: the window and the capture
// helper (which links no Qt) choose the same interface from the same text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The interface of the best (lowest metric) usable default route in the text
// of /proc/net/route, or absent when the table has none.
std::optional<std::string> default_route_device_ipv4(std::string_view route_table);
// The same for the text of /proc/net/ipv6_route.
std::optional<std::string> default_route_device_ipv6(std::string_view route_table);

struct NamedDevice {
    std::string name;
    unsigned flags = 0;  // PCAP_IF_* bits as pcap_findalldevs gives them
};

// The first device that is up and running and neither loopback nor a pseudo
// device (libpcap's "any", netlink and USB monitors report their connection
// status as "not applicable").
std::optional<std::string> first_running_device(const std::vector<NamedDevice>& devices);

// The whole text of a /proc file (they report size 0: read to the end);
// empty when it cannot be read.
std::string read_proc_text(const char* path);

// The default route's interface as the system has it now, IPv4 first, then
// IPv6; absent when neither table has one.
std::optional<std::string> system_default_route_device();

}  // namespace kestrune
