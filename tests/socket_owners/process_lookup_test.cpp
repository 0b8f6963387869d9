// The owner of a local endpoint, found through the kernel's socket
// diagnostics and /proc for real sockets of this test and of another user,
// and the reading of sock_diag replies that lie about their lengths.
#include "socket_owners/local_socket_watch.h"
#include "socket_owners/process_lookup.h"
#include "socket_owners/socket_owner.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/shown_fields.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace kestrune::test {
namespace {

// The sockets are opened by the test itself, so the right answer is known beforehand: this
// process's id and name. Both transports go through the same steps.
TEST(SocketOwner, OwnTcpListenerAndUdpSocketAreThisProcess) {
    for (SocketProtocol protocol : {SocketProtocol::Tcp, SocketProtocol::Udp}) {
        SCOPED_TRACE(protocol == SocketProtocol::Tcp ? "tcp" : "udp");
        LoopbackSocket socket(protocol);
        // Port 0 would mean that the socket was never bound, and the lookups below would say
        // nothing.
        ASSERT_NE(socket.endpoint.port, 0);
        const SocketOwner owner = find_socket_owner(socket.endpoint);
        EXPECT_EQ(owner.kind, SocketOwner::Kind::Process);
        EXPECT_EQ(owner.pid, qint64(getpid()));
        EXPECT_EQ(owner.name, own_name());
        EXPECT_EQ(socket_owner_text(owner), own_name() + " (" + QString::number(getpid()) + ")");

        // The other transport on the same port is someone else, or no one.
        SocketEndpoint other = socket.endpoint;
        other.protocol = protocol == SocketProtocol::Tcp ? SocketProtocol::Udp : SocketProtocol::Tcp;
        // Only the process id is compared, because an unrelated process may really hold that port
        // on the other transport.
        EXPECT_NE(find_socket_owner(other).pid, qint64(getpid()));

        // Gone: "unknown", not an error and not an old answer.
        socket.close();
        // The endpoint still holds the address and port after the close, so the very same question
        // is asked a second time.
        const SocketOwner gone = find_socket_owner(socket.endpoint);
        EXPECT_EQ(gone.kind, SocketOwner::Kind::Unknown);
        EXPECT_EQ(socket_owner_text(gone), "unknown");
    }
}

TEST(SocketOwner, AnotherUsersListenerGivesItsUserName) {
    // Only root may start a process under another user's id, so other users skip this test.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as nobody";
    // A listener of nobody's on loopback: its port on standard output, then
    // it waits until its input closes.
    QProcess listener;
    // Binding to port 0 lets the kernel choose a free port. Without the flush the number would
    // stay in Python's buffer, as standard output is a pipe here, and the wait for it would time
    // out.
    listener.start("setpriv",
                   {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c",
                    "import socket,sys\n"
                    "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen()\n"
                    "print(s.getsockname()[1], flush=True); sys.stdin.read()\n"});
    ASSERT_TRUE(listener.waitForStarted());
    // The script prints after listen(), so once there is something to read the socket is already
    // listening. If nothing comes, the script's error output explains why.
    ASSERT_TRUE(listener.waitForReadyRead(kEventWaitMs)) << listener.readAllStandardError().toStdString();
    // Text that is not a number becomes 0, which the next check catches.
    const quint16 port = quint16(listener.readLine().trimmed().toUInt());
    ASSERT_NE(port, 0);
    const SocketOwner owner = find_socket_owner({"127.0.0.1", port, SocketProtocol::Tcp});
    EXPECT_EQ(owner.kind, SocketOwner::Kind::OtherUser);
    EXPECT_EQ(owner.user, "nobody");
    EXPECT_EQ(owner.pid, 0);  // another user's processes are not looked into
    EXPECT_EQ(socket_owner_text(owner), "user nobody");
    // The end of its input is what lets the script's read() return; without this the listener
    // would still be running when the wait below ends.
    listener.closeWriteChannel();
    EXPECT_TRUE(listener.waitForFinished(kEventWaitMs));
}

TEST(SocketOwner, WildcardAndMappedBindingsTakeTheAddress) {
    // The last number of each socket is its inode, different for each one that can be chosen, so
    // the answer shows which one it was. An address left empty is all zeros, the wildcard.
    DiagSocket any4{AF_INET, {}, 5353, 0, 11};
    DiagSocket exact4{AF_INET, {127, 0, 0, 1}, 5353, 0, 12};
    // Inode 0 marks a socket that no process holds any more. It fits the endpoint exactly, yet
    // must give way to the wildcard socket.
    DiagSocket closing4{AF_INET, {127, 0, 0, 1}, 5353, 0, 0};
    DiagSocket any6{AF_INET6, {}, 8080, 0, 13};
    DiagSocket other_port{AF_INET, {127, 0, 0, 1}, 5354, 0, 14};
    // The exact address wins over the wildcard; the next line swaps the two to show that the order
    // of the list does not decide.
    EXPECT_EQ(socket_for_endpoint({any4, exact4}, {"127.0.0.1", 5353})->inode, 12u);
    EXPECT_EQ(socket_for_endpoint({exact4, any4}, {"127.0.0.1", 5353})->inode, 12u);
    EXPECT_EQ(socket_for_endpoint({closing4, any4}, {"127.0.0.1", 5353})->inode, 11u);
    // An IPv6 wildcard socket takes IPv4 addresses as well. The reverse does not hold: an IPv4
    // socket is no match for an IPv6 address.
    EXPECT_EQ(socket_for_endpoint({any6}, {"192.0.2.1", 8080})->inode, 13u);
    EXPECT_EQ(socket_for_endpoint({any6}, {"2001:db8::1", 8080})->inode, 13u);
    EXPECT_FALSE(socket_for_endpoint({exact4}, {"2001:db8::1", 5353}));
    EXPECT_FALSE(socket_for_endpoint({other_port}, {"127.0.0.1", 5353}));
    EXPECT_FALSE(socket_for_endpoint({exact4}, {"not an address", 5353}));
    EXPECT_FALSE(socket_for_endpoint({exact4}, {QString::fromLatin1("127.0.0.1\0x", 11), 5353}));
}

// --- replies as the kernel might send them, and as it must not -------------

QByteArray message(quint16 type, const QByteArray& payload, int claimed_extra = 0) {
    nlmsghdr header{};
    // Only the length written in the header is shifted by claimed_extra; the bytes that follow
    // stay as they are. With 4 bytes of payload and nothing extra it is 16 + 4 = 20.
    header.nlmsg_len = quint32(int(NLMSG_LENGTH(payload.size())) + claimed_extra);
    header.nlmsg_type = type;
    QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes += payload;
    // Netlink messages start at multiples of four bytes, so zeros fill the gap before the next
    // one. A payload of 2 bytes makes 18, and two zeros bring it to 20. The header's length does
    // not count them.
    bytes.append(QByteArray(NLMSG_ALIGN(bytes.size()) - bytes.size(), '\0'));
    return bytes;
}

QByteArray diag(quint16 port, quint32 inode) {
    inet_diag_msg m{};
    m.idiag_family = AF_INET;
    // Port and address are in network byte order, as in the kernel's replies, while user id and
    // inode are in the host's. The fields not set here stay zero.
    m.id.idiag_sport = htons(port);
    m.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    m.idiag_uid = 1000;
    m.idiag_inode = inode;
    return QByteArray(reinterpret_cast<const char*>(&m), sizeof m);
}

TEST(SockDiagReply, LengthsAreCheckedAndAMessageThatDoesNotFitEndsTheReading) {
    nlmsgerr failure{};
    // The kernel sends error numbers negated; the parser is expected to hand back the positive
    // one.
    failure.error = -EPERM;
    const QByteArray error_payload(reinterpret_cast<const char*>(&failure), sizeof failure);
    // This message is the first one accepted in every case that expects a socket, which is what
    // the checks of port 80 and inode 7 at the end of the loop rely on.
    const QByteArray one = message(SOCK_DIAG_BY_FAMILY, diag(80, 7));
    const QByteArray done = message(NLMSG_DONE, QByteArray(4, '\0'));
    struct Case {
        const char* name;
        QByteArray bytes;
        // Sockets read before a broken message are kept, and nothing after it is: the good message
        // behind the one too short for its type is not counted. A message of an unknown type is
        // passed over instead, and the reading goes on.
        std::size_t sockets;
        // True after the end message and after an error, even one too short to hold a number.
        // False means that no such message was reached, whether more is to come or the reading
        // broke off.
        bool finished;
        int error;
    } cases[] = {
        {"two and the end", one + message(SOCK_DIAG_BY_FAMILY, diag(81, 8)) + done, 2, true, 0},
        {"more to come", one, 1, false, 0},
        {"error", message(NLMSG_ERROR, error_payload), 0, true, EPERM},
        {"error too short to say", message(NLMSG_ERROR, QByteArray(2, '\0')), 0, true, 0},
        {"cut inside the header", one + one.left(8), 1, false, 0},
        {"cut inside the message", one + one.left(one.size() - 8), 1, false, 0},
        {"claims more than there is", one + message(SOCK_DIAG_BY_FAMILY, diag(82, 9), 4096), 1, false, 0},
        {"claims less than a header",
         message(SOCK_DIAG_BY_FAMILY, diag(82, 9), -int(NLMSG_LENGTH(0)) - 4) + one, 0, false, 0},
        {"too short for its type", message(SOCK_DIAG_BY_FAMILY, QByteArray(8, '\0')) + one, 0, false, 0},
        {"another type is passed over", message(0x42, QByteArray(12, 'x')) + one + done, 1, true, 0},
        {"empty", QByteArray(), 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied so that the parser sees a buffer of exactly that size.
        std::vector<char> buffer(c.bytes.begin(), c.bytes.end());
        bool finished = false;
        // No case expects -1, so a 0 found afterwards must have been written by the parser.
        int error = -1;
        const auto sockets = parse_diag_reply(buffer.data(), buffer.size(), &finished, &error);
        EXPECT_EQ(sockets.size(), c.sockets);
        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(error, c.error);
        if (!sockets.empty()) {
            EXPECT_EQ(sockets[0].local_port, 80);
            EXPECT_EQ(sockets[0].inode, 7u);
            EXPECT_EQ(sockets[0].uid, 1000u);
            EXPECT_EQ(sockets[0].local_address[0], 127);
        }
    }
}

// --- the worker -------------------------------------------------------------

TEST(ProcessLookup, AnswersOnItsWorkerOnceAndKeepsTheAnswer) {
    LoopbackSocket tcp(SocketProtocol::Tcp);
    LoopbackSocket udp(SocketProtocol::Udp);
    LoopbackSocket closed(SocketProtocol::Udp);
    const SocketEndpoint nobody_there = closed.endpoint;
    // Closing gives the port back, which leaves an endpoint that was valid a moment ago and now
    // has no owner.
    closed.close();
    ProcessLookup lookup;
    QSignalSpy resolved(&lookup, &ProcessLookup::resolved);
    // The repeats arrive while the first round is still unanswered, so they must be recognised as
    // pending and not only as already known.
    for (int i = 0; i < 3; ++i) {
        lookup.request(tcp.endpoint);
        lookup.request(udp.endpoint);
        lookup.request(nobody_there);
    }
    // Asking does not look anything up on the spot; the result stays empty until the worker's
    // answer has come in.
    EXPECT_FALSE(lookup.result(tcp.endpoint));
    EXPECT_TRUE(QTest::qWaitFor([&] { return resolved.size() >= 3; }, kEventWaitMs));
    // The wait ends at the third signal. This lets a surplus one that is already queued arrive, so
    // that the exact count below can catch it.
    QCoreApplication::processEvents();
    EXPECT_EQ(resolved.size(), 3);  // asked three times each, looked up once each
    EXPECT_EQ(lookup.result(tcp.endpoint)->pid, qint64(getpid()));
    EXPECT_EQ(lookup.result(udp.endpoint)->pid, qint64(getpid()));
    EXPECT_EQ(lookup.result(nobody_there)->kind, SocketOwner::Kind::Unknown);

    // Known answers are not asked again; an unknown one may be.
    lookup.request(tcp.endpoint, true);
    lookup.request(nobody_there, true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return resolved.size() >= 4; }, kEventWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(resolved.size(), 4);
    // Shows that the fourth signal belongs to the unknown endpoint and not to the listener.
    EXPECT_EQ(resolved.last().at(0).value<SocketEndpoint>(), nobody_there);

    // Forgetting drops known owners too, not just the unknown ones.
    lookup.forget();
    EXPECT_FALSE(lookup.result(tcp.endpoint));
}

// Asked from another thread, past the queue's bound: every endpoint is
// answered, and what found the queue full is "unknown" without a look,
// even for a socket that is there.
TEST(ProcessLookup, AsksPastTheBoundAreAnsweredUnknown) {
    LoopbackSocket tcp(SocketProtocol::Tcp);
    constexpr int kScan = 20000;
    const auto scanned = [](int i) {
        return SocketEndpoint{QStringLiteral("198.51.100.%1").arg(i % 200 + 1), quint16(1000 + i / 200),
                              SocketProtocol::Udp};
    };
    // With a bound of 0 every ask finds the queue full, the one for the real listener included.
    // With the usual bound the listener is asked first, while there is still room, and so its
    // process is found.
    for (qsizetype bound : {qsizetype(0), ProcessLookup::kMaxWaiting}) {
        SCOPED_TRACE(bound);
        ProcessLookup lookup(nullptr, bound);
        QSignalSpy answered(&lookup, &ProcessLookup::answered);
        const auto intake = lookup.intake();
        std::thread asker([&] {
            // The generation is read afresh for each ask, so none of them counts as made before a
            // forget().
            intake->ask(tcp.endpoint, intake->generation());
            for (int i = 0; i < kScan; ++i) intake->ask(scanned(i), intake->generation());
        });
        // From here on everything has been asked, and only answers are still to come.
        asker.join();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return lookup.result(scanned(kScan - 1)).has_value(); }, kEventWaitMs));
        // Stops at the first endpoint without an answer, which would otherwise be reported up to
        // 20000 times.
        for (int i = 0; i < kScan; ++i) ASSERT_TRUE(lookup.result(scanned(i))) << i;
        ASSERT_TRUE(lookup.result(tcp.endpoint));
        EXPECT_EQ(lookup.result(tcp.endpoint)->kind,
                  bound == 0 ? SocketOwner::Kind::Unknown : SocketOwner::Kind::Process);
        // The GUI thread hears of batches, not of each answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !answered.isEmpty(); }, kEventWaitMs));
        // 20001 endpoints were answered, so fewer than 1000 signals is only possible if many
        // answers share one.
        EXPECT_LT(answered.size(), 1000);
    }
}

