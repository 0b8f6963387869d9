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
#include <QtGlobal>

namespace kestrune {

class PcapDropTally {
public:
    // One reading of pcap_stat's ps_drop, ps_ifdrop and ps_recv.
    void update(quint32 kernel_dropped, quint32 interface_dropped, quint32 received);

    quint64 dropped() const { return kernel_total_ + interface_total_; }
    quint64 kernel_dropped() const { return kernel_total_; }
    quint64 interface_dropped() const { return interface_total_; }
    quint64 received() const { return received_total_; }
    // The frames the kernel put into the ring: on Linux its count of frames
    // received includes those it dropped for want of room there.
    quint64 captured() const {
        return received_total_ > kernel_total_ ? received_total_ - kernel_total_ : 0;
    }

private:
    static void advance(quint32 reading, quint32& last, quint64& total);

    quint32 kernel_last_ = 0;
    quint32 interface_last_ = 0;
    quint32 received_last_ = 0;
    quint64 kernel_total_ = 0;
    quint64 interface_total_ = 0;
    quint64 received_total_ = 0;
};

}  // namespace kestrune
