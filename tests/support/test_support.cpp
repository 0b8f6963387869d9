#include "tests/support/test_support.h"

namespace kestrune::test {

QString source_path(const QString& relative) {
    return QStringLiteral(KESTRUNE_SOURCE_DIR "/") + relative;
}

QString shared_path(const QString& relative) {
    return QStringLiteral(KESTRUNE_SHARED_DIR "/") + relative;
}

QByteArray bytes_from_hex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

}  // namespace kestrune::test
