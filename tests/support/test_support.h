#pragma once
// Helpers shared by the test binaries.
#include <QString>
#include <QByteArray>

namespace kestrune::test {

// Path of a file under the repository, or under the shared captures folder.
QString source_path(const QString& relative);
QString shared_path(const QString& relative);

// Bytes from a hex string such as "45 00 00 1c"; whitespace is ignored.
QByteArray bytes_from_hex(const char* hex);

}  // namespace kestrune::test
