#pragma once
// A byte stream read through stdio (libpcap reads capture streams from a
// FILE) that a stop from another thread ends at once: each read waits on
// both the stream's descriptor and a stop signal, and after the stop the
// stream reads as ended. A read from a pipe or a FIFO would otherwise hold
// its thread until the writer sends or closes, which nothing here controls.
#include <atomic>
#include <cstdio>

namespace kestrune {

class StoppableStream {
public:
    // Takes `fd`, which is closed with the FILE (or here, when no FILE is made).
    explicit StoppableStream(int fd);
    ~StoppableStream();
    StoppableStream(const StoppableStream&) = delete;
    StoppableStream& operator=(const StoppableStream&) = delete;

    // The stream as a FILE, or null (errno says why). Made once; whoever
    // takes it closes it, and this object must outlive the FILE.
    std::FILE* take_file();
    // Callable from any thread: a read under way returns as at the end of
    // the stream, and so does every later one.
    void stop();
    bool stopped() const { return stopped_; }
    // Whether a read has met the end the writer made (its side closed), as
    // opposed to a reader that gave up on bytes still coming.
    bool reached_end() const { return reached_end_; }

private:
    static long read_cookie(void* self, char* buffer, unsigned long size);
    static int close_cookie(void* self);

    int fd_ = -1;
    int stop_fd_ = -1;  // an eventfd, readable once stop() has been called
    std::atomic<bool> stopped_{false};
    std::atomic<bool> reached_end_{false};
};

// Opens `path` for reading as a stream ("-": a copy of standard input): a
// FIFO is opened without waiting for its writer (the read waits instead,
// where a stop can end it). Returns the descriptor, or -1 with errno set.
int open_stream_path(const char* path);

}  // namespace kestrune
