#include "capture/pcap_drop_tally.h"

namespace kestrune {

void PcapDropTally::update(quint32 kernel_dropped, quint32 interface_dropped, quint32 received) {
    advance(kernel_dropped, kernel_last_, kernel_total_);
    advance(interface_dropped, interface_last_, interface_total_);
    advance(received, received_last_, received_total_);
}

void PcapDropTally::advance(quint32 reading, quint32& last, quint64& total) {
    // Unsigned subtraction: the growth since the last reading, across a wrap.
    const quint32 growth = reading - last;
    last = reading;
    // Between two readings (at most about a second apart while frames come)
    // no counter grows by 2^31; such a "growth" is a counter that went back.
    if (growth < (quint32(1) << 31)) total += growth;
}

}  // namespace kestrune
