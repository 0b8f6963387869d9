#include "capture_files/pcap_frame_writer.h"

#include "capture_files/pcap_library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune {
namespace {

QString system_error_text(int error_number) {
    return QString::fromLocal8Bit(std::strerror(error_number ? error_number : EIO));
}

// The run flushes the stream once this many bytes have gone to it since
// its last flush: a write every 64 KiB besides the stream's own, and at most
// a few thousand frame ends to keep until then.
constexpr qint64 kFlushEvery = 64 * 1024;

// What a frame takes in the file: libpcap's 16-byte record header, then the
// captured bytes.
constexpr qint64 kRecordHeader = 16;

}  // namespace

PcapFrameWriter::PcapFrameWriter(QString path, FailureHandler on_failure)
    : path_(std::move(path)), on_failure_(std::move(on_failure)) {}

PcapFrameWriter::~PcapFrameWriter() { close(); }

void PcapFrameWriter::begin(int link_type, int snapshot_length) {
    close();
    failed_ = false;
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) return fail(QStringLiteral("libpcap could not be loaded: ") + pcap.load_error());
    const PcapFunctions& fn = pcap.fn();
    dead_ = fn.open_dead(link_type, snapshot_length);
    if (!dead_) return fail(QStringLiteral("cannot prepare a pcap file for link type ") + QString::number(link_type));
    const QByteArray name = path_.toLocal8Bit();
    dumper_ = started_ ? fn.dump_open_append(dead_, name.constData()) : fn.dump_open(dead_, name.constData());
    if (!dumper_) return fail(QString::fromLocal8Bit(fn.geterr(dead_)));
    started_ = true;
    // What is on disk already ends whole: nothing of a new file, an earlier
    // run's frames of an appended one. The header a new (or empty) file gets
    // is still in the stream's buffer.
    FILE* file = fn.dump_file(dumper_);
    struct stat st {};
    flushed_end_ = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
    pending_ends_.clear();
    pending_ends_.reserve(std::size_t(kFlushEvery / kRecordHeader) + 1);
    if (const qint64 end = qint64(ftello(file)); end > flushed_end_) pending_ends_.push_back(end);
    // The header goes to disk now, so that a file that cannot be written is
    // told at START rather than some frames later.
    if (fn.dump_flush(dumper_) != 0) return fail(path_ + QStringLiteral(": ") + system_error_text(errno));
    if (!pending_ends_.empty()) flushed_end_ = pending_ends_.back();
    pending_ends_.clear();
}

void PcapFrameWriter::frame(const pcap_pkthdr& header, const unsigned char* data) {
    if (!dumper_) return;
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    fn.dump(reinterpret_cast<u_char*>(dumper_), &header, data);
    // pcap_dump() reports nothing; the stream's error flag tells a failed write.
    const bool failed = std::ferror(fn.dump_file(dumper_));
    const int error_number = errno;
    // Where this frame ends in the file, whether or not the failed write
    // took all of it there.
    const qint64 end = (pending_ends_.empty() ? flushed_end_ : pending_ends_.back()) + kRecordHeader +
                       qint64(header.caplen);
    pending_ends_.push_back(end);
    if (failed) return fail(path_ + QStringLiteral(": ") + system_error_text(error_number));
    if (end - flushed_end_ < kFlushEvery) return;
    if (fn.dump_flush(dumper_) != 0) return fail(path_ + QStringLiteral(": ") + system_error_text(errno));
    flushed_end_ = end;
    pending_ends_.clear();
}

void PcapFrameWriter::end() {
    if (dumper_ && PcapLibrary::instance().fn().dump_flush(dumper_) != 0) fail(path_ + QStringLiteral(": ") + system_error_text(errno));
    close();
}

void PcapFrameWriter::fail(const QString& reason) {
    // Once per run: the run goes on without the file.
    QString told = QStringLiteral("capture file error: ") + reason;
    if (const auto uncut = close_at_last_whole_frame())
        told += QStringLiteral("; the file could not be cut back to its last whole frame: ") + *uncut;
    close();
    if (failed_) return;
    failed_ = true;
    if (on_failure_) on_failure_(told);
}

std::optional<QString> PcapFrameWriter::close_at_last_whole_frame() {
    if (!dumper_) return std::nullopt;  // nothing was written this run
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    FILE* file = fn.dump_file(dumper_);
    // What the failed write left in the stream's buffer goes nowhere: closing
    // would otherwise write it after the bytes that never reached the file.
    __fpurge(file);
    const int fd = dup(fileno(file));
    const int dup_error = fd < 0 ? errno : 0;
    fn.dump_close(dumper_);
    dumper_ = nullptr;
    if (fd < 0) return system_error_text(dup_error);
    std::optional<QString> why;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        why = system_error_text(errno);
    } else if (S_ISREG(st.st_mode)) {  // a device (/dev/full) keeps no bytes to cut
        // The stream writes its bytes in order, and the failed write part
        // of them at most: the file holds every frame that ends within its
        // size, and the start of the next at most.
        const qint64 size = qint64(st.st_size);
        qint64 whole = flushed_end_;
        for (const qint64 end : pending_ends_)
            if (end <= size) whole = end;
        if (size > whole && ftruncate(fd, off_t(whole)) != 0) why = system_error_text(errno);
    }
    ::close(fd);
    pending_ends_.clear();
    return why;
}

void PcapFrameWriter::close() {
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    if (dumper_) fn.dump_close(dumper_);
    pending_ends_.clear();
    dumper_ = nullptr;
    if (dead_) fn.close(dead_);
    dead_ = nullptr;
}

}  // namespace kestrune
