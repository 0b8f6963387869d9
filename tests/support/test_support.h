#pragma once
// Helpers shared by the test binaries.
#include <QString>
#include <QByteArray>

#include <string>

namespace kestrune::test {

// Path of a file under the repository, or under the capture corpus
// (KESTRUNE_CORPUS_DIR: bench-mix.pcap and the real-world captures in real/).
QString source_path(const QString& relative);
QString corpus_path(const QString& relative);

// Why the tests that read the corpus cannot run here (it is kept outside the
// repository and may be absent), or empty when it is present:
//   if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
std::string corpus_missing();

// Bytes from a hex string such as "45 00 00 1c"; whitespace is ignored.
QByteArray bytes_from_hex(const char* hex);

}  // namespace kestrune::test
