/*
 * Resolves paths below directories fixed at build time, runs other programs under a time limit,
 * and makes test input. packet_socket_running reads the kernel's files directly for its own
 * network namespace, and through run_command with "ip netns exec" for another. Trouble is reported
 * in the return value, not as a test failure, so the caller decides what it means.
 */
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <optional>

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
        // Killing only sends the signal; this wait lets the process end, so that its last output
        // can be read.
        process.waitForFinished();
        return {-1, process.readAll() + "\n(timed out)"};
    }
    // After a crash the exit code means nothing, so -1 replaces it.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

bool packet_socket_running(const QString& interface, const QString& ns) {
    const auto read = [&](const QString& path) -> std::optional<QString> {
        if (!ns.isEmpty()) {
            const CommandOutcome r = run_command(QStringLiteral("ip"), {"netns", "exec", ns, "cat", path});
            if (r.exit_code != 0) return std::nullopt;
            return r.output;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return QString::fromLatin1(file.readAll());
    };
    const auto index = read("/sys/class/net/" + interface + "/ifindex");
    const auto table = read(QStringLiteral("/proc/net/packet"));
    if (!index || !table) return false;
    // sk RefCnt Type Proto Iface R Rmem User Inode
    for (const QString& line : table->split(QLatin1Char('\n'))) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        // The interface is matched by index, not by name. The index file ends in a newline, hence
        // the trimming; the heading line never matches, since its fifth field is "Iface".
        if (fields.size() > 5 && fields[4] == index->trimmed() && fields[5] == QLatin1String("1"))
            return true;
    }
    return false;
}

QByteArray bytes_from_hex(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}

QString costly_capture_filter(int length) {
    QString filter = QStringLiteral("port 1");
    for (int port = 2;; ++port) {
        const QString next = QStringLiteral(" or port %1").arg(port % 65536);
        // With a length of 20 the result is "port 1 or port 2" (16 characters), as the next term
        // would make 26. A length below 6 still gives "port 1".
        if (filter.size() + next.size() > length) return filter;
        filter += next;
    }
}

}  // namespace kestrune::test
