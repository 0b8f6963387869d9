#include "tests/support/test_support.h"

#include <QDir>
#include <QProcess>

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

CommandOutcome run_command(const QString& program, const QStringList& arguments, int timeout_ms,
                           const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeout_ms)) return {-1, process.errorString()};
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return {-1, process.readAll() + "\n(timed out)"};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

QByteArray bytes_from_hex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

QString costly_capture_filter(int length) {
    QString filter = QStringLiteral("port 1");
    for (int port = 2;; ++port) {
        const QString next = QStringLiteral(" or port %1").arg(port % 65536);
        if (filter.size() + next.size() > length) return filter;
        filter += next;
    }
}

}  // namespace kestrune::test
