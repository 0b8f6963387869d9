#include "capture/pcap_file_source.h"

#include "capture/pcap_file_reader.h"

#include <QFileInfo>

namespace kestrune {

std::optional<QString> capture_file_path_problem(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return QStringLiteral("No such file or directory");
    if (info.isDir()) return QStringLiteral("Is a directory");
    if (!info.isFile()) return QStringLiteral("not a regular file");
    if (!info.isReadable()) return QStringLiteral("Permission denied");
    return std::nullopt;
}

PcapFileSource::PcapFileSource(QString path, std::shared_ptr<FileReadOutcome> outcome)
    : path_(std::move(path)), outcome_(std::move(outcome)) {}

void PcapFileSource::interrupt() { interrupted_ = true; }

std::optional<QString> PcapFileSource::run(const FrameHandler& on_frame, const StopPredicate& should_stop) {
    if (auto problem = capture_file_path_problem(path_)) {
        outcome_->failure = *problem;
        return std::nullopt;
    }
    PcapFileReader reader(path_);
    if (!reader.is_open()) {
        outcome_->failure = reader.error();
        return std::nullopt;
    }
    const auto stop = [&] {
        outcome_->bytes_read.store(reader.bytes_read(), std::memory_order_relaxed);
        outcome_->stopped = interrupted_ || should_stop();
        return outcome_->stopped;
    };
    outcome_->failure = reader.read_all(on_frame, stop);
    outcome_->frames = reader.frames_read();
    return std::nullopt;
}

}  // namespace kestrune
