#pragma once
// The capture file of --write: every frame of every live capture run written
// as it was read, through libpcap's dumper, into one pcap file. The first run
// of the program starts the file afresh; each later run appends to it. The
// file is flushed and closed at the end of every run, so between runs it is
// complete on disk.
//
// A failure (the file cannot be opened, the disk is full) is reported once
// per run through the failure handler, as "capture file error: " and the
// reason; the run's capture goes on without the file. A write that failed
// may have left part of a frame at the file's end; the file is then cut back
// to the end of its last whole frame, so that it stays readable and a later
// run appends after that frame. When it cannot be cut, the message says so.
#include "capture_files/frame_tap.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kestrune {

class PcapFrameWriter final : public FrameTap {
public:
    using FailureHandler = std::function<void(const QString& message)>;

    // `on_failure` is called on the capture thread.
    PcapFrameWriter(QString path, FailureHandler on_failure);
    ~PcapFrameWriter() override;
    PcapFrameWriter(const PcapFrameWriter&) = delete;
    PcapFrameWriter& operator=(const PcapFrameWriter&) = delete;

    void begin(int link_type, int snapshot_length) override;
    void frame(const pcap_pkthdr& header, const unsigned char* data) override;
    void end() override;

    const QString& path() const { return path_; }

private:
    void fail(const QString& reason);
    void close();
    // After a failed write, with the dumper still open: lets go of it, and
    // cuts the file back to its last whole frame. Returns why it could not.
    std::optional<QString> close_at_last_whole_frame();

    QString path_;
    FailureHandler on_failure_;
    pcap_t* dead_ = nullptr;           // gives the dumper its link type and snapshot length
    pcap_dumper_t* dumper_ = nullptr;  // open during a run that writes
    bool started_ = false;             // an earlier run has begun the file: later ones append
    bool failed_ = false;              // this run has reported its failure
    // Where the file's bytes are known to be on disk and to end a whole
    // frame (or the file header): as the run began, or at its last flush.
    qint64 flushed_end_ = 0;
    // Where each frame (or the header) handed to the dumper since then ends,
    // in order: the stream writes them out as its buffer fills, so any of
    // them may be on disk already. The run flushes often enough to keep
    // this short.
    std::vector<qint64> pending_ends_;
};

}  // namespace kestrune
