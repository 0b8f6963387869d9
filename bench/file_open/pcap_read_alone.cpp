// The floor of opening a capture file: libpcap's pcap_next_ex over every
// frame and nothing else, for compare_tshark.sh to set the window's open
// time beside.
//   pcap_read_alone FILE     prints "frames=N seconds=S"
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pcap_read_alone FILE\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = pcap_open_offline(argv[1], errbuf);
    if (!handle) {
        std::fprintf(stderr, "%s\n", errbuf);
        return 1;
    }
    long long frames = 0;
    unsigned long sum = 0;  // touches each frame's first byte, as any reader must
    pcap_pkthdr* header = nullptr;
    const unsigned char* data = nullptr;
    while (pcap_next_ex(handle, &header, &data) == 1) {
        ++frames;
        if (header->caplen > 0) sum += data[0];
    }
    pcap_close(handle);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("frames=%lld seconds=%.3f (%lu)\n", frames, seconds, sum % 10);
    return 0;
}
