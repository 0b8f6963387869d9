/*
 * Counts the builder's work and turns a requested stop into an exception, after the observer has
 * seen the new count.
 */
#include "reports/core/report_progress.h"

#include <algorithm>

namespace kestrune {

void ReportProgress::advance(qint64 units) {
    const qint64 now = done_.fetch_add(units, std::memory_order_relaxed) + units;
    if (observer_) observer_(now);
    if (cancel_asked_.load(std::memory_order_relaxed)) {
        stopped_.store(true, std::memory_order_relaxed);
        throw ReportCancelled();
    }
}

int ReportProgress::permille() const {
    const qint64 all = total();
    if (all <= 0) return 0;
    // The clamp keeps work beyond the expected total at 1000.
    return int(std::clamp<qint64>(done() * 1000 / all, 0, 1000));
}

}  // namespace kestrune
