#pragma once
// Which names the helper opens a capture on. libpcap's pcap_create takes far
// more than network interfaces: "dbus://unixexec:path=…" starts a program,
// "nfqueue:N" takes over a netfilter queue, "nflog", "usbmon", "bluetooth"
// reach other subsystems, each with the helper's capabilities. The helper
// captures network traffic only, so it opens a name only when the kernel
// lists it as a network interface, or the "any" pseudo-interface (every
// interface at once, as tcpdump -i any), and refuses every other name before
// libpcap sees it.
#include <optional>
#include <string>

namespace kestrune {

// Why `name` is no capture device for the helper, or absent when it is one.
std::optional<std::string> capture_device_refusal(const std::string& name);

}  // namespace kestrune
