#pragma once
// The protocol dissector: a bounds-checked view over one captured frame.
#include "records/captured_frame.h"

#include <cstddef>

namespace kestrune {

// Whether the dissector's basic layer kinds (Ethernet, ARP, IPv4, TCP, UDP,
// ICMP) and its IPv6 kind are available.
bool dissector_has_basic_layers();
bool dissector_has_ipv6();


}  // namespace kestrune
