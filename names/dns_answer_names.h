#pragma once
// The address-to-name pairs a DNS response in a frame tells: every A and
// AAAA record of class IN in its answer, authority and additional sections
// (tshark takes the glue of the additional section as well). An address
// reached through a CNAME chain of the same message is named by the name
// at the chain's head, the name that was asked for, rather than by the
// alias's target at its end (a CDN's host), which is what a reader of a
// conversation wants to see. Nothing is looked up: the frame is all there is.
#include "dissect/byte_reader.h"
#include "dissect/layer_list.h"
#include "records/packet_fields.h"

#include <string>
#include <vector>

namespace kestrune::names {

struct AddressName {
    NetAddress address;
    // As the dump shows a DNS name: printable ASCII only, every other byte
    // (a control character, a terminal escape) as "\xNN", the backslash as
    // "\\", so the text is safe to show and cannot forge an escape.
    std::string name;
};

// Appends the pairs of every DNS response layer of the frame to `out`.
// Bounded: at most kMaxRecords records of a message are read, and a chain
// is followed at most kMaxChain links; a longer one, or one that loops,
// leaves the record's own name.
void dns_answer_names(const dissect::LayerList& layers, const dissect::ByteReader& frame,
                      std::vector<AddressName>& out);

inline constexpr int kMaxRecords = 256;
inline constexpr int kMaxChain = 16;

}  // namespace kestrune::names
