#pragma once
// The packets and bytes of every moment of the capture, by the classes the
// table names (TCP, UDP, ICMP, IP, IPv6, ARP, Ethernet, Unknown), binned at
// whatever interval the graph asks for.
//
// Each packet keeps its time, class and length (16 bytes), so a change of
// interval bins them again, in one pass, without going back to the store.
// Bins at one interval are kept and extended as packets come.
#include "records/packet_store.h"

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace kestrune {

enum class TrafficClass : std::uint8_t { Tcp, Udp, Icmp, Ip, Ipv6, Arp, Ethernet, Unknown };
inline constexpr int kTrafficClassCount = 8;
inline constexpr std::array<const char*, kTrafficClassCount> kTrafficClassNames = {
    "TCP", "UDP", "ICMP", "IP", "IPv6", "ARP", "Ethernet", "Unknown"};

// The class a row's protocol counts in: the protocols are the classes.
TrafficClass traffic_class(PacketProtocol protocol);

inline constexpr std::int64_t kShortestIntervalMs = 10;
inline constexpr std::int64_t kLongestIntervalMs = 10'000;

struct IoBin {
    std::array<std::uint32_t, kTrafficClassCount> packets{};
    std::array<std::uint64_t, kTrafficClassCount> bytes{};
};

class IoTimeline {
public:
    void add(std::int64_t time_ms, TrafficClass traffic_class, qint64 length);
    void clear();
    // Every packet of `other`, after this one's.
    void append(const IoTimeline& other);

    qsizetype size() const { return qsizetype(_packets.size()); }
    // The time of the first packet and the one after the last; both 0 when empty.
    std::int64_t start_ms() const { return _start; }
    std::int64_t end_ms() const { return _end; }

    // The bins from the first packet on, each `interval_ms` long (clamped to
    // 10 ms .. 10 s); bin i covers [start + i * interval, start + (i+1) * interval).
    // A packet that came earlier than the first (out of order) counts in bin 0.
    // A span that would need more than kMostBins bins is binned at the
    // interval doubled until it needs no more (bins_interval_ms()): a week
    // at 10 ms would be 60 million bins, and a file whose times jump back
    // and forth spans a day more at every jump.
    const std::vector<IoBin>& bins(std::int64_t interval_ms);
    static constexpr std::int64_t kMostBins = std::int64_t(1) << 18;
    // The interval of the bins made last.
    std::int64_t bins_interval_ms() const { return _bins_interval; }
    // The packets' times and the bins made so far.
    std::size_t memory_bytes() const {
        return _packets.memory_bytes() + _bins.capacity() * sizeof(IoBin);
    }

private:
    std::int64_t interval_for(std::int64_t interval_ms) const;
    struct Packet {
        std::int64_t time_ms;
        std::uint32_t length;
        TrafficClass traffic_class;
    };
    // In blocks: growing never copies what is held, which at a million
    // packets would be tens of megabytes at each hand-over.
    BlockArray<Packet, 16384> _packets;
    std::int64_t _start = 0, _end = 0;
    std::vector<IoBin> _bins;
    std::int64_t _bins_interval = 0;
    std::size_t _binned = 0;  // packets already in _bins
};

}  // namespace kestrune
