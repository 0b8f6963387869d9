#pragma once
// What the two benchmarks of the real window share.
#include <QEventLoop>
#include <QTimer>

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

}  // namespace kestrune::bench
