#pragma once
// The --write file is held by one program at a time: a second window writing
// the same file would start it afresh under the first one's frames, or mix
// its frames into them. The lock is flock(2)'s, which goes with the open file
// (not with the process, as fcntl's does: that one goes as soon as any other
// descriptor of the file closes, such as a File > Open of it between runs).
// The kernel tells flock's holder only in /proc/locks, read here to say who
// holds it.
#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace kestrune {

// Takes the lock on `fd` without waiting. Nothing when it is held now; else
// why not: "process 1234 (kestrune) is writing it already", or the system's
// reason.
std::optional<QString> lock_capture_file(int fd);

// The process /proc/locks names as the holder of a flock(2) lock on the file
// of that device and inode, or none. Pure: `locks` is the text of /proc/locks.
std::optional<long> flock_holder(const QByteArray& locks, dev_t device, ino_t inode);

}  // namespace kestrune
