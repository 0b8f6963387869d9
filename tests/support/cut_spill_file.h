#pragma once
// Cuts the packet store's spill file in `directory` to nothing, as a failing
// disk would lose it: the file has no name, so it is found among this
// process's open descriptors by the folder it lies in. False when there is
// none or it cannot be cut.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace kestrune::test {

inline bool cut_spill_file(const QString& directory) {
    bool cut = false;
    const QString inside = QDir(directory).absolutePath() + u'/';
    for (const QFileInfo& link : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (!link.symLinkTarget().startsWith(inside)) continue;
        const int descriptor = ::open(QFile::encodeName(link.filePath()).constData(), O_WRONLY | O_CLOEXEC);
        if (descriptor < 0) return false;
        cut = ftruncate(descriptor, 0) == 0;
        ::close(descriptor);
        if (!cut) return false;
    }
    return cut;
}

}  // namespace kestrune::test
