#pragma once
// Where an ARP message's protocol addresses lie, for the dump and the
// frame's field read alike.
#include "dissect/byte_reader.h"

#include <cstdint>

namespace kestrune::dissect {

struct ArpLayout {
    // ATM ARP (RFC 2225, hardware type 19) lays its header and addresses out
    // otherwise; only its length is known then, and the address fields are 0.
    bool atm = false;
    std::uint8_t hardware_length = 0;
    std::uint8_t protocol_length = 0;
    std::uint32_t sender_protocol = 0;  // frame offsets
    std::uint32_t target_protocol = 0;
    std::uint32_t total = 0;  // the whole message, fixed header and four addresses
};

// Needs the fixed header at `offset` (8 bytes, 12 for ATM ARP) to have been captured.
ArpLayout arp_layout(const ByteReader& frame, std::uint32_t offset);

}  // namespace kestrune::dissect
