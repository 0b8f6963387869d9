/*
 * Finds the processes behind socket ends on a worker thread and files the answers in a table under
 * answers_mutex_. Asks are queued in the Intake; work() takes the queue as one batch, looks it up,
 * files it and posts tell() to this object's thread, which emits the signals. Each ask carries a
 * generation number: forget() raises the current one, and answers to older asks are dropped.
 * asked_ has no lock, so request() and forget() belong on the thread where tell() runs.
 */
#include "socket_owners/process_lookup.h"

#include <QMetaObject>

namespace kestrune {
namespace {

// Answers are filed this many at a time, so that a reader on the GUI
// thread never waits long for the lock.
constexpr qsizetype kFiledAtOnce = 1024;

}  // namespace

// The thread starts in the initialiser list and uses intake_ at once, so the class must declare
// intake_ before worker_.
ProcessLookup::ProcessLookup(QObject* parent, qsizetype max_waiting)
    : QObject(parent), intake_(new Intake(max_waiting)), worker_([this] { work(); }) {
    qRegisterMetaType<SocketEndpoint>("kestrune::SocketEndpoint");
    qRegisterMetaType<SocketOwner>("kestrune::SocketOwner");
}

ProcessLookup::~ProcessLookup() {
    {
        // Set under the queue's lock, so the worker cannot miss it between testing its condition
        // and going to sleep. A batch already taken is finished before join() returns.
        std::lock_guard lock(intake_->queue_mutex_);
        intake_->ending_ = true;
        intake_->waiting_.clear();
        intake_->passed_over_.clear();
    }
    intake_->wake_.notify_all();
    worker_.join();
}

void ProcessLookup::Intake::ask(const SocketEndpoint& endpoint, quint64 generation) {
    put({endpoint, generation, false});
}

// Past max_waiting_ an ask is still kept, but in passed_over_, which is answered without a lookup:
// with a limit of 2, the third ask before the worker wakes goes there.
void ProcessLookup::Intake::put(Asked asked) {
    {
        std::lock_guard lock(queue_mutex_);
        if (ending_) return;
        (waiting_.size() < max_waiting_ ? waiting_ : passed_over_).append(std::move(asked));
    }
    wake_.notify_one();
}

// Does nothing while the same end is still being asked or has an answer, unless that answer is
// Unknown and a retry is wanted.
void ProcessLookup::request(const SocketEndpoint& endpoint, bool retry_unknown) {
    if (asked_.contains(endpoint)) return;
    const auto known = result(endpoint);
    if (known && !(retry_unknown && known->kind == SocketOwner::Kind::Unknown)) return;
    asked_.insert(endpoint, true);
    intake_->put({endpoint, intake_->generation(), true});
}

std::optional<SocketOwner> ProcessLookup::result(const SocketEndpoint& endpoint) const {
    std::lock_guard lock(intake_->answers_mutex_);
    const auto known = intake_->answers_.constFind(endpoint);
    if (known == intake_->answers_.cend()) return std::nullopt;
    return *known;
}

void ProcessLookup::forget() {
    asked_.clear();
    // Declared outside the block so that the old entries are freed after the lock is released.
    QHash<SocketEndpoint, SocketOwner> old;
    {
        std::lock_guard lock(intake_->answers_mutex_);
        // Answers still on their way belong to the old generation: dropped when they come.
        intake_->generation_.fetch_add(1, std::memory_order_relaxed);
        old.swap(intake_->answers_);
    }
}

void ProcessLookup::work() {
    Intake& intake = *intake_;
    for (;;) {
        QList<Asked> batch, passed_over;
        {
            std::unique_lock lock(intake.queue_mutex_);
            intake.wake_.wait(lock, [&] {
                return intake.ending_ || !intake.waiting_.isEmpty() || !intake.passed_over_.isEmpty();
            });
            if (intake.ending_) return;
            // Swapped out whole, so that ask() does not wait for the lock during the slow lookup.
            batch.swap(intake.waiting_);
            passed_over.swap(intake.passed_over_);
        }
        // One listing per transport and one walk of /proc serve the whole batch.
        std::vector<SocketOwner> owners(std::size_t(batch.size()));
        for (SocketProtocol protocol : {SocketProtocol::Tcp, SocketProtocol::Udp}) {
            QList<SocketEndpoint> endpoints;
            // Where each endpoint stood in the batch: for UDP, TCP, UDP the UDP round holds 0 and
            // 2, so found[1] goes to owners[2].
            std::vector<std::size_t> places;
            for (qsizetype i = 0; i < batch.size(); ++i) {
                if (batch[i].endpoint.protocol != protocol) continue;
                endpoints.append(batch[i].endpoint);
                places.push_back(std::size_t(i));
            }
            if (endpoints.isEmpty()) continue;
            const auto sockets = diag_sockets(protocol).value_or(std::vector<DiagSocket>{});
            const std::vector<SocketOwner> found = socket_owners_among(sockets, endpoints);
            for (std::size_t k = 0; k < places.size(); ++k) owners[places[k]] = found[k];
        }
        batch += passed_over;
        owners.resize(std::size_t(batch.size()));  // the passed-over ones: "unknown"
        // Read before filing: were it read after, a forget() in between would let old answers pass
        // tell() as current.
        const quint64 generation = intake.generation();
        const auto requested = file(batch, owners);
        QMetaObject::invokeMethod(
            this, [this, requested, generation] { tell(requested, generation); }, Qt::QueuedConnection);
    }
}

QList<QPair<SocketEndpoint, SocketOwner>> ProcessLookup::file(const QList<Asked>& asked,
                                                              const std::vector<SocketOwner>& owners) {
    QList<QPair<SocketEndpoint, SocketOwner>> requested;
    Intake& intake = *intake_;
    for (qsizetype from = 0; from < asked.size(); from += kFiledAtOnce) {
        std::lock_guard lock(intake.answers_mutex_);
        // Compared under the lock in which forget() raises it, so no outdated answer lands in the
        // new table. 2500 answers take the lock three times.
        const quint64 current = intake.generation();
        for (qsizetype i = from; i < std::min(asked.size(), from + kFiledAtOnce); ++i) {
            if (asked[i].generation != current) continue;
            intake.answers_.insert(asked[i].endpoint, owners[std::size_t(i)]);
            if (asked[i].requested) requested.append({asked[i].endpoint, owners[std::size_t(i)]});
        }
    }
    return requested;
}

void ProcessLookup::tell(const QList<QPair<SocketEndpoint, SocketOwner>>& requested, quint64 generation) {
    // Filed before a forget(): that batch belonged to the old capture.
    if (generation != intake_->generation()) return;
    for (const auto& [endpoint, owner] : requested) {
        // Removed before the signal, so that a slot may request the same end again.
        asked_.remove(endpoint);
        emit resolved(endpoint, owner);
    }
    // Sent even when `requested` is empty, as answers to Intake::ask() are filed without a
    // resolved().
    emit answered();
}

}  // namespace kestrune
