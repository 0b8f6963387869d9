#pragma once
// SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl+C in the terminal, the end of
// the session) end the window as closing it does rather than at once: a
// capture run is stopped as STOP stops it and the --write file is closed
// whole before the process goes. The signal only writes its number to a
// pipe; the event loop reads it there, so nothing but that write runs in the
// signal handler. A second signal, once the first is being handled, takes
// its default action: an operator who asks again is not kept waiting.
#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kestrune {

// SIGPIPE ignored for the whole process: a write to a reader that has gone
// (a FIFO given to --write) fails with EPIPE and is told as that write's
// failure, instead of killing the window and every packet it holds.
void ignore_broken_pipes();

class TerminationSignals : public QObject {
public:
    // `on_signal` runs on the thread that made this object, in its event
    // loop, with the signal's number.
    explicit TerminationSignals(std::function<void(int signal_number)> on_signal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void take_signal();

    std::function<void(int)> on_signal_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kestrune
