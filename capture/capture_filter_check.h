#pragma once
// A capture filter (tcpdump's syntax) checked before any capture starts, so
// that a mistyped expression is refused at start-up, in the Capture Filter
// dialog and at START rather than failing a capture. The capture helper
// compiles it again for the real interface.
//
// The check never compiles in this process: libpcap's compiler takes time
// about with the cube of the expression's length and memory with its square
// (minutes and gigabytes for an expression of some kilobytes), and once
// begun it cannot be stopped. It compiles in kestrune-filter-check, a
// process of its own within the capture helper's bounds of processor time
// and memory, which a newer check or the window's end kills at once. An
// expression beyond the bounds is refused as too costly, in other words than
// libpcap's for a wrong one.
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

namespace kestrune {

class FilterCheckProcess;

// libpcap's message for an expression it cannot compile (for an Ethernet
// link, the common case) or what was too costly, or absent when it
// compiles. Absent too when libpcap cannot be loaded: live capture is then
// unavailable anyway. Waits for the check, at most the bounds (a few seconds
// of processor time): for the command line, before any window. Every answer
// is remembered for the rest of the program's run.
std::optional<QString> capture_filter_problem(const QString& expression);

// The answer a check gave earlier in this run, without checking again;
// absent when there was none.
std::optional<std::optional<QString>> remembered_capture_filter_problem(const QString& expression);

// The check off the calling thread: its answer comes through the event
// loop, so that the window goes on painting and taking input while a costly
// expression is compiled.
class CaptureFilterCheck : public QObject {
    Q_OBJECT
public:
    explicit CaptureFilterCheck(QObject* parent = nullptr);
    ~CaptureFilterCheck() override;

    // Checks `expression`; a check still running is ended, its answer never
    // comes. `checked` follows from the event loop, also for an answer that
    // was remembered.
    void check(const QString& expression);
    // Ends the check that runs, if any; no answer comes for it.
    void cancel();
    // A check has begun and its answer has not yet come.
    bool checking() const { return checking_; }

signals:
    void checked(const QString& expression, const std::optional<QString>& problem);

private:
    void _answer(quint64 generation, const QString& expression, const std::optional<QString>& problem);

    std::shared_ptr<FilterCheckProcess> run_;
    std::thread thread_;
    quint64 generation_ = 0;  // of the latest check: older answers are passed over
    bool checking_ = false;
};

}  // namespace kestrune
