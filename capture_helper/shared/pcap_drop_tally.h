#pragma once
// The frames the system dropped during one capture, and those it captured,
// from successive readings of libpcap's statistics. On Linux libpcap keeps
// its counters per handle since it was opened (frames the kernel took for the
// socket, those among them it had no room for in the ring, and the
// interface's missed and FIFO errors since the open), but as 32-bit values
// that wrap; read often enough, their growth adds up to an exact 64-bit
// total. A counter that goes backwards is not counted: libpcap reads the
// interface's counters as 0 once the interface is gone, which would otherwise
// look like a jump of nearly 2^32.
#include <cstdint>

namespace kestrune {

class PcapDropTally {
public:
    // One reading of pcap_stat's ps_drop, ps_ifdrop and ps_recv.
    void update(std::uint32_t kernel_dropped, std::uint32_t interface_dropped, std::uint32_t received);

    std::uint64_t dropped() const { return kernel_total_ + interface_total_; }
    std::uint64_t kernel_dropped() const { return kernel_total_; }
    std::uint64_t interface_dropped() const { return interface_total_; }
    std::uint64_t received() const { return received_total_; }
    // The frames the kernel put into the ring: on Linux its count of frames
    // received includes those it dropped for want of room there.
    std::uint64_t captured() const {
        return received_total_ > kernel_total_ ? received_total_ - kernel_total_ : 0;
    }

private:
    static void advance(std::uint32_t reading, std::uint32_t& last, std::uint64_t& total);

    std::uint32_t kernel_last_ = 0;
    std::uint32_t interface_last_ = 0;
    std::uint32_t received_last_ = 0;
    std::uint64_t kernel_total_ = 0;
    std::uint64_t interface_total_ = 0;
    std::uint64_t received_total_ = 0;
};

}  // namespace kestrune
