#include "capture_files/pcap_frame_writer.h"

#include "capture_files/capture_file_lock.h"
#include "capture_files/pcap_library.h"
#include "records/shared_folder_guard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

QString system_error_text(int error_number) {
    return QString::fromLocal8Bit(std::strerror(error_number ? error_number : EIO));
}

// The gathered frames go to the file once this many bytes wait: as often as
// a stdio stream's own buffer would write them, so that little is lost to a
// kill, and a write(2) for many small frames.
constexpr qsizetype kWriteAt = 4096;

// A pcap file header: magic, version, time zone, accuracy, snapshot length, link type.
constexpr qsizetype kFileHeader = 24;

// All of `size` bytes, resuming after a signal or a short write; how many
// went, and the errno that stopped it (0 when all did).
int write_all(int fd, const char* data, qsizetype size, qsizetype& done) {
    done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, std::size_t(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno ? errno : EIO;
        }
        if (n == 0) return EIO;
        done += n;
    }
    return 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

PcapFrameWriter::PcapFrameWriter(QString path, FailureHandler on_failure)
    : path_(std::move(path)), on_failure_(std::move(on_failure)) {}

PcapFrameWriter::~PcapFrameWriter() {
    end_run();
    close_file();
}

ssize_t PcapFrameWriter::gather(void* writer, const char* data, std::size_t size) {
    auto* self = static_cast<PcapFrameWriter*>(writer);
    try {
        self->gathered_.append(data, qsizetype(size));
    } catch (...) {
        self->gather_failed_ = true;
        return -1;
    }
    return ssize_t(size);
}

void PcapFrameWriter::begin(int link_type, int snapshot_length) {
    end_run();
    failed_ = false;
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) return fail(QStringLiteral("libpcap could not be loaded: ") + pcap.load_error());
    const PcapFunctions& fn = pcap.fn();
    dead_ = fn.open_dead(link_type, snapshot_length);
    if (!dead_)
        return fail(QStringLiteral("cannot prepare a pcap file for link type ") + QString::number(link_type));
    // libpcap's dumper makes every byte of the file (its header, each
    // frame's record) into this stream, which hands them on at once.
    stream_ = ::fopencookie(this, "wb",
                            cookie_io_functions_t{nullptr, &PcapFrameWriter::gather, nullptr, nullptr});
    if (!stream_) return fail(path_ + QStringLiteral(": ") + system_error_text(errno));
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    gather_failed_ = false;
    dumper_ = fn.dump_fopen(dead_, stream_);
    if (!dumper_) {
        // libpcap closes the stream when it could not write the header to it, not otherwise.
        if (!gather_failed_) std::fclose(stream_);
        stream_ = nullptr;
        return fail(path_ + QStringLiteral(": ") + QString::fromLocal8Bit(fn.geterr(dead_)));
    }
    if (const auto why = open_file()) return fail(path_ + QStringLiteral(": ") + *why);
    // Standard output goes on from the earlier run's frames, under its header.
    if (started_ && path_ == QLatin1String("-")) gathered_.clear();
    started_ = true;
    if (regular_) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return fail(path_ + QStringLiteral(": ") + system_error_text(errno));
        if (st.st_size > 0) {
            // Appended to: the file's own header stays, and must be this run's.
            if (const auto why = appendable(gathered_.left(kFileHeader)))
                return fail(path_ + QStringLiteral(": ") + *why);
            gathered_.clear();
        }
    }
    if (!gathered_.isEmpty()) frame_ends_.push_back(gathered_.size());
    // The header goes to the file now, so that a file that cannot be
    // written is told at START rather than some frames later.
    flush();
}

std::optional<QString> PcapFrameWriter::open_file() {
    if (path_ == QLatin1String("-")) {
        // Standard output, as libpcap names "-": one stream for all runs.
        close_file();
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) return system_error_text(errno);
        return std::nullopt;
    }
    // Never emptied by the open: only once it is locked, and only at the first run.
    QString failure;
    const int fd = open_guarded(path_, O_WRONLY | O_CREAT | O_NOCTTY, 0666, failure);
    if (fd < 0) return failure;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error_number = errno;
        ::close(fd);
        return system_error_text(error_number);
    }
    const bool regular = S_ISREG(opened.st_mode);
    struct stat held {};
    if (regular && fd_ >= 0 && ::fstat(fd_, &held) == 0 && same_file(opened, held)) {
        // The file an earlier run wrote, still there: it stays locked through `fd_`.
        ::close(fd);
    } else {
        // A FIFO or a device takes no lock: nothing of it stays to be mixed.
        if (regular) {
            if (const auto held_by = lock_capture_file(fd)) {
                ::close(fd);
                return held_by;
            }
        }
        close_file();
        fd_ = fd;
        regular_ = regular;
        if (regular && !started_ && ::ftruncate(fd_, 0) != 0) return system_error_text(errno);
    }
    if (regular_ && ::lseek(fd_, 0, SEEK_END) < 0) return system_error_text(errno);
    return std::nullopt;
}

