#include "capture/helper_capture_source.h"

#include "capture/capture_helper_path.h"
#include "capture/pcap_failure_text.h"
#include "capture/unread_at_stop.h"
#include "capture_files/pcap_file_reader.h"
#include "dissect/dissected_frame.h"

#include <pcap/pcap.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

// Room in the stream's pipe for a burst while the worker waits for the
// window (the most an unprivileged process may ask for by default).
constexpr int kStreamPipeSize = 1024 * 1024;
// The helper tells a few short lines; anything beyond this is not read as report.
constexpr std::size_t kMaxReportSize = 64 * 1024;
// How long the helper may take to end once its stream has ended, before it is killed.
constexpr auto kHelperEndWait = std::chrono::milliseconds(1000);

qint64 now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

QString system_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// "exited with status 3", "was killed by signal 9".
QString how_it_ended(int wait_status) {
    if (WIFSIGNALED(wait_status)) return QStringLiteral("was killed by signal %1").arg(WTERMSIG(wait_status));
    if (WIFEXITED(wait_status)) return QStringLiteral("exited with status %1").arg(WEXITSTATUS(wait_status));
    return QStringLiteral("ended");
}

// How a helper that was asked to stop before its capture began ends: by
// its own exit, or by the SIGTERM it had not yet taken over.
bool ended_for_stop(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status) == 0;
    return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGTERM;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// What can be read from `fd` now (`wait_ms` 0) or until its end, waiting at
// most `wait_ms` for more, onto `text` up to kMaxReportSize; the rest is read
// and passed over.
void read_report(int fd, std::string& text, int wait_ms) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    char chunk[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(std::max<std::int64_t>(0, left.count())));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        const std::size_t room = kMaxReportSize - std::min(kMaxReportSize, text.size());
        text.append(chunk, std::min(std::size_t(got), room));
    }
}

}  // namespace

struct HelperCaptureSource::Pipes {
    int input[2] = {-1, -1};
    int stream[2] = {-1, -1};
    int report[2] = {-1, -1};
    ~Pipes() {
        for (int* pair : {input, stream, report})
            for (int i = 0; i < 2; ++i) close_fd(pair[i]);
    }
};

HelperCaptureSource::HelperCaptureSource(HelperCaptureOptions options) : options_(std::move(options)) {}

HelperCaptureSource::~HelperCaptureSource() {
    interrupt();
    std::lock_guard lock(process_mutex_);
    close_fd(input_fd_);
}

void HelperCaptureSource::request_stop() {
    qint64 none = -1;
    stop_us_.compare_exchange_strong(none, now_us());
    close_input();
    // Until its stream begins the helper reads no input: it is opening the
    // capture or compiling the filter, which may take seconds. SIGTERM ends
    // it there at once.
    std::lock_guard lock(process_mutex_);
    if (pid_ > 0 && !stream_begun_) ::kill(pid_, SIGTERM);
}

void HelperCaptureSource::close_input() {
    std::lock_guard lock(process_mutex_);
    close_fd(input_fd_);
}

void HelperCaptureSource::interrupt() {
    request_stop();
    std::lock_guard lock(process_mutex_);
    if (pid_ > 0) ::kill(pid_, SIGTERM);
}

std::optional<quint64> HelperCaptureSource::dropped_frames() const {
    if (!report_.dropped) return std::nullopt;
    return quint64(*report_.dropped);
}

std::optional<CaptureAtStop> HelperCaptureSource::captured_at_stop() const {
    if (stop_us_ < 0 || !report_.done || !report_.captured_at_stop) return std::nullopt;
    const quint64 captured = *report_.captured_at_stop;
    return CaptureAtStop{captured > after_stop_ ? captured - after_stop_ : 0, last_frame_time_};
}

