#include "base/app_constants.h"

#include "capture/pcap_library.h"

namespace kestrune {

// Every layer kind, IPv6 among them, is compiled into the dissector: capture
// and IPv6 stand or fall with libpcap alone.
const bool HAS_CAPTURE = PcapLibrary::instance().available();
const bool HAS_IPV6 = HAS_CAPTURE;

}  // namespace kestrune
