/*
 * Builds whole capture files in memory from four fixed frames, so a test can hand a reader input
 * whose every byte is known. The sample frames are decoded from hex and given time stamps; either
 * format builder then lays them out field by field through one little-endian append helper. The
 * resulting byte array can be compressed as it is, and reaches the disk only through the final
 * write.
 */
#include "tests/capture_files/capture_file_builder.h"

#include "tests/support/test_support.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

namespace kestrune::test {
namespace {

template <typename T>
void put(QByteArray& out, T value) {
    // The template argument sets the field's width in the file, so callers name it; a plain
    // literal would be written as an int.
    const T le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

const char* const kFrames[] = {
    "0200000000010200000000020800450000200001000040012672c6336402c6336401080006fa1234000170696e67",
    "020000000001020000000002080045000023000100004011148ec6336402cb0071059c400035000f0000000168656c"
    "6c6f",
    "ffffffffffff02000000000208060001080006040001020000000002c6336402000000000000c633640100000000000"
    "0000000000000000000000000",
    "02000000000102000000000286dd600000000014064020010db800000000000000000000000220010db80000000000"
    "00000000000001c73801bb00000001000000005002faf000000000",
};

}  // namespace

std::vector<FileFrame> sample_file_frames() {
    std::vector<FileFrame> frames;
    quint32 seconds = 1700000000;
    // The seconds rise after each frame, so the four are stamped 1700000000 to 1700000003, each a
    // quarter second past.
    for (const char* hex : kFrames) frames.push_back({bytes_from_hex(hex), seconds++, 250000});
    return frames;
}

QByteArray classic_pcap(const std::vector<FileFrame>& frames, quint32 link_type) {
    QByteArray out;
    put<quint32>(out, 0xa1b2c3d4);
    put<quint16>(out, 2);
    put<quint16>(out, 4);
    put<qint32>(out, 0);
    put<quint32>(out, 0);
    put<quint32>(out, 65535);
    put<quint32>(out, link_type);
    for (const FileFrame& f : frames) {
        put<quint32>(out, f.seconds);
        put<quint32>(out, f.microseconds);
        // Captured and original length are equal: no frame here is cut short.
        put<quint32>(out, quint32(f.bytes.size()));
        put<quint32>(out, quint32(f.bytes.size()));
        out.append(f.bytes);
    }
    return out;
}

QByteArray pcapng(const std::vector<FileFrame>& frames) {
    QByteArray out;
    put<quint32>(out, 0x0A0D0D0A);  // section header
    put<quint32>(out, 28);
    put<quint32>(out, 0x1A2B3C4D);
    put<quint16>(out, 1);
    put<quint16>(out, 0);
    put<qint64>(out, -1);
    put<quint32>(out, 28);
    put<quint32>(out, 1);  // interface description: Ethernet, microseconds
    put<quint32>(out, 20);
    put<quint16>(out, 1);
    put<quint16>(out, 0);
    put<quint32>(out, 0);
    put<quint32>(out, 20);
    for (const FileFrame& f : frames) {
        // Packet data is padded to a multiple of four: 46 bytes become 48, so that block is 80
        // long. The unpadded size still goes in the length fields.
        const quint32 padded = (quint32(f.bytes.size()) + 3) & ~3u;
        const quint64 micros = quint64(f.seconds) * 1000000 + f.microseconds;
        put<quint32>(out, 6);  // enhanced packet
        put<quint32>(out, 32 + padded);
        put<quint32>(out, 0);
        put<quint32>(out, quint32(micros >> 32));
        put<quint32>(out, quint32(micros));
        put<quint32>(out, quint32(f.bytes.size()));
        put<quint32>(out, quint32(f.bytes.size()));
        out.append(f.bytes);
        out.append(QByteArray(int(padded - f.bytes.size()), '\0'));
        put<quint32>(out, 32 + padded);
    }
    return out;
}

QByteArray gzip_compressed(const QByteArray& contents) {
    z_stream stream{};
    // 16 + 15: a gzip wrapper around the largest window.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // deflateBound gives the worst case for this stream, so one deflate call with Z_FINISH can end
    // it; the array is then cut to what was produced.
    QByteArray out(int(deflateBound(&stream, uLong(contents.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.constData()));
    stream.avail_in = uInt(contents.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

bool write_file(const QString& path, const QByteArray& contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

}  // namespace kestrune::test
