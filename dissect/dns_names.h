#pragma once
// DNS names as the dump shows them, for the dump and the display filter's
// name fields alike.
#include "dissect/byte_reader.h"

#include <cstdint>
#include <string>

namespace kestrune::dissect {

// Reads the name at `offset` of the message into `text` (escaped, labels
// joined by dots, "<root>" for the root). Returns the offset after the name
// where it sits, or 0 when the name is malformed or runs past the message.
// Compression jumps and the name's length are capped, so a pointer loop
// cannot run away.
std::uint32_t read_dns_name(const ByteReader& msg, std::uint32_t offset, std::string& text);

}  // namespace kestrune::dissect
