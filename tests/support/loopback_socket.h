#pragma once
// Sockets of this process on 127.0.0.1, for the tests that look up whose
// socket an endpoint is.
#include "socket_owners/socket_owner.h"

#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune::test {

// A socket bound to an ephemeral port of 127.0.0.1; a TCP one listens. Its
// endpoint's port is 0 when binding failed; closed, its port is just freed.
struct LoopbackSocket {
    explicit LoopbackSocket(SocketProtocol protocol) {
        fd = ::socket(AF_INET, (protocol == SocketProtocol::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                      0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0) return;
        if (protocol == SocketProtocol::Tcp && ::listen(fd, 1) != 0) return;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        endpoint = {QStringLiteral("127.0.0.1"), ntohs(address.sin_port), protocol};
    }
    ~LoopbackSocket() { close(); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd = -1;
    SocketEndpoint endpoint;
};

// This process's name, as the kernel keeps it.
inline QString own_name() {
    QFile comm("/proc/self/comm");
    EXPECT_TRUE(comm.open(QIODevice::ReadOnly));
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

}  // namespace kestrune::test
