#pragma once
// DNS messages and the raw IPv4 frames (LINKTYPE_RAW) that carry them, built
// field by field for the tests of names from captured DNS.
#include <QByteArray>

#include <initializer_list>
#include <vector>

namespace kestrune::test {

QByteArray be16(int v);
// A name as its labels, each led by its length.
QByteArray name(std::initializer_list<QByteArray> labels);
// A resource record: class IN unless told, TTL 3600.
QByteArray record(const QByteArray& owner, int type, const QByteArray& data, int cls = 1);
// An IPv4 address's four bytes.
QByteArray a(const char* dotted);
// A message with one question (type A) and the records; `flags` 0x8180 is a
// response, 0x0100 a query.
QByteArray response(const QByteArray& question, const std::vector<QByteArray>& answers, int flags = 0x8180,
                    const std::vector<QByteArray>& additional = {});
// The message from 192.0.2.53, port 53, to 192.0.2.1, port 40000, over UDP
// or over TCP (behind its length).
QByteArray udp_frame(const QByteArray& dns);
QByteArray tcp_frame(const QByteArray& dns);
// A TCP SYN between two addresses, `seed` varying the port.
QByteArray tcp_syn(const char* source, const char* destination, int destination_port);

}  // namespace kestrune::test
