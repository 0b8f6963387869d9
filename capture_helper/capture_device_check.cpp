#include "capture_helper/capture_device_check.h"

#include <net/if.h>

#include <array>
#include <string_view>

namespace kestrune {
namespace {

// Names libpcap hands to one of its other capture modules before it looks
// for a network interface: refused even where an interface of that name was
// made, since libpcap would not open the interface.
constexpr std::array<std::string_view, 5> kOtherModulePrefixes = {"dbus", "nflog", "nfqueue", "bluetooth",
                                                                  "usbmon"};

bool kernel_lists_interface(const std::string& name) {
    // The kernel's interface names are shorter than IFNAMSIZ and hold no
    // '/', ':' or space; if_nametoindex finds only such names.
    return name.size() < IFNAMSIZ && ::if_nametoindex(name.c_str()) != 0;
}

}  // namespace

std::optional<std::string> capture_device_refusal(const std::string& name) {
    if (name == "any") return std::nullopt;
    for (std::string_view prefix : kOtherModulePrefixes)
        if (std::string_view(name).substr(0, prefix.size()) == prefix)
            return name + ": not a network interface (the capture helper opens only the system's network "
                          "interfaces and \"any\")";
    // libpcap's own words for a name it does not find, so that the message reads as before.
    if (!kernel_lists_interface(name))
        return name + ": No such device exists (the system lists no network interface of that name)";
    return std::nullopt;
}

}  // namespace kestrune
