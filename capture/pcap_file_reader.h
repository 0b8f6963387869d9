#pragma once
// A capture file (pcap or pcapng) read with libpcap, frame by frame, each
// presented through the protocol dissector exactly as live capture presents
// it, together with the capture time the file records for it. Used by the
// window's file intake, kestrune-inspect and the benchmarks.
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
    // file or until `should_stop` (asked after each frame) answers true.
    // Returns the failure's message when the file breaks off mid-way (the
    // frames before the break have been handed on).
    std::optional<QString> read_all(const FrameHandler& on_frame, const StopPredicate& should_stop = {});
    // Frames handed on so far.
    qint64 frames_read() const { return frames_read_; }

private:
    pcap_t* handle_ = nullptr;
    int link_type_ = 0;
    qint64 frames_read_ = 0;
    QString error_;
};

}  // namespace kestrune