PacketEvent packet(const char* protocol, const char* src, const char* src_port, const char* dst,
                   const char* dst_port) {
    PacketEvent event;
    // The fields go through the same text conversions as elsewhere in the tests, so a caller can
    // write "N/A" for a packet that has no port.
    event.protocol = protocol_named(QString::fromLatin1(protocol));
    event.src_ip = address(QString::fromLatin1(src));
    event.src_port = port(QString::fromLatin1(src_port));
    event.dst_ip = address(QString::fromLatin1(dst));
    event.dst_port = port(QString::fromLatin1(dst_port));
    return event;
}

TEST(LocalSocketWatch, AsksEachEndOfThisHostOnceAGeneration) {
    ProcessLookup lookup;
    // The host's addresses are given here and not read from the machine, so the result does not
    // depend on where the test runs. No sockets need to exist for them either: "unknown" is an
    // answer too, and having one shows that the endpoint was asked for.
    LocalSocketWatch watch(lookup.intake(), QSet<QString>{"198.51.100.1", "2001:db8::1"});
    // Kept by name because the same packet is seen once more after the forget() below.
    const PacketEvent first = packet("TCP", "198.51.100.1", "40000", "203.0.113.5", "80");
    for (const PacketEvent& event : {
             first,
             packet("TCP", "203.0.113.5", "80", "198.51.100.1", "40000"),  // the reply: the same end
             packet("UDP", "203.0.113.5", "53", "198.51.100.1", "40000"),  // another transport
             packet("TCP", "198.51.100.1", "2000", "198.51.100.1", "3000"),  // both ends
             packet("TCP", "2001:db8::1", "443", "2001:db8::2", "5000"),
             packet("ICMP", "198.51.100.1", "N/A", "203.0.113.5", "N/A"),
             packet("TCP", "198.51.100.1", "N/A", "203.0.113.5", "N/A"),  // a fragment
             packet("TCP", "198.51.100.7", "1", "203.0.113.5", "2"),      // neither end
             packet("UDP", "198.51.100.1", "9", "203.0.113.5", "9"),      // the last one asked
         })
        watch.see(event);
    // Asks are answered in order: once the last is in, all are.
    const SocketEndpoint last{"198.51.100.1", 9, SocketProtocol::Udp};
    // Must hold before going on, since an endpoint missing below would otherwise perhaps just not
    // be answered yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookup.result(last).has_value(); }, kEventWaitMs));
    for (const SocketEndpoint& asked : std::initializer_list<SocketEndpoint>{
             {"198.51.100.1", 40000, SocketProtocol::Tcp},
             {"198.51.100.1", 40000, SocketProtocol::Udp},
             {"198.51.100.1", 2000, SocketProtocol::Tcp},
             {"198.51.100.1", 3000, SocketProtocol::Tcp},
             {"2001:db8::1", 443, SocketProtocol::Tcp}})
        EXPECT_TRUE(lookup.result(asked)) << asked.address.toStdString() << ' ' << asked.port;
    // The far ends of the connections, the port 0 that a packet without ports might be asked with,
    // and an address that is not among the host's.
    for (const SocketEndpoint& not_asked : std::initializer_list<SocketEndpoint>{
             {"203.0.113.5", 80, SocketProtocol::Tcp},
             {"203.0.113.5", 53, SocketProtocol::Udp},
             {"2001:db8::2", 5000, SocketProtocol::Tcp},
             {"198.51.100.1", 0, SocketProtocol::Tcp},
             {"198.51.100.7", 1, SocketProtocol::Tcp}})
        EXPECT_FALSE(lookup.result(not_asked)) << not_asked.address.toStdString() << ' ' << not_asked.port;

    // Forgotten (CLEAR): asked again at its next packet, and only then.
    lookup.forget();
    watch.see(first);
    // No protocol is given, so this relies on the default being TCP, the transport of the first
    // packet.
    const SocketEndpoint first_end{"198.51.100.1", 40000};
    EXPECT_TRUE(QTest::qWaitFor([&] { return lookup.result(first_end).has_value(); }, kEventWaitMs));
    // Its packet was not seen again, so its earlier answer must be gone and no new one may have
    // come.
    EXPECT_FALSE(lookup.result(last));
}

TEST(LocalSocketWatch, HostAddressesAreInTheFrameDecodingsText) {
    const QSet<QString> addresses = host_addresses();
    EXPECT_TRUE(addresses.contains("127.0.0.1"));
    // The addresses are kept in a set of strings and are found by their exact text. An IPv6
    // address with capital hex digits would never equal the lower-case text of a packet's address.
    for (const QString& address : addresses) EXPECT_EQ(address, address.toLower()) << address.toStdString();
}

}  // namespace
}  // namespace kestrune::test
