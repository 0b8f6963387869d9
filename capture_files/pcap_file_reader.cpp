#include "capture_files/pcap_file_reader.h"

#include "capture_files/gzip_capture_stream.h"
#include "capture_files/pcap_library.h"
#include "capture_files/pcapng_block_reader.h"
#include "dissect/dissected_frame.h"
#include "records/stamped_frame.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace kestrune {
namespace {

// A pcapng file's first block, whichever its byte order.
constexpr unsigned char kPcapngMagic[4] = {0x0A, 0x0D, 0x0D, 0x0A};

}  // namespace

PcapFileReader::PcapFileReader(const QString& path) {
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) {
        error_ = QStringLiteral("libpcap could not be loaded: ") + pcap.load_error();
        return;
    }
    // libpcap reads standard input for "-"; here it is a file of that name.
    path_ = path == QLatin1String("-") ? QStringLiteral("./-") : path;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    if (is_gzip_file(path_)) {
        std::FILE* content = open_content(gzip_state_);
        if (!content) return;
        handle_ = pcap.fn().fopen_offline(content, errbuf);
        if (!handle_) std::fclose(content);
    } else {
        handle_ = pcap.fn().open_offline(path_.toLocal8Bit().constData(), errbuf);
    }
    if (!handle_) {
        error_ = gzip_state_ && !gzip_state_->fault.isEmpty() ? gzip_state_->fault : QString::fromLocal8Bit(errbuf);
        if (error_.isEmpty()) error_ = QStringLiteral("not a capture file");
        return;
    }
    // Only a regular file is opened a second time to see its format: a
    // second reader of a FIFO would take bytes away from the stream.
    QFile file(path);
    pcapng_ = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) &&
              file.read(4) == QByteArray("\x0A\x0D\x0D\x0A", 4);
    // A pcap file starts with its 24-byte header; a pcapng file's first
    // blocks vary and are left out.
    bytes_read_ = pcapng_ ? 0 : 24;
    opened();
}

PcapFileReader::PcapFileReader(std::FILE* stream) {
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) {
        error_ = QStringLiteral("libpcap could not be loaded: ") + pcap.load_error();
        std::fclose(stream);
        return;
    }
    // A stream cannot be read again from its start where libpcap gives up on
    // a second link type, so a pcapng one is read by the block reader from
    // the first. Its first bytes go back into the stream for whichever
    // reader takes it (glibc takes back the bytes it has just given).
    unsigned char magic[4] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, stream);
    bool put_back = true;
    for (std::size_t i = got; i-- > 0;) put_back = put_back && std::ungetc(magic[i], stream) != EOF;
    if (!put_back) {
        std::fclose(stream);
        error_ = QStringLiteral("the capture stream's start cannot be read");
        return;
    }
    if (got == sizeof magic && std::memcmp(magic, kPcapngMagic, sizeof magic) == 0) {
        auto reader = std::make_unique<PcapngBlockReader>(stream);
        if (!reader->read_first_interface()) {
            std::fclose(stream);
            error_ = reader->error();
            return;
        }
        link_type_ = reader->first_link_type();
        snapshot_length_ = reader->first_snapshot_length();
        blocks_stream_ = stream;
        blocks_ = std::move(reader);
        return;
    }
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    handle_ = pcap.fn().fopen_offline(stream, errbuf);
    if (!handle_) {
        // libpcap closes the stream only once it has taken it.
        std::fclose(stream);
        error_ = QString::fromLocal8Bit(errbuf);
        if (error_.isEmpty()) error_ = QStringLiteral("not a capture stream");
        return;
    }
    opened();
}

void PcapFileReader::opened() {
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    link_type_ = fn.datalink(handle_);
    snapshot_length_ = fn.snapshot(handle_);
}

namespace {

// A frame's record: a pcap record header of 16 bytes, or a pcapng enhanced
// packet block of 32 bytes around the bytes padded to a multiple of four.
qint64 record_size(bool pcapng, std::size_t captured_length) {
    const qint64 bytes = qint64(captured_length);
    return pcapng ? 32 + (bytes + 3) / 4 * 4 : 16 + bytes;
}

}  // namespace

PcapFileReader::~PcapFileReader() {
    if (handle_) PcapLibrary::instance().fn().close(handle_);
    if (blocks_stream_) std::fclose(blocks_stream_);
}

// The file's content from its start, decompressed when it is gzip's; null
// with error_ set when it cannot be opened.
std::FILE* PcapFileReader::open_content(std::shared_ptr<GzipStreamState>& state) {
    QString why;
    std::FILE* stream = nullptr;
    if (is_gzip_file(path_)) {
        state = std::make_shared<GzipStreamState>();
        stream = open_gzip_content(path_, state, why);
    } else {
        stream = std::fopen(QFile::encodeName(path_).constData(), "rbe");
        if (!stream) why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!stream) error_ = why;
    return stream;
}

