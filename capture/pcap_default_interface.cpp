/*
 * Adapts the std::string route and device helpers to QString and chains them into one choice of
 * interface. libpcap's device list is fetched only when the routes name no device. An absent name
 * stays absent through each conversion.
 */
#include "capture/pcap_default_interface.h"

#include "capture/pcap_interfaces.h"
#include "capture_helper/shared/default_route.h"

namespace kestrune {
namespace {

std::optional<QString> as_qstring(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    return QString::fromStdString(*name);
}

}  // namespace

std::optional<QString> default_route_interface_ipv4(const QString& route_table) {
    return as_qstring(default_route_device_ipv4(route_table.toStdString()));
}

std::optional<QString> default_route_interface_ipv6(const QString& route_table) {
    return as_qstring(default_route_device_ipv6(route_table.toStdString()));
}

std::optional<QString> first_capture_device(const std::vector<CaptureDevice>& devices) {
    std::vector<NamedDevice> named;
    // Order is kept, since the choice falls on the first device that qualifies.
    for (const CaptureDevice& d : devices) named.push_back({d.name.toStdString(), d.flags});
    return as_qstring(first_running_device(named));
}

std::optional<QString> default_capture_interface(QString* error) {
    if (auto routed = system_default_route_device()) return QString::fromStdString(*routed);
    const std::optional<std::vector<CaptureInterface>> interfaces = capture_interfaces(error);
    if (!interfaces) return std::nullopt;
    std::vector<CaptureDevice> devices;
    for (const CaptureInterface& i : *interfaces) devices.push_back({i.name, i.flags});
    // Nothing here writes a reason to `error` when no listed device suits, so callers must cope
    // with an absent name and an empty text.
    return first_capture_device(devices);
}

}  // namespace kestrune