std::optional<QString> PcapFrameWriter::appendable(const QByteArray& header) {
    // Read through a descriptor of its own: the file is held for writing only,
    // so that a FIFO's reader is never this program.
    QString failure;
    const int fd = open_guarded(path_, O_RDONLY | O_NOCTTY, 0, failure);
    if (fd < 0) return failure;
    struct stat read_one {};
    struct stat written_one {};
    QByteArray existing(kFileHeader, '\0');
    ssize_t got = -1;
    if (::fstat(fd, &read_one) == 0 && ::fstat(fd_, &written_one) == 0 && same_file(read_one, written_one))
        got = ::pread(fd, existing.data(), std::size_t(kFileHeader), 0);
    const int error_number = errno;
    ::close(fd);
    if (got < 0) return system_error_text(error_number);
    if (got < kFileHeader) return QStringLiteral("truncated pcap file header, cannot append to file");
    // libpcap's own checks when it appends: the magic (byte order and time
    // stamp precision) and version, the link type, the snapshot length.
    const auto field = [](const QByteArray& bytes, int at, int size) { return bytes.mid(at, size); };
    if (field(existing, 0, 8) != field(header, 0, 8))
        return QStringLiteral("not a pcap file to which we can append");
    if (field(existing, 20, 4) != field(header, 20, 4))
        return QStringLiteral("different linktype, cannot append to file");
    if (field(existing, 16, 4) != field(header, 16, 4))
        return QStringLiteral("different snaplen, cannot append to file");
    return std::nullopt;
}

void PcapFrameWriter::frame(const pcap_pkthdr& header, const unsigned char* data) {
    if (!dumper_) return;
    PcapLibrary::instance().fn().dump(reinterpret_cast<u_char*>(dumper_), &header, data);
    if (gather_failed_) return fail(path_ + QStringLiteral(": ") + system_error_text(ENOMEM));
    frame_ends_.push_back(gathered_.size());
    if (gathered_.size() >= kWriteAt) flush();
}

void PcapFrameWriter::flush() {
    if (gathered_.isEmpty() || fd_ < 0) return;
    qsizetype done = 0;
    const int error_number = write_all(fd_, gathered_.constData(), gathered_.size(), done);
    if (error_number == 0) {
        gathered_.clear();
        frame_ends_.clear();
        return;
    }
    // The file holds every frame that ends within what was written, and the
    // start of the next at most: that start goes again.
    qsizetype whole = 0;
    for (const qsizetype end : frame_ends_)
        if (end <= done) whole = end;
    QString told = path_ + QStringLiteral(": ") + system_error_text(error_number);
    if (regular_ && done > whole) {
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(fd_, at - off_t(done - whole)) != 0)
            told += QStringLiteral("; the file could not be cut back to its last whole frame: ") +
                    system_error_text(errno);
    }
    fail(told);
}

void PcapFrameWriter::end() {
    if (dumper_) flush();
    // A run's frames are on the disk once it has ended, not only in the page
    // cache: a power cut after STOP keeps them (a file system that cannot
    // sync, EINVAL, has nothing more to tell).
    if (dumper_ && regular_ && ::fdatasync(fd_) != 0 && errno != EINVAL)
        return fail(path_ + QStringLiteral(": ") + system_error_text(errno));
    end_run();
}

void PcapFrameWriter::fail(const QString& reason) {
    // Once per run: the run goes on without the file.
    end_run();
    if (failed_) return;
    failed_ = true;
    if (on_failure_) on_failure_(QStringLiteral("capture file error: ") + reason);
}

void PcapFrameWriter::end_run() {
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    // Closing the dumper closes its stream, which writes nothing of its own.
    if (dumper_)
        fn.dump_close(dumper_);
    else if (stream_)
        std::fclose(stream_);
    dumper_ = nullptr;
    stream_ = nullptr;
    if (dead_) fn.close(dead_);
    dead_ = nullptr;
    gathered_.clear();
    frame_ends_.clear();
    // A FIFO or a device is opened afresh by each run, for its reader of the time.
    if (!regular_) close_file();
}

void PcapFrameWriter::close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    regular_ = false;
}

}  // namespace kestrune
