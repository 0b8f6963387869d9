#pragma once
// A capture file (pcap or pcapng) read with libpcap, frame by frame, each
// presented through the protocol dissector exactly as live capture presents
// it. Used by kestrune-inspect and the benchmarks.
#include "capture/capture_source.h"

#include <QString>

#include <memory>
#include <optional>

typedef struct pcap pcap_t;

namespace kestrune {

class PcapFileReader {
public:
    // Opens `path`; when that fails, is_open() is false and error() says why
    // in libpcap's words.
    explicit PcapFileReader(const QString& path);
    ~PcapFileReader();
    PcapFileReader(const PcapFileReader&) = delete;
    PcapFileReader& operator=(const PcapFileReader&) = delete;

    bool is_open() const { return handle_ != nullptr; }
    const QString& error() const { return error_; }
    int link_type() const { return link_type_; }

    // Hands every frame to `on_frame`, in file order, until the end of the
    // file. Returns the failure's message when the file breaks off mid-way
    // (the frames before the break have been handed on).
    std::optional<QString> read_all(const FrameHandler& on_frame);

private:
    pcap_t* handle_ = nullptr;
    int link_type_ = 0;
    QString error_;
};

}  // namespace kestrune
