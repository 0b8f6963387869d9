/*
 * Finds the owners of sockets on a worker thread and hands the answers back to the object's own
 * thread. Questions enter the intake under its mutex, the worker takes them in batches, and
 * answer() is queued to store the results and emit them. The answers and the marks of open
 * requests have no lock, so request(), result() and forget() belong on the thread that runs
 * answer().
 */
#include "capture/process_lookup.h"

#include <QMetaObject>

namespace kestrune {

ProcessLookup::ProcessLookup(QObject* parent, qsizetype max_waiting)
    : QObject(parent), intake_(new Intake(max_waiting)), worker_([this] { work(); }) {
    qRegisterMetaType<SocketEndpoint>("kestrune::SocketEndpoint");
    qRegisterMetaType<SocketOwner>("kestrune::SocketOwner");
}

ProcessLookup::~ProcessLookup() {
    {
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // going to sleep. The join then waits for a batch under way to finish.
        std::lock_guard lock(intake_->mutex_);
        intake_->ending_ = true;
        intake_->waiting_.clear();
        intake_->passed_over_.clear();
    }
    intake_->wake_.notify_all();
    worker_.join();
}

void ProcessLookup::Intake::ask(const SocketEndpoint& endpoint, quint64 generation) {
    {
        std::lock_guard lock(mutex_);
        if (ending_) return;
        (waiting_.size() < max_waiting_ ? waiting_ : passed_over_).append({endpoint, generation});
    }
    wake_.notify_one();
}

// An endpoint with an open request is not queued again. A known answer also ends the matter,
// unless it is Unknown and the caller wants a retry.
void ProcessLookup::request(const SocketEndpoint& endpoint, bool retry_unknown) {
    if (asked_.contains(endpoint)) return;
    const auto known = answers_.constFind(endpoint);
    if (known != answers_.cend() && !(retry_unknown && known->kind == SocketOwner::Kind::Unknown)) return;
    asked_.insert(endpoint, true);
    intake_->ask(endpoint, intake_->generation());
}

std::optional<SocketOwner> ProcessLookup::result(const SocketEndpoint& endpoint) const {
    const auto known = answers_.constFind(endpoint);
    if (known == answers_.cend()) return std::nullopt;
    return *known;
}

// A question asked in generation 4 is skipped once this makes it 5. Since the marks are cleared
// too, the same endpoint can be requested again at once.
void ProcessLookup::forget() {
    answers_.clear();
    asked_.clear();
    // Answers still on their way belong to the old generation: dropped when they come.
    intake_->generation_.fetch_add(1, std::memory_order_relaxed);
}

void ProcessLookup::work() {
    Intake& intake = *intake_;
    for (;;) {
        QList<Asked> batch, passed_over;
        {
            std::unique_lock lock(intake.mutex_);
            intake.wake_.wait(lock, [&] {
                return intake.ending_ || !intake.waiting_.isEmpty() || !intake.passed_over_.isEmpty();
            });
            if (intake.ending_) return;
            // Swapping empties the intake in one step, so the slow lookup runs without the lock
            // and new questions gather for the next batch.
            batch.swap(intake.waiting_);
            passed_over.swap(intake.passed_over_);
        }
        // One listing per transport and one walk of /proc serve the whole batch.
        std::vector<SocketOwner> owners(std::size_t(batch.size()));
        for (SocketProtocol protocol : {SocketProtocol::Tcp, SocketProtocol::Udp}) {
            QList<SocketEndpoint> endpoints;
            // The places lead each answer back to its question: for a batch of Tcp, Udp, Tcp, the
            // Tcp round has places 0 and 2, and found[1] goes to owners[2].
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
        // Appended behind the looked-up questions, so that the indexes of `batch` and `owners`
        // still agree.
        batch += passed_over;
        owners.resize(std::size_t(batch.size()));  // the passed-over ones: "unknown"
        QMetaObject::invokeMethod(
            this, [this, batch, owners = std::move(owners)] { answer(batch, owners); }, Qt::QueuedConnection);
    }
}

void ProcessLookup::answer(const QList<Asked>& asked, const std::vector<SocketOwner>& owners) {
    const quint64 current = intake_->generation();
    for (qsizetype i = 0; i < asked.size(); ++i) {
        // Skipped before the mark is removed, because the mark may by now belong to a newer
        // request for the same endpoint.
        if (asked[i].generation != current) continue;
        const SocketEndpoint& endpoint = asked[i].endpoint;
        const bool requested = asked_.remove(endpoint);
        // Asked by the capture's thread as well as requested: told once.
        const auto known = answers_.constFind(endpoint);
        const SocketOwner& owner = owners[std::size_t(i)];
        // A requested answer is emitted even when unchanged, so a retry that ends in Unknown again
        // is still reported.
        if (!requested && known != answers_.cend() && *known == owner) continue;
        answers_.insert(endpoint, owner);
        emit resolved(endpoint, owner);
    }
}

}  // namespace kestrune
