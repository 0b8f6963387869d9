#include "capture/pcap_file_source.h"

#include "capture_files/pcap_file_reader.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

QString system_reason(int error_number) { return QString::fromLocal8Bit(std::strerror(error_number)); }

}  // namespace

std::optional<QString> capture_file_path_problem(const QString& path) {
    // The reasons are the system's own, as libpcap and tcpdump give them: a
    // link loop, a folder that may not be entered and a missing file each
    // fail the stat with a reason of their own.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) return system_reason(errno);
    if (S_ISDIR(info.st_mode)) return system_reason(EISDIR);
    if (!S_ISREG(info.st_mode)) return QStringLiteral("not a regular file");
    // Opened only once it is known to be a regular file: opening a device
    // can act on it. The open asks the permissions as libpcap's will, for
    // this process's own user.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return system_reason(errno);
    ::close(descriptor);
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
