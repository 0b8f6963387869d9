#include "reports/core/atomic_file.h"

#include <QFileInfo>
#include <QSaveFile>

#include <exception>
#include <stdexcept>

namespace kestrune {

void write_all(QIODevice& device, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    // A short write is not a failure to the device; the next write of the
    // rest is, and brings the system's reason ("File too large", "No space
    // left on device") with it.
    while (left > 0) {
        const qint64 written = device.write(data, left);
        if (written <= 0) throw std::runtime_error(device.errorString().toStdString());
        data += written;
        left -= written;
    }
}

std::optional<QString> write_file_atomically(const QString& file_name, QIODevice::OpenMode mode,
                                             const std::function<void(QIODevice&)>& write) {
    QSaveFile file(file_name);
    // A folder that refuses new files (no write permission on it) leaves
    // no room for the temporary file; an existing file there that may be
    // written is then written in place, which cannot be whole-or-nothing.
    // Qt takes that road only when the temporary file was refused for want
    // of permission, so a full disk or any other failure still leaves the
    // old file untouched. A file that does not exist yet is never created
    // that way.
    file.setDirectWriteFallback(QFileInfo(file_name).isFile());
    // Unbuffered: through its buffer a QSaveFile reports success for a write
    // that the system cut short (a full disk, a file size limit) and then
    // puts the truncated file in place of the old one. Unbuffered, every
    // write goes straight to the file and its result is checked.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | mode)) return file.errorString();
    try {
        write(file);
    } catch (const std::exception& e) {
        file.cancelWriting();
        return QString::fromUtf8(e.what());
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

}  // namespace kestrune
