#pragma once
// Something that sees every frame a live capture run reads, exactly as
// libpcap hands it over (header and bytes), before the frame is decoded and
// whatever the target address: the capture file writer of --write. All three
// calls come on the capture thread, one run at a time.
#include <pcap/pcap.h>

namespace kestrune {

class FrameTap {
public:
    virtual ~FrameTap() = default;
    // The run's capture is active: its frames are of this link type and cut
    // to this length.
    virtual void begin(int link_type, int snapshot_length) = 0;
    virtual void frame(const pcap_pkthdr& header, const unsigned char* data) = 0;
    // The run is over: nothing more comes until the next begin().
    virtual void end() = 0;
};

}  // namespace kestrune
