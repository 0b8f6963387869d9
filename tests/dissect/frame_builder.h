#pragma once
// Small builders of wire headers for the dissector tests: each takes its
// payload and returns header + payload, with lengths and checksums filled in
// so that a frame is valid unless a test spoils it on purpose.
#include <QByteArray>

#include <cstdint>
#include <initializer_list>

namespace kestrune::test {

QByteArray bytes(std::initializer_list<int> values);
QByteArray be16(int value);
QByteArray be32(std::uint32_t value);
// "198.51.100.1" -> 4 bytes; "2001:db8::1" -> 16 bytes; "02:00:00:00:00:01" -> 6 bytes.
QByteArray ip4(const char* text);
QByteArray ip6(const char* text);
QByteArray mac(const char* text);

std::uint16_t internet_checksum(const QByteArray& data);

inline const char* kMacA = "02:00:00:00:00:0a";
inline const char* kMacB = "02:00:00:00:00:0b";

QByteArray ethernet(int ethertype, const QByteArray& payload, const char* dst = kMacB,
                    const char* src = kMacA);
QByteArray vlan(int vid, int ethertype, const QByteArray& payload);
// IPv4 with a correct header checksum; `options` must be a multiple of 4 bytes.
QByteArray ipv4(int protocol, const char* src, const char* dst, const QByteArray& payload,
                int flags_fragment = 0, const QByteArray& options = {});
QByteArray ipv6(int next_header, const char* src, const char* dst, const QByteArray& payload);
// TCP and UDP with checksums over the pseudo-header of the given addresses.
QByteArray tcp(int sport, int dport, int flags, const QByteArray& payload, const QByteArray& src_ip,
               const QByteArray& dst_ip, const QByteArray& options = {});
QByteArray udp(int sport, int dport, const QByteArray& payload, const QByteArray& src_ip,
               const QByteArray& dst_ip);
// ICMP (or ICMPv6 when `v6_src` and `v6_dst` are given) with its checksum.
QByteArray icmp(int type, int code, std::uint32_t rest, const QByteArray& payload);
QByteArray icmpv6(int type, int code, std::uint32_t rest, const QByteArray& payload,
                  const QByteArray& src_ip, const QByteArray& dst_ip);
QByteArray arp_request(const char* sender_ip, const char* target_ip);
// A Geneve header: `options` (a multiple of 4 bytes) set its options length.
QByteArray geneve(int protocol_type, std::uint32_t vni, const QByteArray& options,
                  const QByteArray& payload, int flags = 0, int version = 0);
// One Geneve option: class, type, and data (a multiple of 4 bytes).
QByteArray geneve_option(int option_class, int type, const QByteArray& data);

}  // namespace kestrune::test
