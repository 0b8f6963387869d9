#pragma once
// Sees every packet of a live capture of this host on the capture thread
// and asks the process lookup for the owner of each end that is an address
// of this host, the first time that end is seen. Asked then, a connection
// that is over in 50 ms still shows its process; asked when a window
// counts or shows the conversation, its socket would long be gone.
#include "records/packet_records.h"
#include "socket_owners/process_lookup.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace kestrune {

// The addresses of this host's interfaces in this network namespace, in
// the text the frame decoding writes (IPv6 without a scope); empty when
// the system will not tell.
QSet<QString> host_addresses();

class LocalSocketWatch {
public:
    // `addresses`: this host's, or absent to read them (host_addresses())
    // at the first packet, on the capture thread.
    explicit LocalSocketWatch(std::shared_ptr<ProcessLookup::Intake> intake,
                              std::optional<QSet<QString>> addresses = std::nullopt);

    // On the capture thread, for every packet the run hands on.
    void see(const PacketEvent& event);

private:
    void see_end(const NetAddress& address, std::optional<quint16> port, SocketProtocol protocol);

    std::shared_ptr<ProcessLookup::Intake> intake_;
    std::optional<QSet<QString>> addresses_;
    // The ends asked in this generation of the lookup's answers. At most
    // two transports times 65536 ports per address of this host, however
    // many conversations a scan makes.
    QSet<SocketEndpoint> seen_;
    quint64 generation_ = 0;
};

}  // namespace kestrune
