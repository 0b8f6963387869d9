#include "capture/pcap_file_reader.h"

#include "capture/dissect/dissected_frame.h"
#include "capture/pcap_library.h"
#include "records/stamped_frame.h"

#include <QFile>
#include <QFileInfo>

namespace kestrune {

PcapFileReader::PcapFileReader(const QString& path) {
    const PcapLibrary& pcap = PcapLibrary::instance();
    if (!pcap.available()) {
        error_ = QStringLiteral("libpcap could not be loaded: ") + pcap.load_error();
        return;
    }
    // libpcap reads standard input for "-"; here it is a file of that name.
    const QByteArray name = (path == QLatin1String("-") ? QStringLiteral("./-") : path).toLocal8Bit();
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    handle_ = pcap.fn().open_offline(name.constData(), errbuf);
    if (!handle_) {
        error_ = QString::fromLocal8Bit(errbuf);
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
}

std::optional<QString> PcapFileReader::read_all(const FrameHandler& on_frame,
                                                const StopPredicate& should_stop) {
    const auto dissect = [&](const RawFrame& raw) {
        const DissectedFrame frame(link_type_, raw.data, raw.captured_length, raw.wire_length);
        on_frame(StampedFrame(frame, raw.time));
    };
    return read_raw(dissect, should_stop);
}

std::optional<QString> PcapFileReader::read_raw(const RawFrameHandler& on_frame,
                                                const StopPredicate& should_stop) {
    if (!handle_) return error_;
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const unsigned char* data = nullptr;
        const int result = fn.next_ex(handle_, &header, &data);
        if (result == 1) {
            ++frames_read_;
            bytes_read_ += record_size(pcapng_, header->caplen);
            const CaptureTime time{qint64(header->ts.tv_sec), qint64(header->ts.tv_usec)};
            on_frame(RawFrame{data, header->caplen, qint64(header->len), time});
            if (should_stop && should_stop()) return std::nullopt;
        } else if (result == PCAP_ERROR_BREAK) {
            return std::nullopt;  // the end of the file
        } else {
            const QString why = QString::fromLocal8Bit(fn.geterr(handle_));
            return why.isEmpty() ? QStringLiteral("read error") : why;
        }
    }
}

}  // namespace kestrune
