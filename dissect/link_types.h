#pragma once
// The capture link types the dissector decodes, by their DLT_ numbers as
// libpcap reports them (pcap_datalink), and the first protocol of each.
#include "dissect/byte_reader.h"
#include "dissect/layer_list.h"

namespace kestrune::dissect {

inline constexpr int kLinkNull = 0;           // BSD loopback, host byte order
inline constexpr int kLinkEthernet = 1;       // DLT_EN10MB
inline constexpr int kLinkRaw = 12;           // DLT_RAW on most systems
inline constexpr int kLinkRawOpenBsd = 14;    // DLT_RAW on OpenBSD
inline constexpr int kLinkRawFile = 101;      // LINKTYPE_RAW, as files store it
inline constexpr int kLinkLoop = 108;         // OpenBSD loopback, network byte order
inline constexpr int kLinkLinuxSll = 113;     // Linux cooked capture
inline constexpr int kLinkIpv4 = 228;
inline constexpr int kLinkIpv6 = 229;
inline constexpr int kLinkLinuxSll2 = 276;

// The display name of a link type, or null for one the dissector does not know.
const char* link_type_name(int link_type);
// The protocol a frame of `link_type` starts with (None for a link type the
// dissector does not know).
Proto first_proto(int link_type, const ByteReader& frame);

}  // namespace kestrune::dissect
