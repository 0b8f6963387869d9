#pragma once
// Which process owns the local end of a conversation, asked from the GUI
// thread or from the capture worker's and answered from a worker of its
// own: each endpoint is looked up once and its answer kept. Requests that
// arrive while the worker is busy are answered together from one listing
// of the sockets and one walk of /proc, so a window that asks for every
// conversation at once costs one dump, not one per conversation. The
// worker files its answers itself: the GUI thread hears of a batch once,
// however many answers it holds, and reads the ones it shows.
#include "socket_owners/socket_owner.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrune {

class ProcessLookup : public QObject {
    Q_OBJECT
public:
    // How many endpoints may wait for the worker. A scan brings endpoints
    // faster than sockets can be looked up, and by the time a long queue
    // were worked through its sockets would be gone: an endpoint that finds
    // the queue full is answered "unknown" without a look.
    static constexpr qsizetype kMaxWaiting = 4096;

    explicit ProcessLookup(QObject* parent = nullptr, qsizetype max_waiting = kMaxWaiting);
    // Waits for the lookup under way, if any; nothing more is answered.
    ~ProcessLookup() override;

    // Asks for the owner of `endpoint` (GUI thread). An endpoint already
    // answered is not looked up again (`result` has it), unless its answer
    // was "unknown" and `retry_unknown` is set: a socket that did not exist
    // yet may now.
    void request(const SocketEndpoint& endpoint, bool retry_unknown = false);
    // The answer, once it has come; from any thread.
    std::optional<SocketOwner> result(const SocketEndpoint& endpoint) const;
    // Forgets every answer (the processes of a new capture are others).
    void forget();

    // Where another thread asks, without the GUI thread's bookkeeping: it
    // asks each endpoint once per generation (forget() begins a new one;
    // answers to the asks of an older one are dropped). Outlives the lookup:
    // asks after its end are dropped.
    class Intake {
    public:
        void ask(const SocketEndpoint& endpoint, quint64 generation);
        quint64 generation() const { return generation_.load(std::memory_order_relaxed); }

    private:
        friend class ProcessLookup;
        struct Asked {
            SocketEndpoint endpoint;
            quint64 generation = 0;
            bool requested = false;  // through request(): told by `resolved`
        };
        explicit Intake(qsizetype max_waiting) : max_waiting_(max_waiting) {}
        void put(Asked asked);

        std::mutex queue_mutex_;
        std::condition_variable wake_;
        QList<Asked> waiting_;      // under queue_mutex_: to be looked up
        QList<Asked> passed_over_;  // under queue_mutex_: came while the queue was full
        bool ending_ = false;       // under queue_mutex_
        const qsizetype max_waiting_;

        mutable std::mutex answers_mutex_;
        QHash<SocketEndpoint, SocketOwner> answers_;  // under answers_mutex_
        std::atomic<quint64> generation_{0};          // changed under answers_mutex_
    };
    std::shared_ptr<Intake> intake() const { return intake_; }

signals:
    // Emitted on this object's thread, once per answer to a request().
    void resolved(const kestrune::SocketEndpoint& endpoint, const kestrune::SocketOwner& owner);
    // Emitted on this object's thread once per batch of answers filed.
    void answered();

private:
    using Asked = Intake::Asked;
    void work();
    // Files the batch's answers of the current generation; the requested
    // ones among them are returned, to be told.
    QList<QPair<SocketEndpoint, SocketOwner>> file(const QList<Asked>& asked,
                                                   const std::vector<SocketOwner>& owners);
    void tell(const QList<QPair<SocketEndpoint, SocketOwner>>& requested, quint64 generation);

    QHash<SocketEndpoint, bool> asked_;  // GUI thread only: requested, not answered yet

    std::shared_ptr<Intake> intake_;
    std::thread worker_;
};

}  // namespace kestrune
