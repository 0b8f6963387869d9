/*
 * Finds who owns a local TCP or UDP endpoint in two stages. diag_sockets() asks the kernel over
 * netlink for one protocol's IPv4 and then IPv6 sockets, and parse_diag_reply() turns each buffer
 * of the answer into DiagSocket records. socket_owners_among() matches endpoints to those records
 * by port and address, then hands the inodes of this user's sockets to
 * processes_holding_sockets(), which searches the fd links under /proc. The stages see different
 * moments, so a socket or process that vanishes in between leaves a weaker answer (a user, or
 * unknown) rather than an error.
 */
#include "socket_owners/socket_owner.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kestrune {
namespace {

// Bounds each wait for a reply, not the whole dump; when it runs out, recvfrom() fails and the
// listing is given up.
constexpr int kReplyTimeoutSeconds = 2;

// An endpoint's address in the socket's own form, or absent when the text
// is no address.
struct BinaryAddress {
    // Set by binary_address(); with AF_INET only the first 4 of the 16 bytes count.
    int family = 0;
    unsigned char bytes[16] = {};
};

// Tries IPv4 first, then IPv6. An IPv4-mapped address written in IPv6 form comes out as AF_INET6,
// so match_rank() compares it with IPv6 sockets alone.
std::optional<BinaryAddress> binary_address(const QString& text) {
    BinaryAddress address;
    const QByteArray latin = text.toLatin1();
    // inet_pton() reads a C string and would stop at an embedded null, accepting a text whose tail
    // belongs to no address.
    if (latin.contains('\0')) return std::nullopt;
    if (inet_pton(AF_INET, latin.constData(), address.bytes) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (inet_pton(AF_INET6, latin.constData(), address.bytes) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

bool all_zero(const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i]) return false;
    return true;
}

// The mapped form is ten zero bytes, two 0xff bytes and then the IPv4 address, so `v6` must have
// 16 readable bytes and `v4` 4.
bool is_v4_mapped(const unsigned char* v6, const unsigned char* v4) {
    static const unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(v6, prefix, sizeof prefix) == 0 && std::memcmp(v6 + 12, v4, 4) == 0;
}

// 2: bound to the address itself; 1: to a wildcard that takes it; 0: no.
int match_rank(const DiagSocket& socket, const BinaryAddress& address) {
    // An IPv4 endpoint may belong to an IPv4 socket or to an IPv6 one that takes IPv4, so both
    // families are tried here. Past this block only IPv6 sockets qualify.
    if (address.family == AF_INET) {
        if (socket.family == AF_INET) {
            if (std::memcmp(socket.local_address, address.bytes, 4) == 0) return 2;
            return all_zero(socket.local_address, 4) ? 1 : 0;
        }
        // The socket is AF_INET6 here, as parse_diag_reply() lets no third family through.
        if (is_v4_mapped(socket.local_address, address.bytes)) return 2;
        return all_zero(socket.local_address, 16) ? 1 : 0;
    }
    if (socket.family != AF_INET6) return 0;
    if (std::memcmp(socket.local_address, address.bytes, 16) == 0) return 2;
    return all_zero(socket.local_address, 16) ? 1 : 0;
}

// getpwuid_r() fills a buffer of this call's own, so lookups on different threads do not share a
// result. A missing entry, a failed query or a record too long for the buffer all fall back to the
// uid in digits.
QString user_name(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// One dump request for one family and protocol; the replies go to `into`.
std::optional<QString> dump_family(int netlink, int family, SocketProtocol protocol,
                                   std::vector<DiagSocket>& into) {
    // Header and request must lie back to back, as they are sent as one message. The braces zero
    // the fields not set below, so no port or address narrows the dump.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    static std::atomic<quint32> sequence{0};
    const quint32 seq = ++sequence;
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = seq;
    message.request.sdiag_family = static_cast<quint8>(family);
    message.request.sdiag_protocol = protocol == SocketProtocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
    message.request.idiag_states = ~0U;  // listening, connected, closing alike
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // Here and below a returned text means failure and nullopt means success, the reverse of
    // diag_sockets().
    if (::sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
        0)
        return QString::fromLocal8Bit(std::strerror(errno));

    // parse_diag_reply() reads nlmsghdr records in place, so the buffer needs their alignment. A
    // dump may span many datagrams, hence the loop.
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        sockaddr_nl from{};
        socklen_t from_size = sizeof from;
        const ssize_t got = ::recvfrom(netlink, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                       &from_size);
        if (got < 0) {
            // A signal merely interrupts the wait; a timeout comes as another errno and ends the
            // dump.
            if (errno == EINTR) continue;
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        // Only the kernel's own answers count.
        if (from.nl_pid != 0) continue;
        bool finished = false;
        int error = 0;
        std::vector<DiagSocket> sockets = parse_diag_reply(buffer, std::size_t(got), &finished, &error);
        // Appended before the error is looked at, so `into` may hold part of a listing on failure;
        // diag_sockets() then drops it.
        into.insert(into.end(), sockets.begin(), sockets.end());
        if (error) return QString::fromLocal8Bit(std::strerror(error));
        if (finished || got == 0) return std::nullopt;
    }
}

}  // namespace

// Mixes the three fields that operator== compares, so equal endpoints hash alike. The address
// counts as text: two spellings of one IPv6 address are two keys.
size_t qHash(const SocketEndpoint& endpoint, size_t seed) {
    return ::qHash(endpoint.address, seed) ^ ::qHash(endpoint.port, seed) ^
           ::qHash(int(endpoint.protocol), seed);
}

QString socket_owner_text(const SocketOwner& owner) {
    switch (owner.kind) {
    case SocketOwner::Kind::Process:
        return owner.name + QStringLiteral(" (") + QString::number(owner.pid) + ')';
    case SocketOwner::Kind::OtherUser: return QStringLiteral("user ") + owner.user;
    case SocketOwner::Kind::Unknown: break;
    }
    return QStringLiteral("unknown");
}

// Keeps no state between calls: the caller joins the lists of successive buffers and stops at
// `finished`. Both out-parameters are reset first, and either may be null.
std::vector<DiagSocket> parse_diag_reply(const void* data, std::size_t size, bool* finished, int* error) {
    std::vector<DiagSocket> sockets;
    if (finished) *finished = false;
    if (error) *error = 0;
    // NLMSG_OK checks that the header fits and its length neither undercuts
    // the header nor passes the end of what is left.
    int left = size > std::size_t(INT32_MAX) ? INT32_MAX : int(size);
    // The kernel's macros compare its unsigned lengths with the int it
    // counts down; `left` is never negative where they compare.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (auto* header = static_cast<const nlmsghdr*>(data); NLMSG_OK(header, left);
         header = NLMSG_NEXT(header, left)) {
        if (header->nlmsg_type == NLMSG_DONE) {
            if (finished) *finished = true;
            break;
        }
        // A code of 0 is netlink's acknowledgement, which sets `finished` but leaves `*error` at
        // 0. The kernel sends errno negated, so -13 is stored as 13.
        if (header->nlmsg_type == NLMSG_ERROR) {
            if (finished) *finished = true;
            if (error && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
                *error = failure->error < 0 ? -failure->error : failure->error;
            }
            break;
        }
        // Other message types are stepped over, whereas a socket message too short for its struct
        // ends the reading with what was gathered so far.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) break;
        inet_diag_msg message;
        std::memcpy(&message, NLMSG_DATA(header), sizeof message);
        DiagSocket socket;
        socket.family = message.idiag_family;
        if (socket.family != AF_INET && socket.family != AF_INET6) continue;
        // An IPv4 address fills 4 bytes; the other 12 stay zero from the initialiser.
        std::memcpy(socket.local_address, message.id.idiag_src, socket.family == AF_INET ? 4 : 16);
        // Ports arrive in network order but are compared in host order: the bytes 0x01 0xBB become
        // 443.
        socket.local_port = ntohs(message.id.idiag_sport);
        socket.uid = message.idiag_uid;
        socket.inode = message.idiag_inode;
        sockets.push_back(socket);
    }
#pragma GCC diagnostic pop
    return sockets;
}

std::optional<DiagSocket> socket_for_endpoint(const std::vector<DiagSocket>& sockets,
                                              const SocketEndpoint& endpoint) {
    const auto address = binary_address(endpoint.address);
    if (!address) return std::nullopt;
    std::optional<DiagSocket> best;
    int best_rank = 0;
    for (const DiagSocket& socket : sockets) {
        if (socket.local_port != endpoint.port) continue;
        // With the bonus below, a held socket ranks 4 (exact address) or 3 (wildcard), one without
        // a file 2 or 1. A held wildcard socket, 1 + 2 = 3, thus beats a closing one on the exact
        // address.
        int rank = match_rank(socket, *address);
        // A socket that no file holds any more (closing) only when nothing better.
        if (rank > 0 && socket.inode != 0) rank += 2;
        // Strictly greater, so the first of equally ranked sockets in the list is kept.
        if (rank > best_rank) {
            best = socket;
            best_rank = rank;
        }
    }
    return best;
}

std::optional<std::vector<DiagSocket>> diag_sockets(SocketProtocol protocol, QString* error) {
    const int netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink < 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    // A kernel that never answers must not hold the lookup's worker for good.
    const timeval patience{kReplyTimeoutSeconds, 0};
    ::setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::vector<DiagSocket> sockets;
    std::optional<QString> problem = dump_family(netlink, AF_INET, protocol, sockets);
    // Both dumps share one socket, so the second starts only once the first has been read to its
    // end, or their replies would mix. If either fails the whole listing does, so that half a list
    // is not taken for a full one.
    if (!problem) problem = dump_family(netlink, AF_INET6, protocol, sockets);
    ::close(netlink);
    if (problem) {
        if (error) *error = *problem;
        return std::nullopt;
    }
    return sockets;
}

QHash<quint64, qint64> processes_holding_sockets(const QSet<quint64>& inodes, uid_t uid,
                                                 const QString& proc_root) {
    QHash<quint64, qint64> found;
    // A copy that shrinks as inodes are found, which is what lets the walk stop early.
    QSet<quint64> wanted = inodes;
    wanted.remove(0);  // no file holds it
    if (wanted.isEmpty()) return found;
    static constexpr char kPrefix[] = "socket:[";
    constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
    const QDir proc(proc_root);
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // Entries of /proc that are not process directories have names that are no positive
        // number.
        if (!numeric || pid <= 0) continue;
        const QByteArray process_dir = QFile::encodeName(proc.filePath(entry));
        struct stat info {};
        // Only this user's own processes are looked into.
        if (::stat(process_dir.constData(), &info) != 0 || info.st_uid != uid) continue;
        const QDir fds(QFile::decodeName(process_dir + "/fd"));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            char target[64];
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            // readlink() adds no terminator and cuts a long target silently, so a full buffer is
            // refused. "socket:[12345]" has length 14, which leaves 14 - 8 - 1 = 5 digits;
            // "socket:[]" has length 9 and is refused as empty.
            if (length <= ssize_t(kPrefixLength) + 1 || std::size_t(length) >= sizeof target ||
                std::memcmp(target, kPrefix, kPrefixLength) != 0 || target[length - 1] != ']')
                continue;
            bool number = false;
            const int digits = int(length - ssize_t(kPrefixLength) - 1);
            const quint64 inode = QByteArray(target + kPrefixLength, digits).toULongLong(&number);
            // remove() is false for an inode not asked for or already found, so a socket shared by
            // several processes, as after fork(), goes to the first one met.
            if (!number || !wanted.remove(inode)) continue;
            found.insert(inode, pid);
            if (wanted.isEmpty()) return found;
        }
    }
    return found;
}

