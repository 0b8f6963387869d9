#include "capture/process_lookup.h"

#include <QMetaObject>

namespace kestrune {

ProcessLookup::ProcessLookup(QObject* parent) : QObject(parent), worker_([this] { work(); }) {
    qRegisterMetaType<SocketEndpoint>("kestrune::SocketEndpoint");
    qRegisterMetaType<SocketOwner>("kestrune::SocketOwner");
}

ProcessLookup::~ProcessLookup() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void ProcessLookup::request(const SocketEndpoint& endpoint, bool retry_unknown) {
    if (asked_.contains(endpoint)) return;
    const auto known = answers_.constFind(endpoint);
    if (known != answers_.cend() && !(retry_unknown && known->kind == SocketOwner::Kind::Unknown)) return;
    asked_.insert(endpoint, true);
    {
        std::lock_guard lock(mutex_);
        queue_.append(endpoint);
    }
    wake_.notify_one();
}

std::optional<SocketOwner> ProcessLookup::result(const SocketEndpoint& endpoint) const {
    const auto known = answers_.constFind(endpoint);
    if (known == answers_.cend()) return std::nullopt;
    return *known;
}

void ProcessLookup::forget() {
    answers_.clear();
    // Answers still on their way are dropped when they come.
    asked_.clear();
}

void ProcessLookup::work() {
    for (;;) {
        QList<SocketEndpoint> batch;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !queue_.isEmpty(); });
            if (ending_) return;
            batch.swap(queue_);
        }
        // One listing per transport serves the whole batch.
        std::optional<std::vector<DiagSocket>> tcp, udp;
        QList<SocketOwner> owners;
        for (const SocketEndpoint& endpoint : batch) {
            auto& sockets = endpoint.protocol == SocketProtocol::Tcp ? tcp : udp;
            if (!sockets) sockets = diag_sockets(endpoint.protocol).value_or(std::vector<DiagSocket>{});
            owners.append(socket_owner_among(*sockets, endpoint));
        }
        QMetaObject::invokeMethod(
            this, [this, batch, owners] { answer(batch, owners); }, Qt::QueuedConnection);
    }
}

void ProcessLookup::answer(const QList<SocketEndpoint>& endpoints, const QList<SocketOwner>& owners) {
    for (qsizetype i = 0; i < endpoints.size(); ++i) {
        // Asked before a forget(): that answer belongs to the old capture.
        if (!asked_.remove(endpoints[i])) continue;
        answers_.insert(endpoints[i], owners[i]);
        emit resolved(endpoints[i], owners[i]);
    }
}

}  // namespace kestrune
