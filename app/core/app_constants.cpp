#include "base/app_constants.h"

#include "capture/dissect/dissector.h"
#include "capture/pcap_library.h"

namespace kestrune {

const bool HAS_CAPTURE = PcapLibrary::instance().available() && dissector_has_basic_layers();
const bool HAS_IPV6 = HAS_CAPTURE && dissector_has_ipv6();

}  // namespace kestrune
