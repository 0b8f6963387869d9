#pragma once
// The capture file of --write: every frame of every live capture run written
// as it was read, its bytes made by libpcap's dumper, into one pcap file. The
// first run of the program starts the file afresh; each later run appends to
// it. The file is flushed and synced at the end of every run, so between
// runs it is complete on disk.
//
// The file always ends with a whole frame: the dumper's bytes are gathered
// here and go to the file only at a frame's end, each batch of frames in one
// write(2), so a program killed at any moment (SIGKILL, a crash) leaves a
// file that reads to its last whole frame. A regular file is opened once and
// held, locked, for the program's life: a second program writing it is
// refused with who holds it, before anything of the file changes. The name
// is reached through the shared folder rules (records/shared_folder_guard.h):
// a link another user planted in /tmp is not followed.
//
// A failure (the file cannot be opened, the disk is full, a FIFO's reader
// has gone) is reported once per run through the failure handler, as
// "capture file error: " and the reason; the run's capture goes on without
// the file. A write that failed may have left part of a frame at the file's
// end; the file is then cut back to the end of its last whole frame, so that
// it stays readable and a later run appends after that frame. When it cannot
// be cut, the message says so.
#include "capture_files/frame_tap.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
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
    // The file for this run, locked when it is a regular file; why not.
    std::optional<QString> open_file();
    // What an existing file's header says against this run's; why it cannot be appended to.
    std::optional<QString> appendable(const QByteArray& header);
    // Writes what is gathered; on a failure reports it and cuts the file
    // back to its last whole frame.
    void flush();
    void fail(const QString& reason);
    void end_run();
    void close_file();

    static ssize_t gather(void* writer, const char* data, std::size_t size);

    QString path_;
    FailureHandler on_failure_;
    pcap_t* dead_ = nullptr;           // gives the dumper its link type and snapshot length
    std::FILE* stream_ = nullptr;      // the dumper's stream: its bytes come to `gathered_`
    pcap_dumper_t* dumper_ = nullptr;  // open during a run that writes
    int fd_ = -1;                      // the file; a regular one stays open (and locked) between runs
    bool regular_ = false;
    bool started_ = false;  // an earlier run has begun the file: later ones append
    bool failed_ = false;   // this run has reported its failure
    // Bytes made by the dumper and not yet written, whole frames only once
    // a frame is done, and where each frame among them ends.
    QByteArray gathered_;
    std::vector<qsizetype> frame_ends_;
    bool gather_failed_ = false;
};

}  // namespace kestrune
