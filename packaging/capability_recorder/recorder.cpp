// Loaded into a process, records which program it is and what it may do:
// one file per process in RECORD_DIR holding /proc/self/exe and the CapEff
// line of /proc/self/status. The plugin class only lets Qt find the library.
#include <QObject>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

__attribute__((constructor)) void record_loading_process() {
    char exe[4096] = {};
    if (::readlink("/proc/self/exe", exe, sizeof exe - 1) < 0) std::strcpy(exe, "?");
    std::string effective = "CapEff: ?";
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "CapEff:", 7) == 0)
                effective = std::string(line, std::strcspn(line, "\n"));
        std::fclose(status);
    }
    const std::string path = std::string(RECORD_DIR) + "/" + std::to_string(::getpid());
    if (std::FILE* out = std::fopen(path.c_str(), "w")) {
        std::fprintf(out, "exe: %s\n%s\n", exe, effective.c_str());
        std::fclose(out);
    }
}

}  // namespace

class CapabilityRecorder : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "recorder.json")
};

#include "recorder.moc"
