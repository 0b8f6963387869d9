#pragma once
// A folder that refuses new files, for the calling thread, also when the
// tests run as root: the folder loses its write permission, and the thread
// gives up, for as long as this object lives, the capabilities that let root
// pass over permission bits. Files already in the folder keep their own
// permissions, so a writable one stays writable.
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrune::test {

class RefusingFolder {
public:
    explicit RefusingFolder(const QString& folder) : path_(QFile::encodeName(folder)) {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;  // this thread only: capabilities are per thread
        if (syscall(SYS_capget, &header_, saved_) != 0) {
            failure_ = QStringLiteral("capget: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        if (syscall(SYS_capset, &header_, lowered) != 0) {
            failure_ = QStringLiteral("capset: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        lowered_ = true;
        if (chmod(path_.constData(), 0555) != 0) {
            failure_ = QStringLiteral("chmod: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // Proof that it works here: a new file must be refused.
        const QByteArray probe = path_ + "/.probe";
        const int fd = open(probe.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd >= 0) {
            close(fd);
            unlink(probe.constData());
            failure_ = QStringLiteral("the folder still takes new files (a file system without permissions?)");
        } else if (errno != EACCES) {
            failure_ = QStringLiteral("a new file was refused for another reason: ") +
                       QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    ~RefusingFolder() {
        chmod(path_.constData(), 0755);
        if (lowered_) syscall(SYS_capset, &header_, saved_);
    }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

    // Why the folder could not be made to refuse new files; empty when it does.
    const QString& failure() const { return failure_; }

private:
    QByteArray path_;
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
    QString failure_;
};

}  // namespace kestrune::test
