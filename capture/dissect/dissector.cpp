#include "capture/dissect/dissector.h"

namespace kestrune {

// Every layer kind is compiled into the dissector, so both are always there;
// the start-up flags still ask, so that capture availability is settled in
// one place whatever provides the layers.
bool dissector_has_basic_layers() { return true; }
bool dissector_has_ipv6() { return true; }

}  // namespace kestrune
