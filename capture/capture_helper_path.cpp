#include "capture/capture_helper_path.h"

#include "capture/pcap_failure_text.h"

#include <QFileInfo>

#include <mutex>

namespace kestrune {
namespace {

std::mutex path_mutex;
QString& chosen_path() {
    static QString path;
    return path;
}

}  // namespace

QString capture_helper_path() {
    {
        std::lock_guard lock(path_mutex);
        if (!chosen_path().isEmpty()) return chosen_path();
    }
    // /proc/self/exe, as Qt's applicationDirPath() reads it: a symbolic
    // link to the program (bin/kestrune) still finds its real folder.
    return QFileInfo(running_executable_path()).absolutePath() + QLatin1Char('/') + CAPTURE_HELPER_NAME;
}

void set_capture_helper_path(const QString& path) {
    std::lock_guard lock(path_mutex);
    chosen_path() = path;
}

}  // namespace kestrune
