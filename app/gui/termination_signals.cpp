#include "app/gui/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kestrune {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, for the handler; -1 while no object listens.
volatile std::sig_atomic_t signal_pipe_writer = -1;

extern "C" void note_termination_signal(int signal_number) {
    const int saved_errno = errno;
    const unsigned char number = static_cast<unsigned char>(signal_number);
    if (signal_pipe_writer >= 0) (void)!::write(signal_pipe_writer, &number, 1);
    errno = saved_errno;
}

void set_disposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Calls in other threads carry on after the handler; the event loop does the rest.
    action.sa_flags = SA_RESTART;
    for (const int signal_number : kTerminationSignals) {
        // A signal the program was started with ignored (nohup's SIGHUP, a
        // background job's SIGINT) stays ignored, as its starter asked.
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

TerminationSignals::TerminationSignals(std::function<void(int)> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their default action
    notifier_ = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::take_signal);
    signal_pipe_writer = ends[1];
    set_disposition(note_termination_signal);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    set_disposition(SIG_DFL);
    const int writer = signal_pipe_writer;
    signal_pipe_writer = -1;
    ::close(writer);
    ::close(int(notifier_->socket()));
}

void TerminationSignals::take_signal() {
    unsigned char number = 0;
    if (::read(int(notifier_->socket()), &number, 1) != 1) return;
    // From here on the next one ends the process at once.
    set_disposition(SIG_DFL);
    notifier_->setEnabled(false);
    if (on_signal_) on_signal_(number);
}

}  // namespace kestrune
