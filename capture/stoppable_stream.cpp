/*
 * Wraps a descriptor in a stdio FILE whose reads poll it together with an eventfd, so that another
 * thread can end them. stop() sets a flag and signals the eventfd; read_cookie then returns 0,
 * which stdio takes for the end of the stream. Closing the FILE closes the descriptor, while the
 * eventfd lives until the destructor.
 */
#include "capture/stoppable_stream.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kestrune {

StoppableStream::StoppableStream(int fd) : fd_(fd), stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StoppableStream::~StoppableStream() {
    if (fd_ >= 0) ::close(fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

void StoppableStream::stop() {
    // Set before the write, so that a reader woken by the eventfd already finds the flag set.
    stopped_ = true;
    const std::uint64_t one = 1;
    // An eventfd's counter only fails to grow at its maximum, which is as readable.
    if (stop_fd_ >= 0 && ::write(stop_fd_, &one, sizeof one) < 0) return;
}

std::FILE* StoppableStream::take_file() {
    if (fd_ < 0 || stop_fd_ < 0) {
        errno = EBADF;
        return nullptr;
    }
    const cookie_io_functions_t functions{
        [](void* self, char* buffer, size_t size) -> ssize_t { return read_cookie(self, buffer, size); },
        nullptr, nullptr, [](void* self) { return close_cookie(self); }};
    return ::fopencookie(this, "rb", functions);
}

long StoppableStream::read_cookie(void* self, char* buffer, unsigned long size) {
    auto* stream = static_cast<StoppableStream*>(self);
    for (;;) {
        if (stream->stopped_) return 0;
        pollfd ready[2] = {{stream->fd_, POLLIN, 0}, {stream->stop_fd_, POLLIN, 0}};
        const int polled = ::poll(ready, 2, -1);
        if (polled < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // The stop wins over bytes already waiting: they stay unread, and reached_end_ is not set.
        if (ready[1].revents != 0 || stream->stopped_) return 0;
        // Readable, or hung up (the read then tells the end or what is left).
        const ssize_t got = ::read(stream->fd_, buffer, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got == 0) stream->reached_end_ = true;
        return long(got);
    }
}

int StoppableStream::close_cookie(void* self) {
    auto* stream = static_cast<StoppableStream*>(self);
    const int fd = stream->fd_;
    // Leaves the destructor nothing to close: a second close could hit a reused descriptor number.
    stream->fd_ = -1;
    return fd >= 0 ? ::close(fd) : 0;
}

int open_stream_path(const char* path) {
    // A copy, so that closing the stream leaves descriptor 0 open.
    if (path[0] == '-' && path[1] == '\0') return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

}  // namespace kestrune