// The endpoints must be of the protocol `sockets` was listed for, since a DiagSocket has no
// protocol to check. Each endpoint starts as unknown and keeps its position in the result.
std::vector<SocketOwner> socket_owners_among(const std::vector<DiagSocket>& sockets,
                                             const QList<SocketEndpoint>& endpoints) {
    // Sockets by port, so that each endpoint is matched against its own few.
    QHash<quint16, std::vector<DiagSocket>> by_port;
    for (const DiagSocket& socket : sockets) by_port[socket.local_port].push_back(socket);
    static const std::vector<DiagSocket> kNone;
    const uid_t self = ::geteuid();
    std::vector<SocketOwner> owners(std::size_t(endpoints.size()));
    // 0 marks an endpoint whose holder is not searched for; it cannot clash with a real inode, as
    // sockets with inode 0 are passed over below.
    std::vector<quint64> own_inodes(owners.size(), 0);
    QSet<quint64> wanted;
    QHash<uid_t, QString> users;  // one look into the user database per user
    for (qsizetype i = 0; i < endpoints.size(); ++i) {
        const auto port = by_port.constFind(endpoints[i].port);
        const auto socket = socket_for_endpoint(port == by_port.cend() ? kNone : *port, endpoints[i]);
        // A socket no file holds is on its way out (TIME_WAIT): its process is gone.
        if (!socket || socket->inode == 0) continue;
        SocketOwner& owner = owners[std::size_t(i)];
        owner.uid = socket->uid;
        auto user = users.find(socket->uid);
        if (user == users.end()) user = users.insert(socket->uid, user_name(socket->uid));
        owner.user = *user;
        // Given to every matched socket first and raised to Process only once a holder and its
        // name are known. One of this user's own sockets whose holder is not found therefore stays
        // OtherUser, with this user's name.
        owner.kind = SocketOwner::Kind::OtherUser;
        if (socket->uid != self) continue;
        own_inodes[std::size_t(i)] = socket->inode;
        wanted.insert(socket->inode);
    }
    const QHash<quint64, qint64> holders = processes_holding_sockets(wanted, self);
    QHash<qint64, QString> names;  // one read of comm per process
    for (std::size_t i = 0; i < owners.size(); ++i) {
        const auto pid = holders.constFind(own_inodes[i]);
        if (own_inodes[i] == 0 || pid == holders.cend()) continue;
        auto name = names.find(*pid);
        if (name == names.end()) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(*pid));
            // The kernel keeps at most 15 bytes and a line feed.
            QString text;
            if (comm.open(QIODevice::ReadOnly)) text = QString::fromLocal8Bit(comm.read(64)).trimmed();
            // An empty text is kept too, so a vanished process is not read again for each socket
            // it held.
            name = names.insert(*pid, text);
        }
        // Gone between the walk and the read: the user is all that is known.
        if (name->isEmpty()) continue;
        owners[i].name = *name;
        owners[i].pid = *pid;
        owners[i].kind = SocketOwner::Kind::Process;
    }
    return owners;
}

SocketOwner find_socket_owner(const SocketEndpoint& endpoint) {
    const auto sockets = diag_sockets(endpoint.protocol);
    // A failed listing gives the same "unknown" as a socket that does not exist.
    if (!sockets) return {};
    // One endpoint in gives one owner out, so front() has an element to return.
    return socket_owners_among(*sockets, {endpoint}).front();
}

}  // namespace kestrune