std::optional<QString> HelperCaptureSource::start_helper(const QString& helper, Pipes& pipes) {
    for (int* pair : {pipes.input, pipes.stream, pipes.report})
        if (::pipe2(pair, O_CLOEXEC) != 0)
            return QStringLiteral("cannot start the capture helper: ") + system_text(errno);
    ::fcntl(pipes.stream[0], F_SETPIPE_SZ, kStreamPipeSize);

    std::vector<QByteArray> words = {helper.toLocal8Bit()};
    const auto add = [&](const char* name, const QString& value) {
        words.emplace_back(name);
        words.push_back(value.toLocal8Bit());
    };
    if (options_.device) add("--interface", *options_.device);
    if (options_.filter) add("--filter", *options_.filter);
    if (options_.buffer_kib) add("--buffer-kib", QString::number(*options_.buffer_kib));
    std::vector<char*> argv;
    for (QByteArray& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    char* no_environment[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes.input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.stream[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.report[1], STDERR_FILENO);
    // Nothing else of this process reaches the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // An explicit path and argument list: no shell, no PATH search.
    const int failed = posix_spawn(&pid, words[0].constData(), &actions, nullptr, argv.data(),
                                   no_environment);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        QString text =
            QStringLiteral("cannot start the capture helper %1: %2").arg(helper, system_text(failed));
        if (failed == EACCES || failed == EPERM)
            text += QStringLiteral(". ") + capture_privilege_hint(helper);
        return text;
    }
    std::lock_guard lock(process_mutex_);
    pid_ = pid;
    input_fd_ = pipes.input[1];
    pipes.input[1] = -1;
    // A stop that came while the helper started.
    if (stop_us_ >= 0) {
        close_fd(input_fd_);
        ::kill(pid_, SIGTERM);
    }
    return std::nullopt;
}

std::optional<QString> HelperCaptureSource::run(const FrameHandler& on_frame,
                                                const StopPredicate& should_stop) {
    // A source serves one run; a stop that came before this call stands.
    const QString helper = options_.helper_path.isEmpty() ? capture_helper_path() : options_.helper_path;
    Pipes pipes;
    if (auto failed = start_helper(helper, pipes)) return failed;
    close_fd(pipes.input[0]);
    close_fd(pipes.stream[1]);
    close_fd(pipes.report[1]);

    std::string report_text;
    const int stream_fd = pipes.stream[0];
    pipes.stream[0] = -1;  // the reader owns it from here
    std::optional<QString> stream_failure;
    try {
        stream_failure = read_stream(stream_fd, pipes.report[0], on_frame, should_stop, report_text);
    } catch (...) {
        // The handler failed (the worker reports it): the helper is still ended and reaped.
        close_input();
        wait_for_helper();
        throw;
    }
    close_input();
    // The helper tells its last lines as it ends; one that does not end is killed.
    read_report(pipes.report[0], report_text, int(kHelperEndWait.count()));
    const int wait_status = wait_for_helper();
    read_helper_report(report_text, report_);

    if (report_.failure)
        return capture_failure_text(report_.failure->status, QString::fromStdString(report_.failure->text),
                                    helper);
    if (stream_failure)
        return *stream_failure + QStringLiteral(" (the capture helper %1)").arg(how_it_ended(wait_status));
    if (!report_.done) {
        // A stop before the capture began ends the helper without a stream.
        if (stop_us_ >= 0 && ended_for_stop(wait_status)) return std::nullopt;
        return QStringLiteral("the capture helper %1 before the capture ended")
            .arg(how_it_ended(wait_status));
    }
    // Ended in order, but not for STOP (someone else ended it): the window
    // must not go on showing a capture that has ended.
    if (stop_us_ < 0) return QStringLiteral("the capture helper ended its capture before STOP");
    return std::nullopt;
}

std::optional<QString> HelperCaptureSource::read_stream(int stream_fd, int report_fd,
                                                        const FrameHandler& on_frame,
                                                        const StopPredicate& should_stop,
                                                        std::string& report_text) {
    std::FILE* stream = ::fdopen(stream_fd, "rb");
    if (!stream) {
        ::close(stream_fd);
        return QStringLiteral("cannot read the capture stream: ") + system_text(errno);
    }
    PcapFileReader reader(stream);
    {
        std::lock_guard lock(process_mutex_);
        stream_begun_ = true;
    }
    if (!reader.is_open()) {
        // Nothing came: the helper failed before its capture was open (its
        // report says why) or was stopped first.
        return std::nullopt;
    }
    // The helper told its device before it sent the stream's header.
    read_report(report_fd, report_text, 0);
    HelperReport early;
    read_helper_report(report_text, early);
    const QString device = early.device ? QString::fromStdString(*early.device) : QString();
    if (options_.on_active) options_.on_active(device);
    if (options_.tap) options_.tap->begin(reader.link_type(), reader.snapshot_length());

    const int link_type = reader.link_type();
    const auto take = [&](const RawFrame& raw) {
        if (stop_us_ < 0 && should_stop()) request_stop();
        const qint64 stop_us = stop_us_;
        if (stop_us >= 0 && captured_after(raw.time, {stop_us / 1000000, stop_us % 1000000})) {
            // Captured after the stop, before the helper saw it: not the
            // operator's, and taken off the helper's count at the stop.
            ++after_stop_;
            return;
        }
        if (options_.tap) {
            pcap_pkthdr header{};
            header.ts.tv_sec = raw.time.seconds;
            header.ts.tv_usec = raw.time.microseconds;
            header.caplen = bpf_u_int32(raw.captured_length);
            header.len = bpf_u_int32(raw.wire_length);
            options_.tap->frame(header, raw.data);
        }
        last_frame_time_ = raw.time;
        // As live frames always were: stamped with the time of their decoding.
        on_frame(DissectedFrame(link_type, raw.data, raw.captured_length, raw.wire_length));
    };
    std::optional<QString> failure = reader.read_raw(take);
    if (options_.tap) options_.tap->end();
    if (failure) return QStringLiteral("the capture stream broke off: ") + *failure;
    return std::nullopt;
}

int HelperCaptureSource::wait_for_helper() {
    pid_t pid;
    {
        std::lock_guard lock(process_mutex_);
        pid = pid_;
    }
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + kHelperEndWait;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > give_up) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard lock(process_mutex_);
    pid_ = -1;
    return status;
}

}  // namespace kestrune
