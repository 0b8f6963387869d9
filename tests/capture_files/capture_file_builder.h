#pragma once
// Small capture files made by the tests: classic pcap with chosen time
// stamps, and pcapng, over a few Ethernet frames between documentation
// addresses.
#include <QByteArray>
#include <QString>

#include <vector>

namespace kestrune::test {

struct FileFrame {
    QByteArray bytes;
    quint32 seconds = 1700000000;
    quint32 microseconds = 0;
};

// An ICMP echo request 198.51.100.2 -> .1, a UDP datagram 198.51.100.2 ->
// 203.0.113.5, an ARP request from 198.51.100.2 for .1, and an IPv6 TCP SYN
// 2001:db8::2 -> 2001:db8::1; one second apart.
std::vector<FileFrame> sample_file_frames();

// Little-endian classic pcap, microsecond time stamps, link type Ethernet.
QByteArray classic_pcap(const std::vector<FileFrame>& frames, quint32 link_type = 1);
QByteArray pcapng(const std::vector<FileFrame>& frames);

// `contents` as a gzip file holds it (gzip's header, deflate, CRC and length).
QByteArray gzip_compressed(const QByteArray& contents);

// Writes `contents` to `path`; false when it cannot.
bool write_file(const QString& path, const QByteArray& contents);

}  // namespace kestrune::test
