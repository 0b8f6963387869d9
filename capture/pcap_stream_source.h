#pragma once
// A capture stream (standard input, a FIFO) as the source of a run of the
// capture worker: read as it comes, frame by frame, each stamped with the
// capture time the stream records, like a capture file; but, unlike a file,
// the run lasts as long as the writer writes, so it runs as a live capture
// does and STOP ends the read at once, whether a frame is under way or not.
//
// As for a file, the run itself reports no failure; what became of the
// stream is left in a FileReadOutcome.
#include "capture/capture_source.h"
#include "capture/pcap_file_source.h"
#include "capture/stoppable_stream.h"

#include <QString>

#include <memory>
#include <mutex>

namespace kestrune {

class PcapStreamSource final : public CaptureSource {
public:
    PcapStreamSource(QString path, std::shared_ptr<FileReadOutcome> outcome);

    std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop) override;
    void interrupt() override { request_stop(); }
    void request_stop() override;

private:
    QString path_;
    std::shared_ptr<FileReadOutcome> outcome_;
    std::mutex stream_mutex_;
    StoppableStream* stream_ = nullptr;  // while run() reads it
    bool stop_requested_ = false;        // a stop that came before the stream was open
};

// Whether `path` names a stream rather than a file: "-" (standard input) or a FIFO.
bool is_capture_stream_path(const QString& path);

}  // namespace kestrune
