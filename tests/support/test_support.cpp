#include "tests/support/test_support.h"

#include <QDir>

namespace kestrune::test {

QString source_path(const QString& relative) {
    return QStringLiteral(KESTRUNE_SOURCE_DIR "/") + relative;
}

QString corpus_path(const QString& relative) {
    return QStringLiteral(KESTRUNE_CORPUS_DIR "/") + relative;
}

std::string corpus_missing() {
    if (QDir(corpus_path(QStringLiteral("real"))).exists()) return {};
    return "no capture corpus at " KESTRUNE_CORPUS_DIR " (configure with -DKESTRUNE_CORPUS_DIR=...)";
}

QByteArray bytes_from_hex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

}  // namespace kestrune::test
