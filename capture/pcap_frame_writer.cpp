#include "capture/pcap_frame_writer.h"

#include "capture/pcap_library.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrune {
namespace {

QString system_error_text(int error_number) {
    return QString::fromLocal8Bit(std::strerror(error_number ? error_number : EIO));
}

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
    // The header goes to disk now, so that a file that cannot be written is
    // told at START rather than some frames later.
    if (fn.dump_flush(dumper_) != 0) fail(path_ + QStringLiteral(": ") + system_error_text(errno));
}

void PcapFrameWriter::frame(const pcap_pkthdr& header, const unsigned char* data) {
    if (!dumper_) return;
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    fn.dump(reinterpret_cast<u_char*>(dumper_), &header, data);
    // pcap_dump() reports nothing; the stream's error flag tells a failed write.
    if (std::ferror(fn.dump_file(dumper_))) fail(path_ + QStringLiteral(": ") + system_error_text(errno));
}

void PcapFrameWriter::end() {
    if (dumper_ && PcapLibrary::instance().fn().dump_flush(dumper_) != 0) fail(path_ + QStringLiteral(": ") + system_error_text(errno));
    close();
}

void PcapFrameWriter::fail(const QString& reason) {
    // Once per run: the run goes on without the file.
    close();
    if (failed_) return;
    failed_ = true;
    if (on_failure_) on_failure_(QStringLiteral("capture file error: ") + reason);
}

void PcapFrameWriter::close() {
    const PcapFunctions& fn = PcapLibrary::instance().fn();
    if (dumper_) fn.dump_close(dumper_);
    dumper_ = nullptr;
    if (dead_) fn.close(dead_);
    dead_ = nullptr;
}

}  // namespace kestrune
