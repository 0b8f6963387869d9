#pragma once
// The interfaces libpcap can capture on, as `kestrune --list-interfaces`
// prints them: name, description, state and addresses, the one a capture
// uses when told none marked "(default)". The text is made from plain
// records, so that it can be checked on crafted lists; only
// `capture_interfaces` asks the system.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct sockaddr;

namespace kestrune {

struct CaptureInterface {
    QString name;
    QString description;  // empty when libpcap has none
    unsigned flags = 0;   // PCAP_IF_* bits
    QStringList addresses;
};

// An IPv4 or IPv6 address with its prefix length ("198.51.100.1/24"), or a
// link-layer address; empty for a family this does not show or a null one.
// The prefix is left off when the netmask is absent or not contiguous.
QString interface_address_text(const sockaddr* address, const sockaddr* netmask);

// "up, running, loopback, wireless, connected", as far as they hold.
QString interface_state_text(unsigned flags);

// One block per interface, in the order given:
//   NAME[ (default)]
//       description: TEXT     (when there is one)
//       state: STATE          (when any)
//       addresses: A, B       (when any)
QString interface_list_text(const std::vector<CaptureInterface>& interfaces,
                            const std::optional<QString>& default_name);

// pcap_findalldevs' list, or absent with `error` saying why.
std::optional<std::vector<CaptureInterface>> capture_interfaces(QString* error);

}  // namespace kestrune
