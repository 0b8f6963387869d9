#pragma once
// The capture file of --write: every frame of every live capture run written
// as it was read, through libpcap's dumper, into one pcap file. The first run
// of the program starts the file afresh; each later run appends to it. The
// file is flushed and closed at the end of every run, so between runs it is
// complete on disk.
//
// A failure (the file cannot be opened, the disk is full) is reported once
// per run through the failure handler, as "capture file error: " and the
// reason; the run's capture goes on without the file.
#include "capture/frame_tap.h"

#include <QString>

#include <functional>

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

    QString path_;
    FailureHandler on_failure_;
    pcap_t* dead_ = nullptr;           // gives the dumper its link type and snapshot length
    pcap_dumper_t* dumper_ = nullptr;  // open during a run that writes
    bool started_ = false;             // an earlier run has begun the file: later ones append
    bool failed_ = false;              // this run has reported its failure
};

}  // namespace kestrune
