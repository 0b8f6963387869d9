#include "capture/capture_source.h"

#include "capture/helper_capture_source.h"

#include <mutex>

namespace kestrune {
namespace {

std::mutex factory_mutex;
CaptureSourceFactory& factory() {
    static CaptureSourceFactory instance;
    return instance;
}

}  // namespace

std::unique_ptr<CaptureSource> make_capture_source() {
    CaptureSourceFactory chosen;
    {
        std::lock_guard lock(factory_mutex);
        chosen = factory();
    }
    // Called outside the lock, so that a factory may itself set the next one.
    if (chosen) return chosen();
    return std::make_unique<HelperCaptureSource>();
}

void set_capture_source_factory(CaptureSourceFactory new_factory) {
    std::lock_guard lock(factory_mutex);
    factory() = std::move(new_factory);
}

}  // namespace kestrune
