#pragma once
// A capture file as the source of one run of the capture worker: its frames
// go through the same decoding, target address and intake as live frames,
// each stamped with the capture time the file records. The run ends at the
// end of the file.
//
// The run itself reports no failure (the worker would log it as a sniff
// error); what became of the file is left in a FileReadOutcome, which the
// window reads once the worker's thread has finished.
#include "capture/capture_source.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace kestrune {

struct FileReadOutcome {
    qint64 frames = 0;               // frames read from the file, whether the target address passed them or not
    std::optional<QString> failure;  // why the file could not be opened, or where it broke off
    bool stopped = false;            // the worker was stopped before the end of the file
    // How far into the file the reading has come (PcapFileReader::bytes_read),
    // kept up to date while it reads, for the window's progress bar.
    std::atomic<qint64> bytes_read{0};
};

class PcapFileSource final : public CaptureSource {
public:
    PcapFileSource(QString path, std::shared_ptr<FileReadOutcome> outcome);

    // Returns no message, whatever the file: see FileReadOutcome.
    std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop) override;
    void interrupt() override;

private:
    QString path_;
    std::shared_ptr<FileReadOutcome> outcome_;
    std::atomic<bool> interrupted_{false};
};

// Why `path` cannot be read as a capture file before libpcap is asked, or
// absent: it must name a regular file (a FIFO is a stream, read by
// PcapStreamSource, where a stop can end the read; any other kind could hold
// the worker in a read that nothing interrupts) that this process may open.
// The reason is the system's own for the stat or the open that failed ("Too
// many levels of symbolic links", "Permission denied").
std::optional<QString> capture_file_path_problem(const QString& path);

}  // namespace kestrune
