#pragma once
// Which process owns a local TCP or UDP endpoint of this host, as the kernel's
// socket diagnostics (sock_diag) and /proc tell an unprivileged user: the
// socket's inode and owner first, then the owner's own processes' open files
// for the one that holds that inode. Another user's processes are not looked
// into; their sockets give the owner's name. Slow enough (a dump of every
// socket, a walk of /proc) that it belongs on a worker, never per packet.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace kestrune {

enum class SocketProtocol { Tcp, Udp };

// One end of a conversation as the capture saw it: an IPv4 or IPv6 address
// in text, a port and the transport.
struct SocketEndpoint {
    QString address;
    quint16 port = 0;
    SocketProtocol protocol = SocketProtocol::Tcp;
    friend bool operator==(const SocketEndpoint&, const SocketEndpoint&) = default;
};
size_t qHash(const SocketEndpoint& endpoint, size_t seed = 0);

struct SocketOwner {
    enum class Kind {
        Process,    // one of this user's processes: `name` and `pid`
        OtherUser,  // someone else's socket: `user` only
        Unknown,    // no such socket (any more)
    };
    Kind kind = Kind::Unknown;
    QString name;  // the process's name as /proc/PID/comm gives it: outside text
    qint64 pid = 0;
    QString user;  // the owner's login name, or the uid when it has none
    uid_t uid = 0;
    friend bool operator==(const SocketOwner&, const SocketOwner&) = default;
};

// "nc (4242)", "user nobody" or "unknown".
QString socket_owner_text(const SocketOwner& owner);

// A socket as one sock_diag reply message describes it.
struct DiagSocket {
    int family = 0;  // AF_INET or AF_INET6
    unsigned char local_address[16] = {};
    quint16 local_port = 0;  // host order
    uid_t uid = 0;
    quint64 inode = 0;  // 0: no file holds it (a closing socket)
};

// The sockets in one buffer of a sock_diag dump reply. The reply is read as
// hostile input: every length is checked against the buffer and against
// what its message type needs; a message that does not fit ends the
// reading. `finished` goes true at the dump's end (NLMSG_DONE) or an error
// message; `error` then holds the kernel's errno, if it sent one.
std::vector<DiagSocket> parse_diag_reply(const void* data, std::size_t size, bool* finished,
                                         int* error = nullptr);

// The socket among `sockets` bound to that endpoint: one bound to the
// address itself first, else one bound to the wildcard of the family (or an
// IPv6 socket taking IPv4 as mapped addresses).
std::optional<DiagSocket> socket_for_endpoint(const std::vector<DiagSocket>& sockets,
                                              const SocketEndpoint& endpoint);

// Every TCP or UDP socket of this network namespace, IPv4 and IPv6, through
// NETLINK_SOCK_DIAG; absent with `error` set when the kernel would not say.
std::optional<std::vector<DiagSocket>> diag_sockets(SocketProtocol protocol, QString* error = nullptr);

// For each socket inode that a process of `uid` holds open, the first such
// pid in /proc's order, looked for under `proc_root` (normally "/proc") in
// one walk for all of them. The walk ends once all are found.
QHash<quint64, qint64> processes_holding_sockets(const QSet<quint64>& inodes, uid_t uid,
                                                 const QString& proc_root = QStringLiteral("/proc"));

// The owner of the socket bound to `endpoint` now, as this user may know it.
SocketOwner find_socket_owner(const SocketEndpoint& endpoint);
// The owners of many endpoints against one listing, in their order, with a
// single walk of /proc for all of them: a batch of thousands costs one walk.
std::vector<SocketOwner> socket_owners_among(const std::vector<DiagSocket>& sockets,
                                             const QList<SocketEndpoint>& endpoints);

}  // namespace kestrune
