#include "capture/dissect/dissector.h"

namespace kestrune {
// Placeholder until the protocol decoders land.
bool dissector_has_basic_layers() { return true; }
bool dissector_has_ipv6() { return true; }
}  // namespace kestrune
