#pragma once
// Which interface live capture uses when it is told none: the one that
// carries the default route, else the first real interface that is up.
// The choosing is pure (route tables and device lists in, a name out), so
// that it can be checked on crafted tables; only `default_capture_interface`
// touches the system.
#include <QString>

#include <optional>
#include <vector>

namespace kestrune {

// The interface of the best (lowest metric) usable default route in the text
// of /proc/net/route, or absent when the table has none.
std::optional<QString> default_route_interface_ipv4(const QString& route_table);
// The same for the text of /proc/net/ipv6_route.
std::optional<QString> default_route_interface_ipv6(const QString& route_table);

struct CaptureDevice {
    QString name;
    unsigned flags = 0;  // PCAP_IF_* bits as pcap_findalldevs gives them
};

// The first device that is up and running and neither loopback nor a pseudo
// device (libpcap's "any", netlink and USB monitors report their connection
// status as "not applicable").
std::optional<QString> first_capture_device(const std::vector<CaptureDevice>& devices);

// The default route's interface (IPv4 first, then IPv6), else the first
// suitable device of pcap_findalldevs. Absent when there is none; `error`
// then holds why, when the device list itself could not be had.
std::optional<QString> default_capture_interface(QString* error = nullptr);

}  // namespace kestrune
