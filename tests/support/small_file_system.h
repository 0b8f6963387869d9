#pragma once
// A file system of a few kilobytes (a tmpfs), mounted for as long as this
// object lives, so that a test can fill a disk for real. Mounting needs root
// (CAP_SYS_ADMIN); failure() says why it could not, for the test to skip
// with.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace kestrune::test {

class SmallFileSystem {
public:
    SmallFileSystem(const QString& mount_point, int kilobytes)
        : path_(mount_point), encoded_(QFile::encodeName(mount_point)) {
        if (geteuid() != 0) {
            failure_ = QStringLiteral("mounting a small file system (tmpfs) needs root");
            return;
        }
        if (!QDir().mkpath(mount_point)) {
            failure_ = QStringLiteral("cannot make the mount point ") + mount_point;
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        if (mount("tmpfs", encoded_.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
            failure_ = QStringLiteral("mount -t tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(encoded_.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Why it could not be mounted; empty when it is.
    const QString& failure() const { return failure_; }
    const QString& path() const { return path_; }
    QString file_path(const QString& name) const { return path_ + u'/' + name; }

    // Writes the file `name` (in the file system's top folder) until no byte
    // more fits: the disk is then full. Returns the bytes written, or -1 when
    // the file could not be made or a write failed for another reason.
    qint64 fill(const QString& name) const { return write_file(name, -1); }
    // Writes `bytes` bytes to the file `name`; -1 when they do not all fit.
    qint64 write_file(const QString& name, qint64 bytes) const {
        const int fd = open(QFile::encodeName(file_path(name)).constData(), O_CREAT | O_TRUNC | O_WRONLY,
                            0644);
        if (fd < 0) return -1;
        const QByteArray block(4096, 'f');
        qint64 written = 0;
        for (;;) {
            const qint64 want = bytes < 0 ? block.size() : std::min<qint64>(block.size(), bytes - written);
            if (want == 0) break;
            const ssize_t n = ::write(fd, block.constData(), std::size_t(want));
            if (n > 0) {
                written += n;
                continue;
            }
            const bool full = n < 0 && errno == ENOSPC;
            close(fd);
            return bytes < 0 && full ? written : -1;
        }
        close(fd);
        return written;
    }

private:
    QString path_;
    QByteArray encoded_;
    bool mounted_ = false;
    QString failure_;
};

}  // namespace kestrune::test
