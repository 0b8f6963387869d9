#include "capture_helper/shared/pcap_drop_tally.h"

namespace kestrune {

void PcapDropTally::update(std::uint32_t kernel_dropped, std::uint32_t interface_dropped, std::uint32_t received) {
    advance(kernel_dropped, kernel_last_, kernel_total_);
    advance(interface_dropped, interface_last_, interface_total_);
    advance(received, received_last_, received_total_);
}

void PcapDropTally::advance(std::uint32_t reading, std::uint32_t& last, std::uint64_t& total) {
    // Unsigned subtraction: the growth since the last reading, across a wrap.
    const std::uint32_t growth = reading - last;
    last = reading;
    // Between two readings (at most about a second apart while frames come)
    // no counter grows by 2^31; such a "growth" is a counter that went back.
    if (growth < (std::uint32_t(1) << 31)) total += growth;
}

}  // namespace kestrune
