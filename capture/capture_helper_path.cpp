/*
 * Answers where the two helper programs lie: a path set earlier, kept in a function-local static
 * under one mutex, or else a file name joined to the running executable's folder. Each query looks
 * afresh, so a setter's change takes effect at the next one.
 */
#include "capture/capture_helper_path.h"

#include "capture/pcap_failure_text.h"

#include <QFileInfo>

#include <mutex>

namespace kestrune {
namespace {

std::mutex path_mutex;
QString& chosen_helper_path() {
    static QString path;
    return path;
}
QString& chosen_check_path() {
    static QString path;
    return path;
}

// `chosen` comes by reference so that its text is first read under the lock; passed by value, it
// would be copied before that, racing with a setter.
QString chosen_or_beside_program(const QString& chosen, const QString& name) {
    {
        std::lock_guard lock(path_mutex);
        if (!chosen.isEmpty()) return chosen;
    }
    // /proc/self/exe, as Qt's applicationDirPath() reads it: a symbolic
    // link to the program (bin/kestrune) still finds its real folder.
    return QFileInfo(running_executable_path()).absolutePath() + QLatin1Char('/') + name;
}

}  // namespace

QString capture_helper_path() { return chosen_or_beside_program(chosen_helper_path(), CAPTURE_HELPER_NAME); }

void set_capture_helper_path(const QString& path) {
    std::lock_guard lock(path_mutex);
    chosen_helper_path() = path;
}

QString capture_filter_check_path() {
    return chosen_or_beside_program(chosen_check_path(), CAPTURE_FILTER_CHECK_NAME);
}

void set_capture_filter_check_path(const QString& path) {
    std::lock_guard lock(path_mutex);
    chosen_check_path() = path;
}

}  // namespace kestrune
