#pragma once
// The longest the GUI thread went without running its event loop: a 1 ms
// timer notes the longest gap between its own firings, for the benchmarks
// that measure how well the window answers while it works.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class StallWatch {
public:
    StallWatch() {
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
    }
    void start() {
        _longest = 0;
        _clock.start();
        _last = 0;
        _timer.start();
    }
    double stop_ms() {
        _timer.stop();
        return double(_longest) / 1e6;
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = 0, _longest = 0;
};
