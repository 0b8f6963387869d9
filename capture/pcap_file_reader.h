#pragma once
// A capture file (pcap or pcapng) read with libpcap, frame by frame: either
// each frame presented through the protocol dissector exactly as live capture
// presents it, together with the capture time the file records for it, or
// each frame's bytes as the file holds them. The one reader of capture files:
// the window's file intake, kestrune-inspect, the benchmarks, the fuzz seed
// maker and the tests.
#include "capture/capture_source.h"
#include "records/captured_frame.h"

#include <QString>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>

typedef struct pcap pcap_t;

namespace kestrune {

// One frame as the file holds it. `data` holds `captured_length` bytes and is
// valid only during the call that hands it on; `wire_length` is the frame's
// length on the wire, which may be more (a capture cut short) or, in a
// hostile file, less.
struct RawFrame {
    const unsigned char* data = nullptr;
    std::size_t captured_length = 0;
    qint64 wire_length = 0;
    CaptureTime time;
};

using RawFrameHandler = std::function<void(const RawFrame& frame)>;

class PcapFileReader {
public:
    // Opens `path`; when that fails, is_open() is false and error() says why
    // in libpcap's words.
    explicit PcapFileReader(const QString& path);
    // Reads the capture stream `stream` (a pipe from the capture helper),
    // which the reader owns from here on, also when opening fails. Blocks
    // until the stream's header has come.
    explicit PcapFileReader(std::FILE* stream);
    ~PcapFileReader();
    PcapFileReader(const PcapFileReader&) = delete;
    PcapFileReader& operator=(const PcapFileReader&) = delete;

    bool is_open() const { return handle_ != nullptr; }
    const QString& error() const { return error_; }
    int link_type() const { return link_type_; }
    int snapshot_length() const { return snapshot_length_; }

    // Hands every frame to `on_frame`, in file order, until the end of the
    // file or until `should_stop` (asked after each frame) answers true.
    // Returns the failure's message when the file breaks off mid-way (the
    // frames before the break have been handed on).
    std::optional<QString> read_all(const FrameHandler& on_frame, const StopPredicate& should_stop = {});
    // The same, each frame's bytes handed on as the file holds them, for the
    // callers that dissect them their own way (a copy, another clock) or not
    // at all.
    std::optional<QString> read_raw(const RawFrameHandler& on_frame, const StopPredicate& should_stop = {});
    // Frames handed on so far.
    qint64 frames_read() const { return frames_read_; }
    // How far into the file the frames handed on so far reach: the file's
    // header and each frame's record as its format lays them out (pcapng
    // options on a frame and blocks other than frames, which are small and
    // rare, are not counted). For a progress bar beside the file's size.
    qint64 bytes_read() const { return bytes_read_; }

private:
    pcap_t* handle_ = nullptr;
    void opened();

    int link_type_ = 0;
    int snapshot_length_ = 0;
    qint64 frames_read_ = 0;
    bool pcapng_ = false;
    qint64 bytes_read_ = 0;
    QString error_;
};

}  // namespace kestrune
