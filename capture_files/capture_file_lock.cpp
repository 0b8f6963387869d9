#include "capture_files/capture_file_lock.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kestrune {
namespace {

// /proc's files tell their size only as they are read.
QByteArray read_proc_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

std::optional<long> flock_holder(const QByteArray& locks, dev_t device, ino_t inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131090 0 EOF": the device's major
    // and minor number in hex, the inode in decimal. A waiter's line has
    // "->" before the kind.
    const QByteArray file = QByteArray::number(major(device), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(device), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(inode));
    // stat(2) gives some file systems' files (btrfs, overlayfs) another
    // device number than the kernel's lock list: the inode alone then tells.
    const QByteArray same_inode = ':' + QByteArray::number(quint64(inode));
    std::optional<long> by_inode;
    for (const QByteArray& line : locks.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields[1] != "FLOCK" || !fields[5].endsWith(same_inode)) continue;
        bool number = false;
        const long pid = fields[4].toLong(&number);
        if (!number || pid <= 0) continue;
        if (fields[5] == file) return pid;
        if (!by_inode) by_inode = pid;
    }
    return by_inode;
}

std::optional<QString> lock_capture_file(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    if (errno != EWOULDBLOCK) return QString::fromLocal8Bit(std::strerror(errno));
    struct stat st {};
    const std::optional<long> pid = ::fstat(fd, &st) == 0
                                        ? flock_holder(read_proc_file(QStringLiteral("/proc/locks")),
                                                       st.st_dev, st.st_ino)
                                        : std::nullopt;
    if (!pid) return QStringLiteral("another process is writing it already");
    const QByteArray name = read_proc_file(QStringLiteral("/proc/%1/comm").arg(*pid)).trimmed();
    if (name.isEmpty()) return QStringLiteral("process %1 is writing it already").arg(*pid);
    return QStringLiteral("process %1 (%2) is writing it already")
        .arg(*pid)
        .arg(QString::fromLocal8Bit(name));
}

}  // namespace kestrune
