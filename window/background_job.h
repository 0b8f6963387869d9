#pragma once
// One long job at a time (a sort, a search, an export) on a thread of its
// own, so that the window goes on painting and taking packets in meanwhile.
// Its result comes back on the owner's thread through the event loop; a job
// called off (by cancel(), by the next start(), by the owner going) is told
// so through its flag, waited for, and its result dropped, also one already
// on its way.
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

class BackgroundJob final : public QObject {
public:
    explicit BackgroundJob(QObject* owner) : QObject(owner) {}
    ~BackgroundJob() override { cancel(); }

    // Runs `work` on a worker; `done` then gets what it gave, on this
    // thread, unless the job was called off first or `work` gave nothing.
    // `work` reads the flag to stop early when the job is called off.
    template <typename Result>
    void start(std::function<std::optional<Result>(const std::atomic_bool& called_off)> work,
               std::function<void(Result)> done) {
        cancel();
        _called_off = std::make_shared<std::atomic_bool>(false);
        const std::uint64_t job = ++_job;
        _thread = QThread::create([this, job, work = std::move(work), done = std::move(done), flag = _called_off] {
            std::optional<Result> result = work(*flag);
            if (flag->load()) return;
            QMetaObject::invokeMethod(
                this,
                [this, job, done, result = std::move(result)]() mutable {
                    if (job != _job) return;
                    _join();
                    if (result) done(std::move(*result));
                },
                Qt::QueuedConnection);
        });
        _thread->start();
    }
    // Calls the running job off and waits for its thread.
    void cancel() {
        ++_job;
        if (!_thread) return;
        _called_off->store(true);
        _join();
    }
    bool running() const { return _thread != nullptr; }

private:
    void _join() {
        if (!_thread) return;
        _thread->wait();
        delete _thread;
        _thread = nullptr;
    }

    QThread* _thread = nullptr;
    std::shared_ptr<std::atomic_bool> _called_off;
    std::uint64_t _job = 0;  // of the latest start(); a result of another is dropped
};

}  // namespace kestrune
