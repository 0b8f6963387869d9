// Seed corpus for the log parser fuzzer: logs of event lines and packet
// blocks of every shape the writer makes. Usage: log_parser_seeds DIR [ignored...]
#include "detailed_log/log_writer.h"

#include <QDir>
#include <QFile>
#include <QTime>

#include <cstdio>

using namespace kestrune;

// Builds one growing log in memory and writes each block to its own file on the way, so the parser
// gets small single-block inputs as well as one long mixed log. The directory must already exist,
// since opening a QFile does not create it and the run would end with 1.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    // A fixed time keeps the event lines the same on every run.
    const QTime at(14, 3, 7, 125);
    // The last four values are the two MACs, then ICMP type and code; the 0, 0 of the ICMP block
    // are present values, unlike nullopt.
    const PacketBlockFields blocks[] = {
        {"14:03:07.125", "TCP", format_endpoint(QString("10.0.0.1"), QString("443")),
         format_endpoint(QString("10.0.0.2"), QString("80")), 74, QString("02:00:00:aa:bb:01"),
         QString("02:00:00:aa:bb:02"), std::nullopt, std::nullopt},
        {"14:03:07.480", "ICMP", format_endpoint(QString("192.0.2.1"), QString("N/A")),
         format_endpoint(QString("192.0.2.80"), QString("N/A")), 98, std::nullopt, std::nullopt, 0, 0},
        {"14:03:08.001", "UDP", format_endpoint(QString("2001:db8::1"), QString("5353")),
         format_endpoint(QString("ff02::fb"), QString("5353")), 1514, QString("02:00:00:aa:bb:01"),
         std::nullopt, std::nullopt, std::nullopt},
        {"14:03:09.999", "Unknown", format_endpoint(std::nullopt, std::nullopt),
         format_endpoint(std::nullopt, std::nullopt), 0, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
    };
    QString log = event_line(at, QStringLiteral("▶ Monitoring started")) + QLatin1Char('\n');
    int n = 0;
    for (const PacketBlockFields& block : blocks) {
        const QString one = event_line(at, QStringLiteral("Log cleared")) + QLatin1Char('\n') + packet_block(block);
        log += packet_block(block);
        // The increment comes first, so the four blocks become block-1.txt to block-4.txt.
        QFile file(corpus.filePath(QStringLiteral("block-%1.txt").arg(++n)));
        if (!file.open(QIODevice::WriteOnly) || file.write(one.toUtf8()) < 0) return 1;
    }
    // The message itself spans two lines, and no line feed is appended after it.
    log += event_line(at, QStringLiteral("⚠ sniff error: line one\nline two"));
    QFile file(corpus.filePath(QStringLiteral("whole-log.txt")));
    if (!file.open(QIODevice::WriteOnly) || file.write(log.toUtf8()) < 0) return 1;
    return 0;
}
