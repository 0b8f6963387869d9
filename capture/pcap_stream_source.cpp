/*
 * Runs a capture over a pipe or standard input that another thread can stop while a read is
 * blocked. run() opens the stream, publishes it under the mutex for request_stop(), and reads
 * frames until the data ends or the stream is stopped. The outcome is filled in before run()
 * returns.
 */
#include "capture/pcap_stream_source.h"

#include "capture_files/pcap_file_reader.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace kestrune {

bool is_capture_stream_path(const QString& path) {
    if (path == QLatin1String("-")) return true;
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

PcapStreamSource::PcapStreamSource(QString path, std::shared_ptr<FileReadOutcome> outcome)
    : path_(std::move(path)), outcome_(std::move(outcome)) {}

// Stopping under the lock keeps run() from destroying the stream meanwhile. The flag is not
// cleared again, so a later run() of this object stops at once.
void PcapStreamSource::request_stop() {
    std::lock_guard lock(stream_mutex_);
    stop_requested_ = true;
    if (stream_) stream_->stop();
}

std::optional<QString> PcapStreamSource::run(const FrameHandler& on_frame, const StopPredicate& should_stop) {
    const int fd = open_stream_path(QFile::encodeName(path_).constData());
    if (fd < 0) {
        outcome_->failure = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    StoppableStream stream(fd);
    std::FILE* file = stream.take_file();
    if (!file) {
        outcome_->failure = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    {
        // Publishing the stream and checking the flag under one lock leaves no gap: an earlier
        // stop is seen here, a later one finds `stream_`.
        std::lock_guard lock(stream_mutex_);
        stream_ = &stream;
        if (stop_requested_) stream.stop();
    }
    const auto done = [&]() -> std::optional<QString> {
        // `stream` is a local of run(), so the pointer to it has to be gone before run() returns.
        std::lock_guard lock(stream_mutex_);
        stream_ = nullptr;
        return std::nullopt;
    };
    // Blocks until the stream's header has come, or the stop.
    PcapFileReader reader(file);
    if (!reader.is_open()) {
        outcome_->stopped = stream.stopped();
        if (!outcome_->stopped) outcome_->failure = reader.error();
        return done();
    }
    const auto stop = [&] {
        if (should_stop()) stream.stop();
        return stream.stopped();
    };
    const std::optional<QString> failure = reader.read_all(on_frame, stop);
    outcome_->frames = reader.frames_read();
    outcome_->stopped = stream.stopped();
    // A stop in the middle of a frame cuts it short: that is the stop, not a break.
    if (!outcome_->stopped) outcome_->failure = failure;
    return done();
}

}  // namespace kestrune
