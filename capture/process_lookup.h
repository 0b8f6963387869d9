#pragma once
// Which process owns the local end of a conversation, asked from the GUI
// thread and answered from a worker of its own: each endpoint is looked up
// once (find_socket_owner) and its answer kept. Requests that arrive while
// the worker is busy are answered together from one listing of the
// sockets, so a window that asks for every conversation at once costs one
// dump, not one per conversation.
#include "capture/socket_owner.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrune {

class ProcessLookup : public QObject {
    Q_OBJECT
public:
    explicit ProcessLookup(QObject* parent = nullptr);
    // Waits for the lookup under way, if any; nothing more is answered.
    ~ProcessLookup() override;

    // Asks for the owner of `endpoint`. An endpoint already answered is not
    // looked up again (`result` has it), unless its answer was "unknown"
    // and `retry_unknown` is set: a socket that did not exist yet may now.
    void request(const SocketEndpoint& endpoint, bool retry_unknown = false);
    // The answer, once `resolved` has told it.
    std::optional<SocketOwner> result(const SocketEndpoint& endpoint) const;
    // Forgets every answer (the processes of a new capture are others).
    void forget();

signals:
    // Emitted on this object's thread, once per answer.
    void resolved(const kestrune::SocketEndpoint& endpoint, const kestrune::SocketOwner& owner);

private:
    void work();
    void answer(const QList<SocketEndpoint>& endpoints, const QList<SocketOwner>& owners);

    QHash<SocketEndpoint, SocketOwner> answers_;  // GUI thread only
    QHash<SocketEndpoint, bool> asked_;           // GUI thread only: asked, not answered yet

    std::mutex mutex_;
    std::condition_variable wake_;
    QList<SocketEndpoint> queue_;  // under mutex_
    bool ending_ = false;          // under mutex_
    std::thread worker_;
};

}  // namespace kestrune
