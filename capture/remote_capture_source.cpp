#include "capture/remote_capture_source.h"

#include "capture/stoppable_stream.h"
#include "capture_files/pcap_file_reader.h"
#include "records/frame_source_names.h"
#include "records/sourced_frame.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace kestrune {
namespace {

// ssh's standard error is kept up to this much; the rest is read and passed over.
constexpr std::size_t kMaxErrorText = 64 * 1024;
// How long ssh may take to end once its input is closed, before it is terminated.
constexpr auto kSshEndWait = std::chrono::milliseconds(3000);

QString system_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Sets the descriptor to -1, so a second call does nothing: stop() and the end of run both close
// the input end, in either order.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Polls every 5 ms instead of blocking, so that a child that ignores its closed input can be
// signalled. After 3000 ms it gets SIGTERM, and if the next pass still finds it running, SIGKILL
// and a blocking wait, which leaves no zombie. Should waitpid fail with anything but EINTR, status
// is still 0, which the caller reads as exit status 0.
int wait_status_of(pid_t pid) {
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + kSshEndWait;
    bool terminated = false;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return status;
        if (std::chrono::steady_clock::now() > give_up) {
            if (terminated) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return status;
            }
            ::kill(pid, SIGTERM);
            terminated = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

// Works line by line and drops what ssh and tcpdump also print on a good run. "tcpdump: eth9: No
// such device", then "0 packets captured", gives just the first line.
QString remote_failure_text(const QString& standard_error) {
    QStringList said;
    for (QString line : standard_error.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (line.startsWith(QLatin1String("tcpdump: listening on"))) continue;
        // ssh's note on a host key it has just learnt.
        if (line.startsWith(QLatin1String("Warning: Permanently added"))) continue;
        if (line.contains(QLatin1String(" packets captured")) ||
            line.contains(QLatin1String(" packets received by filter")) ||
            line.contains(QLatin1String(" packets dropped by kernel")))
            continue;
        said << line;
    }
    return said.join(QStringLiteral("; "));
}

struct RemoteCaptureSource::Session {
    RemoteTarget target;
    std::mutex mutex;  // the stop comes from other threads
    pid_t pid = -1;
    int input_fd = -1;
    StoppableStream* stream = nullptr;
    // Never cleared: a stop that comes before ssh has started is still found set when run checks
    // it.
    bool stopped = false;

    void stop() {
        std::lock_guard lock(mutex);
        stopped = true;
        close_fd(input_fd);
        if (stream) stream->stop();
    }
    void terminate() {
        std::lock_guard lock(mutex);
        // The test matters: kill with -1, the value while no ssh runs, would signal every process
        // the user may signal.
        if (pid > 0) ::kill(pid, SIGTERM);
    }

    // Runs ssh and reads its stream to the end or the stop.
    std::optional<QString> run(const RemoteCaptureOptions& options,
                               const std::function<void(const CapturedFrame&)>& on_frame,
                               const StopPredicate& should_stop);
};

std::optional<QString> RemoteCaptureSource::Session::run(
    const RemoteCaptureOptions& options, const std::function<void(const CapturedFrame&)>& on_frame,
    const StopPredicate& should_stop) {
    int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1};
    const auto close_all = [&] {
        for (int* pair : {input, output, error})
            for (int i = 0; i < 2; ++i) close_fd(pair[i]);
    };
    for (int* pair : {input, output, error})
        if (::pipe2(pair, O_CLOEXEC) != 0) {
            close_all();
            return QStringLiteral("cannot start ssh: ") + system_text(errno);
        }
    std::vector<QByteArray> words = {options.ssh_program.toLocal8Bit()};
    for (const QString& argument : ssh_capture_arguments(target, options.filter))
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Its own process group: a terminal's ^C for the window is not ssh's.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t spawned = -1;
    // The user's environment: ssh finds its agent and config through it.
    const int failed = posix_spawnp(&spawned, words[0].constData(), &actions, &attributes, argv.data(),
                                    environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        close_all();
        return QStringLiteral("cannot start %1: %2").arg(options.ssh_program, system_text(failed));
    }
    close_fd(input[0]);
    close_fd(output[1]);
    close_fd(error[1]);
    {
        std::lock_guard lock(mutex);
        pid = spawned;
        input_fd = input[1];
        input[1] = -1;
        if (stopped) close_fd(input_fd);
    }

    // ssh's words, read as they come so that ssh never waits on a full pipe.
    std::string error_text;
    std::thread error_reader([fd = error[0], &error_text] {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return;
            const std::size_t room = kMaxErrorText - std::min(kMaxErrorText, error_text.size());
            error_text.append(chunk, std::min(std::size_t(got), room));
        }
    });

