#pragma once
// Held frames written out as a capture file that tcpdump, tshark and the
// Wireshark GUI read: pcap (one link type, microsecond times) or pcapng (an
// interface block for each link type met, microsecond times, the blocks
// little-endian). Each frame goes out with its bytes, its length on the wire
// and its time stamp exactly as held; nothing is read back or reordered.
//
// Plain code over a QIODevice: the caller owns the file (and writes it to its
// final name only once it is whole).
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

#include <optional>
#include <vector>

namespace kestrune {

enum class FrameFileFormat { Pcap, Pcapng };

struct FrameToWrite {
    int link_type = 1;
    qint64 time_us = 0;  // microseconds since the epoch
    qint64 wire_length = 0;
    QByteArrayView bytes;
};

class FrameFileWriter {
public:
    FrameFileWriter(QIODevice& out, FrameFileFormat format) : _out(out), _format(format) {}

    // Appends one frame; why not, when the device fails or a pcap file would
    // have to hold a second link type. Nothing more is written after a failure.
    std::optional<QString> write(const FrameToWrite& frame);
    // The file's header when no frame came: an empty capture file is still one.
    std::optional<QString> finish();

private:
    std::optional<QString> put(const QByteArray& bytes);
    std::optional<QString> begin_pcap(int link_type);
    std::optional<QString> begin_pcapng();
    QByteArray pcapng_interface(int link_type) const;

    QIODevice& _out;
    FrameFileFormat _format;
    bool _begun = false;
    std::optional<QString> _failure;
    int _pcap_link_type = -1;
    std::vector<int> _interfaces;  // pcapng: the link type of each interface block, by its id
};

}  // namespace kestrune
