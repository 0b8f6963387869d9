#pragma once
// The frames the system dropped during one capture, from successive readings
// of libpcap's statistics. On Linux libpcap keeps both drop counters per
// handle since it was opened (the kernel's count of frames it had no room for
// in the ring, and the interface's missed and FIFO errors since the open),
// but as 32-bit values that wrap; read often enough, their growth adds up to
// an exact 64-bit total. A counter that goes backwards is not counted: libpcap
// reads the interface's counters as 0 once the interface is gone, which would
// otherwise look like a jump of nearly 2^32.
#include <QtGlobal>

namespace kestrune {

class PcapDropTally {
public:
    // One reading of pcap_stat's ps_drop and ps_ifdrop.
    void update(quint32 kernel_dropped, quint32 interface_dropped);

    quint64 dropped() const { return kernel_total_ + interface_total_; }
    quint64 kernel_dropped() const { return kernel_total_; }
    quint64 interface_dropped() const { return interface_total_; }

private:
    static void advance(quint32 reading, quint32& last, quint64& total);

    quint32 kernel_last_ = 0;
    quint32 interface_last_ = 0;
    quint64 kernel_total_ = 0;
    quint64 interface_total_ = 0;
};

}  // namespace kestrune
