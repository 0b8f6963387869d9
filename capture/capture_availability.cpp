#include "base/app_constants.h"

#include "capture_files/pcap_library.h"

namespace kestrune {

// The start-up flags, defined beside the load check that settles them. Every
// layer kind, IPv6 among them, is compiled into the dissector: capture and
// IPv6 stand or fall with libpcap alone (live capture itself runs in the
// capture helper, which says so at START when it cannot).
const bool HAS_CAPTURE = PcapLibrary::instance().available();
const bool HAS_IPV6 = HAS_CAPTURE;

}  // namespace kestrune
