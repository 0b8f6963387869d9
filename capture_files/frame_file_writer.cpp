#include "capture_files/frame_file_writer.h"

#include <algorithm>
#include <cstdint>

namespace kestrune {
namespace {

// libpcap's default snapshot length, which tshark writes too.
constexpr std::uint32_t kSnapshotLength = 262144;

// The number a file gives a link type: libpcap hands a few of them on by
// their DLT_ numbers, which differ from system to system (DLT_RAW is 12 here,
// 14 on OpenBSD), and a file names them by LINKTYPE_ numbers of their own.
std::uint32_t file_link_type(int link_type) {
    switch (link_type) {
        case 11: return 100;  // DLT_ATM_RFC1483
        case 12:
        case 14: return 101;  // DLT_RAW
        case 15: return 102;  // DLT_SLIP_BSDOS
        case 16: return 103;  // DLT_PPP_BSDOS
        case 19: return 106;  // DLT_ATM_CLIP
    }
    return std::uint32_t(link_type);
}

void put_u16(QByteArray& out, std::uint32_t value) {
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}
void put_u32(QByteArray& out, std::uint32_t value) {
    put_u16(out, value & 0xffff);
    put_u16(out, value >> 16);
}

// A pcapng block: its type, its body padded to four bytes, its length twice.
QByteArray pcapng_block(std::uint32_t type, const QByteArray& body) {
    const qsizetype padded = (body.size() + 3) / 4 * 4;
    QByteArray block;
    block.reserve(12 + padded);
    put_u32(block, type);
    put_u32(block, std::uint32_t(12 + padded));
    block.append(body);
    block.append(padded - body.size(), '\0');
    put_u32(block, std::uint32_t(12 + padded));
    return block;
}

}  // namespace

std::optional<QString> FrameFileWriter::put(const QByteArray& bytes) {
    if (_out.write(bytes) != bytes.size()) {
        const QString reason = _out.errorString();
        _failure = reason.isEmpty() ? QStringLiteral("write failed") : reason;
    }
    return _failure;
}

std::optional<QString> FrameFileWriter::begin_pcap(int link_type) {
    _begun = true;
    _pcap_link_type = link_type;
    QByteArray header;
    put_u32(header, 0xa1b2c3d4);  // microsecond times
    put_u16(header, 2);
    put_u16(header, 4);
    put_u32(header, 0);  // this zone
    put_u32(header, 0);  // sigfigs
    put_u32(header, kSnapshotLength);
    put_u32(header, file_link_type(link_type));
    return put(header);
}

std::optional<QString> FrameFileWriter::begin_pcapng() {
    _begun = true;
    QByteArray body;
    put_u32(body, 0x1a2b3c4d);  // byte-order magic
    put_u16(body, 1);
    put_u16(body, 0);
    put_u32(body, 0xffffffff);  // section length not given
    put_u32(body, 0xffffffff);
    return put(pcapng_block(0x0a0d0d0a, body));
}

QByteArray FrameFileWriter::pcapng_interface(int link_type) const {
    // No if_tsresol option: the default resolution is the microsecond.
    QByteArray body;
    put_u16(body, file_link_type(link_type) & 0xffff);
    put_u16(body, 0);
    put_u32(body, kSnapshotLength);
    return pcapng_block(1, body);
}

std::optional<QString> FrameFileWriter::write(const FrameToWrite& frame) {
    if (_failure) return _failure;
    const auto captured = std::uint32_t(frame.bytes.size());
    // A wire length below what was captured is no frame's: tshark would refuse the record.
    const auto wire = std::uint32_t(std::clamp<qint64>(frame.wire_length, captured, 0xffffffff));
    QByteArray record;
    if (_format == FrameFileFormat::Pcap) {
        if (!_begun && begin_pcap(frame.link_type)) return _failure;
        if (frame.link_type != _pcap_link_type) {
            _failure = QStringLiteral("a pcap file holds frames of one link type, and these are of %1 and %2: "
                                      "save them as pcapng")
                           .arg(_pcap_link_type)
                           .arg(frame.link_type);
            return _failure;
        }
        // Seconds and microseconds, the microseconds below a million even before 1970.
        const qint64 seconds = frame.time_us >= 0 ? frame.time_us / 1000000 : -((-frame.time_us + 999999) / 1000000);
        put_u32(record, std::uint32_t(seconds));
        put_u32(record, std::uint32_t(frame.time_us - seconds * 1000000));
        put_u32(record, captured);
        put_u32(record, wire);
        record.append(frame.bytes.data(), frame.bytes.size());
        return put(record);
    }
    if (!_begun && begin_pcapng()) return _failure;
    auto found = std::find(_interfaces.begin(), _interfaces.end(), frame.link_type);
    if (found == _interfaces.end()) {
        if (put(pcapng_interface(frame.link_type))) return _failure;
        _interfaces.push_back(frame.link_type);
        found = _interfaces.end() - 1;
    }
    QByteArray body;
    body.reserve(20 + frame.bytes.size());
    put_u32(body, std::uint32_t(found - _interfaces.begin()));
    const auto stamp = std::uint64_t(frame.time_us);
    put_u32(body, std::uint32_t(stamp >> 32));
    put_u32(body, std::uint32_t(stamp));
    put_u32(body, captured);
    put_u32(body, wire);
    body.append(frame.bytes.data(), frame.bytes.size());
    return put(pcapng_block(6, body));
}

std::optional<QString> FrameFileWriter::finish() {
    if (_failure || _begun) return _failure;
    if (_format == FrameFileFormat::Pcap) return begin_pcap(1);
    // A section without an interface is one that libpcap refuses to open.
    if (begin_pcapng()) return _failure;
    _interfaces.push_back(1);
    return put(pcapng_interface(1));
}

}  // namespace kestrune
