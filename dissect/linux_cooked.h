#pragma once
// What Linux cooked capture's two header layouts (SLL and SLL2) share: the
// meanings of their packet type, hardware type and protocol fields.
#include "dissect/protocols.h"

#include <cstdint>

namespace kestrune::dissect {

const char* packet_type_name(std::uint16_t type);
const char* hardware_type_name(std::uint16_t type);
// The protocol after the header: its protocol field is an EtherType, or for
// a few small values a note that an 802.2 LLC header follows.
Proto proto_of_cooked(std::uint16_t hardware_type, std::uint16_t protocol);
const char* cooked_protocol_name(std::uint16_t protocol);
// The "Source address" line: `length` bytes (at most 8) at `at`.
void dump_link_address(DumpContext& c, std::uint32_t length, std::uint32_t at);

}  // namespace kestrune::dissect