std::optional<QString> PcapFileReader::read_all(const FrameHandler& on_frame,
                                                const StopPredicate& should_stop) {
    const auto dissect = [&](const RawFrame& raw) {
        const DissectedFrame frame(raw.link_type, raw.data, raw.captured_length, raw.wire_length);
        on_frame(StampedFrame(frame, raw.time));
    };
    return read_raw(dissect, should_stop);
}

std::optional<QString> PcapFileReader::read_raw(const RawFrameHandler& on_frame,
                                                const StopPredicate& should_stop) {
    if (!is_open()) return error_;
    if (handle_) {
        std::optional<QString> failure = read_with_libpcap(on_frame, should_stop);
        // Still libpcap's: the end, a stop, or a fault the block reader
        // cannot read past either.
        if (handle_) return failure;
    }
    return read_blocks(on_frame, should_stop);
}

std::optional<QString> PcapFileReader::read_with_libpcap(const RawFrameHandler& on_frame,
                                                         const StopPredicate& should_stop) {
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    const auto gzip_failure = [&]() -> std::optional<QString> {
        if (gzip_state_ && !gzip_state_->fault.isEmpty()) return gzip_state_->fault;
        return std::nullopt;
    };
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const unsigned char* data = nullptr;
        const int result = fn.next_ex(handle_, &header, &data);
        if (result == 1) {
            ++frames_read_;
            bytes_read_ += record_size(pcapng_, header->caplen);
            const CaptureTime time{qint64(header->ts.tv_sec), qint64(header->ts.tv_usec)};
            on_frame(RawFrame{data, header->caplen, qint64(header->len), time, link_type_});
            if (should_stop && should_stop()) return std::nullopt;
        } else if (result == PCAP_ERROR_BREAK) {
            return gzip_failure();  // the end of the file, or where its compressed data broke off
        } else {
            if (const auto broken = gzip_failure()) return broken;
            QString why = QString::fromLocal8Bit(fn.geterr(handle_));
            if (why.isEmpty()) why = QStringLiteral("read error");
            if (take_over_from_libpcap()) return std::nullopt;
            return why;
        }
    }
}

// libpcap stops at a pcapng interface whose link type or snapshot length
// differs from the first one's (it keeps one of each per file), and after it
// at nothing else a block reader could read past. The file is read again
// from its start by the block reader, which passes over the frames libpcap
// has handed on already and carries on from there. False, with libpcap
// keeping the file and its reason, when it is no pcapng file or the block
// reader gets no further than libpcap did.
bool PcapFileReader::take_over_from_libpcap() {
    if (path_.isEmpty()) return false;  // a stream cannot be read again
    std::shared_ptr<GzipStreamState> state;
    std::FILE* peek = open_content(state);
    if (!peek) return false;
    unsigned char magic[4] = {};
    const bool pcapng = std::fread(magic, 1, 4, peek) == 4 && std::memcmp(magic, kPcapngMagic, 4) == 0;
    std::fclose(peek);
    if (!pcapng) return false;

    std::FILE* stream = open_content(state);
    if (!stream) return false;
    auto reader = std::make_unique<PcapngBlockReader>(stream);
    PcapngFrame skipped;
    for (qint64 i = 0; i < frames_read_; ++i) {
        if (reader->next(skipped) != PcapngBlockReader::Step::Frame) {
            std::fclose(stream);
            return false;
        }
    }
    // libpcap's reason stays when the block reader gets no further either
    // (a file cut short, a block both take as broken).
    first_step_ = reader->next(first_frame_);
    if (first_step_ == PcapngBlockReader::Step::Failed) {
        std::fclose(stream);
        return false;
    }
    first_step_pending_ = true;
    PcapLibrary::instance().fn().close(handle_);
    handle_ = nullptr;
    gzip_state_ = std::move(state);
    blocks_stream_ = stream;
    blocks_ = std::move(reader);
    return true;
}

qint64 PcapFileReader::bytes_read() const {
    return gzip_state_ ? gzip_state_->file_bytes_read : bytes_read_;
}

std::optional<QString> PcapFileReader::read_blocks(const RawFrameHandler& on_frame,
                                                   const StopPredicate& should_stop) {
    PcapngFrame frame;
    for (;;) {
        PcapngBlockReader::Step step = PcapngBlockReader::Step::End;
        if (first_step_pending_) {
            first_step_pending_ = false;
            step = first_step_;
            frame = first_frame_;
        } else {
            step = blocks_->next(frame);
        }
        if (step == PcapngBlockReader::Step::Frame) {
            ++frames_read_;
            bytes_read_ += record_size(true, frame.captured_length);
            on_frame(RawFrame{frame.data, frame.captured_length, frame.wire_length, frame.time, frame.link_type});
            if (should_stop && should_stop()) return std::nullopt;
            continue;
        }
        if (gzip_state_ && !gzip_state_->fault.isEmpty()) return gzip_state_->fault;
        if (step == PcapngBlockReader::Step::End) return std::nullopt;
        return blocks_->error();
    }
}

}  // namespace kestrune
