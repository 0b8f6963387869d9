#pragma once
// Writing a file whole or not at all: the bytes go to a temporary file beside
// the target, which replaces the target only once all of them are written, so
// a failure half-way leaves whatever file was there untouched. The one
// exception is an existing, writable file in a folder that refuses new files:
// there is no room for a temporary file, so that file is written in place,
// and kept whole another way: the new bytes are made in memory first, room
// for all of them is reserved before the first old byte changes (on a full
// disk nothing is written), and a write that fails all the same puts the old
// bytes back.
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>

namespace kestrune {

// Opens `file_name` for replacement (with `mode` added to WriteOnly, e.g.
// QIODevice::Text), lets `write` fill it, and commits. Returns the system's
// description of a failure, or nothing on success; on failure the file is as
// it was (when even the old bytes of a file written in place could not be
// put back, the description says so). `write` reports a failure by throwing
// a std::exception; a std::bad_alloc goes on to the caller, whichever way the
// file is written, for it to say what too little memory means there.
std::optional<QString> write_file_atomically(const QString& file_name, QIODevice::OpenMode mode,
                                             const std::function<void(QIODevice&)>& write);

// All of `bytes`, or a std::runtime_error with the device's message.
void write_all(QIODevice& device, const QByteArray& bytes);

}  // namespace kestrune
