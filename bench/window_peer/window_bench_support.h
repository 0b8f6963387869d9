#pragma once
// What the two benchmarks of the real window share.
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include <fstream>
#include <string>

namespace kestrune::bench {

// The resident memory of this process, in KiB; -1 when it cannot be read.
inline long rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Lets the event loop run for `ms`.
inline void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The paints of a window within a stretch of time, watched as an event
// filter of the application: the longest gap between two paints of the
// window itself (a time it could not paint, as the benchmarks ask it to
// repaint every 10 ms), and when any widget of it first painted after a mark
// (the screen showing what came then).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* window) : _window(window) { _clock.start(); }

    void begin() {
        _watching = true;
        _worst_ns = 0;
        _paints = 0;
        _last_ns = _clock.nsecsElapsed();
        _marked = false;
        _shown_ns = -1;
    }
    void end() {
        _note(_clock.nsecsElapsed());
        _watching = false;
    }
    // The next paint is the one shown_ns() gives.
    void mark() { _marked = true; }
    bool shown() const { return _shown_ns >= 0; }
    qint64 shown_ns() const { return _shown_ns; }
    qint64 now_ns() const { return _clock.nsecsElapsed(); }
    double worst_ms() const { return double(_worst_ns) / 1e6; }
    qint64 paints() const { return _paints; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!_watching || event->type() != QEvent::Paint) return false;
        const qint64 now = _clock.nsecsElapsed();
        if (object == _window) {
            ++_paints;
            _note(now);
        }
        auto* widget = qobject_cast<QWidget*>(object);
        if (_marked && _shown_ns < 0 && widget && widget->window() == _window) _shown_ns = now;
        return false;
    }

private:
    void _note(qint64 now) {
        _worst_ns = std::max(_worst_ns, now - _last_ns);
        _last_ns = now;
    }
    QWidget* _window;
    QElapsedTimer _clock;
    bool _watching = false;
    bool _marked = false;
    qint64 _last_ns = 0;
    qint64 _worst_ns = 0;
    qint64 _paints = 0;
    qint64 _shown_ns = -1;
};

}  // namespace kestrune::bench