    std::optional<QString> stream_failure;
    std::exception_ptr handler_failure;
    bool stream_stopped = false;
    bool stream_ended = false;
    {
        StoppableStream stream(output[0]);
        output[0] = -1;
        std::FILE* file = stream.take_file();
        {
            std::lock_guard lock(mutex);
            this->stream = &stream;
            if (stopped) stream.stop();
        }
        if (file) {
            PcapFileReader reader(file);
            if (reader.is_open()) {
                const auto stop = [&] {
                    if (should_stop()) stream.stop();
                    return stream.stopped();
                };
                try {
                    stream_failure = reader.read_all(on_frame, stop);
                } catch (...) {
                    // The handler failed (the worker reports it): ssh is still ended and reaped.
                    handler_failure = std::current_exception();
                    stream.stop();
                }
            } else {
                stream_failure = reader.error();
            }
        } else {
            stream_failure = QStringLiteral("cannot read ssh's output: ") + system_text(errno);
        }
        stream_stopped = stream.stopped();
        stream_ended = stream.reached_end();
        std::lock_guard lock(mutex);
        this->stream = nullptr;
    }
    {
        std::lock_guard lock(mutex);
        close_fd(input_fd);
    }
    const int status = wait_status_of(spawned);
    {
        std::lock_guard lock(mutex);
        pid = -1;
    }
    error_reader.join();
    close_fd(error[0]);
    if (handler_failure) std::rethrow_exception(handler_failure);
    if (stream_stopped) return std::nullopt;

    const QString said = remote_failure_text(
        QString::fromLocal8Bit(error_text.data(), qsizetype(error_text.size())));
    QString ssh_failure;
    if (!said.isEmpty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        ssh_failure = said;
    else if (WIFSIGNALED(status))
        ssh_failure = QStringLiteral("ssh was killed by signal %1").arg(WTERMSIG(status));
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        ssh_failure = QStringLiteral("ssh exited with status %1").arg(WEXITSTATUS(status));
    // A reader that gave up on bytes still coming (a banner of the remote
    // shell, a header or record no capture has) is why ssh ended: its
    // output went unread. One that met the end of the stream only tells
    // that ssh had ended, and ssh's own words say why.
    if (stream_failure && !stream_ended)
        return ssh_failure.isEmpty() ? *stream_failure : *stream_failure + QStringLiteral("; ") + ssh_failure;
    if (!ssh_failure.isEmpty()) return ssh_failure;
    if (stream_failure) return QStringLiteral("the capture stream broke off: ") + *stream_failure;
    return QStringLiteral("the remote capture ended before STOP");
}

RemoteCaptureSource::RemoteCaptureSource(RemoteCaptureOptions options) : options_(std::move(options)) {
    for (const RemoteTarget& target : options_.targets) {
        // Held by pointer because a Session contains a mutex and cannot be moved when the vector
        // grows.
        sessions_.push_back(std::make_unique<Session>());
        sessions_.back()->target = target;
    }
}

RemoteCaptureSource::~RemoteCaptureSource() { interrupt(); }

void RemoteCaptureSource::request_stop() {
    for (const auto& session : sessions_) session->stop();
}

void RemoteCaptureSource::interrupt() {
    // Inputs are closed before the signals go out, so the far side is told to end even if ssh dies
    // at once.
    request_stop();
    for (const auto& session : sessions_) session->terminate();
}

std::optional<QString> RemoteCaptureSource::run(const FrameHandler& on_frame,
                                                const StopPredicate& should_stop) {
    if (sessions_.empty()) return QStringLiteral("no remote host given");
    // A single target's frames are passed on as they are, without a SourcedFrame naming the host,
    // and an exception from the handler reaches the caller.
    if (sessions_.size() == 1) return sessions_.front()->run(options_, on_frame, should_stop);

    // One frame at a time reaches the worker, whichever host sent it.
    std::mutex frame_mutex;
    std::mutex failure_mutex;
    std::optional<QString> first_failure;
    std::vector<std::thread> readers;
    for (const auto& session : sessions_) {
        Session* const s = session.get();
        const int source = frame_source_index(s->target.display_name());
        // s and source are copied because they change with each turn of the loop; the rest is
        // captured by reference and lives until the joins below.
        readers.emplace_back([&, s, source] {
            const auto take = [&](const CapturedFrame& frame) {
                // The handler runs under this lock, so a slow one holds up the other hosts'
                // readers too.
                std::lock_guard lock(frame_mutex);
                on_frame(SourcedFrame(frame, source));
            };
            std::optional<QString> failure;
            // An exception that left a thread's function would end the whole program, so here it
            // becomes the failure text.
            try {
                failure = s->run(options_, take, should_stop);
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failure = QStringLiteral("unknown failure");
            }
            // No failure means this session was stopped, so there is nothing to report and no one
            // else to stop.
            if (!failure) return;
            {
                std::lock_guard lock(failure_mutex);
                if (!first_failure)
                    first_failure = s->target.display_name() + QStringLiteral(": ") + *failure;
            }
            // One host lost ends the run: the window shows it stopped, and a
            // START captures on all of them again.
            request_stop();
        });
    }
    for (std::thread& reader : readers) reader.join();
    return first_failure;
}

}  // namespace kestrune
