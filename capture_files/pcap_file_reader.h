#pragma once
// A capture file (pcap or pcapng, either of them also gzip-compressed) read
// with libpcap, frame by frame: either
// each frame presented through the protocol dissector exactly as live capture
// presents it, together with the capture time the file records for it, or
// each frame's bytes as the file holds them. The one reader of capture files:
// the window's file intake, kestrune-inspect, the benchmarks, the fuzz seed
// maker and the tests. A pcapng file whose interfaces differ in link type or
// snapshot length, which libpcap refuses where it meets the second
// interface, is read on from there by the pcapng block reader, each frame
// with its own interface's link type.
#include "capture_files/frame_handler.h"
#include "capture_files/pcapng_block_reader.h"
#include "records/captured_frame.h"

#include <QString>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

typedef struct pcap pcap_t;

namespace kestrune {

struct GzipStreamState;

// One frame as the file holds it. `data` holds `captured_length` bytes and is
// valid only during the call that hands it on; `wire_length` is the frame's
// length on the wire, which may be more (a capture cut short) or, in a
// hostile file, less. `link_type` is the frame's own (DLT_, as libpcap
// reports link types): in a file of several interfaces, its interface's.
struct RawFrame {
    const unsigned char* data = nullptr;
    std::size_t captured_length = 0;
    qint64 wire_length = 0;
    CaptureTime time;
    int link_type = 0;
};

using RawFrameHandler = std::function<void(const RawFrame& frame)>;

class PcapFileReader {
public:
    // Opens `path`, a gzip-compressed one through zlib; when that fails,
    // is_open() is false and error() says why in libpcap's words.
    explicit PcapFileReader(const QString& path);
    // Reads the capture stream `stream` (a pipe from the capture helper),
    // which the reader owns from here on, also when opening fails. Blocks
    // until the stream's header has come (for pcapng, its first interface
    // description). A pcapng stream is read by the block reader throughout.
    explicit PcapFileReader(std::FILE* stream);
    ~PcapFileReader();
    PcapFileReader(const PcapFileReader&) = delete;
    PcapFileReader& operator=(const PcapFileReader&) = delete;

    bool is_open() const { return handle_ != nullptr || blocks_ != nullptr; }
    const QString& error() const { return error_; }
    // The first interface's link type; a frame's own is in its RawFrame.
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
    // Of a gzip file, the compressed bytes read, so that it compares with
    // the file's size.
    qint64 bytes_read() const;

private:
    std::optional<QString> read_with_libpcap(const RawFrameHandler& on_frame, const StopPredicate& should_stop);
    std::optional<QString> read_blocks(const RawFrameHandler& on_frame, const StopPredicate& should_stop);
    bool take_over_from_libpcap();
    std::FILE* open_content(std::shared_ptr<GzipStreamState>& state);
    void opened();

    QString path_;  // empty for a stream, which cannot be read again from its start
    pcap_t* handle_ = nullptr;
    std::shared_ptr<GzipStreamState> gzip_state_;  // for a gzip file: its fault, how far into it
    // Once libpcap has refused the file part-way: the file read again.
    std::FILE* blocks_stream_ = nullptr;
    std::unique_ptr<PcapngBlockReader> blocks_;
    // Its first step, taken to know it gets past libpcap's stop.
    PcapngBlockReader::Step first_step_ = PcapngBlockReader::Step::Frame;
    PcapngFrame first_frame_;
    bool first_step_pending_ = false;

    int link_type_ = 0;
    int snapshot_length_ = 0;
    qint64 frames_read_ = 0;
    bool pcapng_ = false;
    qint64 bytes_read_ = 0;
    QString error_;
};

}  // namespace kestrune
