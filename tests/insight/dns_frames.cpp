/*
 * Builds DNS messages byte by byte and wraps them in bare IPv4 packets with no link-layer header.
 * Encoded names and addresses go into records, records into a response, and that into a UDP or TCP
 * packet from port 53. Lengths and counts come from the bytes passed in, so callers build from the
 * inside out.
 */
#include "tests/insight/dns_frames.h"

#include <QList>

namespace kestrune::test {

QByteArray be16(int v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); }

QByteArray name(std::initializer_list<QByteArray> labels) {
    QByteArray out;
    for (const QByteArray& label : labels) out += char(label.size()) + label;
    return out + '\0';
}

QByteArray record(const QByteArray& owner, int type, const QByteArray& data, int cls) {
    // TTL 0x0E10 is 3600 seconds; the explicit size 4 keeps the leading zero bytes, which would
    // otherwise end the literal.
    return owner + be16(type) + be16(cls) + QByteArray("\0\0\x0e\x10", 4) + be16(int(data.size())) + data;
}

QByteArray a(const char* dotted) {
    QByteArray out;
    for (const QByteArray& part : QByteArray(dotted).split('.')) out += char(part.toInt());
    return out;
}

QByteArray response(const QByteArray& question, const std::vector<QByteArray>& answers, int flags,
                    const std::vector<QByteArray>& additional) {
    // The question is only an encoded name, since type A and class IN are appended here. It starts
    // at offset 12, so a pointer 0xC00C reaches it.
    QByteArray out = be16(0x4242) + be16(flags) + be16(1) + be16(int(answers.size())) + be16(0) +
                     be16(int(additional.size())) + question + be16(1) + be16(1);
    for (const QByteArray& r : answers) out += r;
    for (const QByteArray& r : additional) out += r;
    return out;
}

namespace {

QByteArray ipv4_frame(int protocol, const QByteArray& transport, const char* source = "192.0.2.53",
                      const char* destination = "192.0.2.1") {
    const int total = 20 + int(transport.size());
    return QByteArray("\x45\x00", 2) + be16(total) + QByteArray("\0\0\0\0\x40", 5) + char(protocol) +
           QByteArray("\0\0", 2) + a(source) + a(destination) + transport;
}

}  // namespace
QByteArray udp_frame(const QByteArray& dns) {
    return ipv4_frame(17, be16(53) + be16(40000) + be16(8 + int(dns.size())) + be16(0) + dns);
}
QByteArray tcp_frame(const QByteArray& dns) {
    // DNS over TCP needs the two-byte message length ahead of the message.
    return ipv4_frame(6, be16(53) + be16(40000) + QByteArray("\0\0\0\1\0\0\0\1\x50\x18\xff\xff\0\0\0\0", 16) +
                             be16(int(dns.size())) + dns);
}

QByteArray tcp_syn(const char* source, const char* destination, int destination_port) {
    return ipv4_frame(
        6, be16(40001) + be16(destination_port) + QByteArray("\0\0\0\1\0\0\0\0\x50\x02\xff\xff\0\0\0\0", 16),
        source, destination);
}

}  // namespace kestrune::test
