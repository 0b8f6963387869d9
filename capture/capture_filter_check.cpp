#include "capture/capture_filter_check.h"

#include "capture/capture_helper_path.h"
#include "capture_files/pcap_library.h"

#include <QHash>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace kestrune {
namespace {

// The check ends by itself within its bounds of processor time; this is for
// a check that waits instead (stopped, say), however loaded the machine.
constexpr auto kCheckWallBound = std::chrono::seconds(120);
// Its answer is one short line; more is not read.
constexpr std::size_t kMaxAnswerSize = 4096;
// Enough for every expression of a session; beyond it the memory starts afresh.
constexpr qsizetype kMaxRemembered = 64;

std::mutex remembered_mutex;
QHash<QString, std::optional<QString>>& remembered() {
    static QHash<QString, std::optional<QString>> answers;
    return answers;
}

void remember(const QString& expression, const std::optional<QString>& problem) {
    std::lock_guard lock(remembered_mutex);
    if (remembered().size() >= kMaxRemembered) remembered().clear();
    remembered().insert(expression, problem);
}

QString cannot_check(const QString& why) { return QStringLiteral("cannot check the capture filter: ") + why; }

struct CheckAnswer {
    std::optional<QString> problem;
    bool definite = false;  // the expression's own answer, not the check's failure: remembered
};

// The check's answer from how it ended and what it wrote.
CheckAnswer answer_of(int wait_status, const QByteArray& output) {
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return {std::nullopt, true};
    const QString line = QString::fromLocal8Bit(output.left(output.indexOf('\n'))).trimmed();
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 1 && !line.isEmpty()) return {line, true};
    if (WIFSIGNALED(wait_status))
        return {cannot_check(QStringLiteral("%1 was killed by signal %2")
                                 .arg(CAPTURE_FILTER_CHECK_NAME)
                                 .arg(WTERMSIG(wait_status)))};
    return {cannot_check(QStringLiteral("%1 exited with status %2")
                             .arg(CAPTURE_FILTER_CHECK_NAME)
                             .arg(WEXITSTATUS(wait_status)))};
}

}  // namespace

// One check in a process of its own: run() waits for it on one thread,
// cancel() kills it from any other.
class FilterCheckProcess {
public:
    // The answer, or absent when the check was cancelled.
    std::optional<CheckAnswer> run(const QString& expression);
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        if (pid_ > 0) ::kill(pid_, SIGKILL);
    }

private:
    std::optional<QString> spawn(const QString& expression, int& output_fd);
    // What it writes until its end; false when it did not end within kCheckWallBound.
    bool read_answer(int fd, QByteArray& output);

    std::mutex mutex_;
    pid_t pid_ = -1;  // until it is reaped
    bool cancelled_ = false;
};

std::optional<QString> FilterCheckProcess::spawn(const QString& expression, int& output_fd) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return cannot_check(QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray program = capture_filter_check_path().toLocal8Bit();
    QByteArray argument = expression.toLocal8Bit();
    char* argv[] = {const_cast<char*>(program.constData()), argument.data(), nullptr};
    char* no_environment[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::lock_guard lock(mutex_);
    // A cancel before the start: nothing to start.
    int failed = cancelled_ ? ECANCELED : 0;
    pid_t pid = -1;
    if (!failed) failed = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, no_environment);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (failed) {
        ::close(output[0]);
        return cannot_check(QStringLiteral("cannot start %1: %2")
                                .arg(QString::fromLocal8Bit(program), QString::fromLocal8Bit(std::strerror(failed))));
    }
    pid_ = pid;
    output_fd = output[0];
    return std::nullopt;
}

bool FilterCheckProcess::read_answer(int fd, QByteArray& output) {
    const auto give_up = std::chrono::steady_clock::now() + kCheckWallBound;
    char chunk[1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled < 0) break;
        if (polled == 0) continue;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // its end: the check is over
        if (std::size_t(output.size()) < kMaxAnswerSize) output.append(chunk, got);
    }
    return true;
}

std::optional<CheckAnswer> FilterCheckProcess::run(const QString& expression) {
    int fd = -1;
    if (auto failed = spawn(expression, fd)) {
        std::lock_guard lock(mutex_);
        if (cancelled_) return std::nullopt;
        return CheckAnswer{*failed};
    }
    QByteArray output;
    const bool ended = read_answer(fd, output);
    ::close(fd);
    pid_t pid;
    {
        std::lock_guard lock(mutex_);
        pid = pid_;
        if (!ended) ::kill(pid, SIGKILL);
    }
    // Waited for without reaping it, so that a cancel meanwhile still
    // reaches this process and no other that took its number.
    siginfo_t exit_info{};
    while (::waitid(P_PID, id_t(pid), &exit_info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    int status = 0;
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        pid_ = -1;
        cancelled = cancelled_;
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (cancelled) return std::nullopt;
    if (!ended)
        return CheckAnswer{cannot_check(
            QStringLiteral("it did not end within %1 s").arg(std::chrono::seconds(kCheckWallBound).count()))};
    return answer_of(status, output);
}

std::optional<QString> capture_filter_problem(const QString& expression) {
    if (auto known = remembered_capture_filter_problem(expression)) return *known;
    if (!PcapLibrary::instance().available()) return std::nullopt;
    FilterCheckProcess check;
    const std::optional<CheckAnswer> answer = check.run(expression);
    if (!answer) return cannot_check(QStringLiteral("cancelled"));
    if (answer->definite) remember(expression, answer->problem);
    return answer->problem;
}

std::optional<std::optional<QString>> remembered_capture_filter_problem(const QString& expression) {
    std::lock_guard lock(remembered_mutex);
    const auto found = remembered().constFind(expression);
    if (found == remembered().constEnd()) return std::nullopt;
    return *found;
}

CaptureFilterCheck::CaptureFilterCheck(QObject* parent) : QObject(parent) {}

CaptureFilterCheck::~CaptureFilterCheck() { cancel(); }

void CaptureFilterCheck::cancel() {
    ++generation_;
    checking_ = false;
    if (run_) run_->cancel();
    if (thread_.joinable()) thread_.join();
    run_.reset();
}

void CaptureFilterCheck::check(const QString& expression) {
    cancel();
    checking_ = true;
    const quint64 generation = generation_;
    std::optional<std::optional<QString>> known = remembered_capture_filter_problem(expression);
    if (!known && !PcapLibrary::instance().available()) known.emplace(std::nullopt);
    if (known) {
        QMetaObject::invokeMethod(
            this, [this, generation, expression, problem = *known] { _answer(generation, expression, problem); },
            Qt::QueuedConnection);
        return;
    }
    run_ = std::make_shared<FilterCheckProcess>();
    thread_ = std::thread([this, run = run_, generation, expression] {
        const std::optional<CheckAnswer> answer = run->run(expression);
        if (!answer) return;
        if (answer->definite) remember(expression, answer->problem);
        // This object outlives the thread (its end joins it); a call still
        // queued when it goes is dropped with it.
        QMetaObject::invokeMethod(
            this,
            [this, generation, expression, problem = answer->problem] { _answer(generation, expression, problem); },
            Qt::QueuedConnection);
    });
}

void CaptureFilterCheck::_answer(quint64 generation, const QString& expression,
                                 const std::optional<QString>& problem) {
    if (generation != generation_) return;
    checking_ = false;
    emit checked(expression, problem);
}

}  // namespace kestrune
