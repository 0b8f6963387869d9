// Real captures exported as File > Export exports them, the log's text made
// a piece at a time from the entries and each report written as it is made:
// the files hold the very bytes that the reports built whole in memory wrote
// for the same packets (their digests were taken from those builders), and
// the JSON report is the text of the value the tree builder makes.
#include "capture_files/pcap_file_reader.h"
#include "detailed_log/log_entries.h"
#include "detailed_log/row_block.h"
#include "records/frame_decoder.h"
#include "tests/reports/report_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <variant>

namespace kestrune::test {
namespace {

// The window's lists and its log's entries: event lines as text, each
// packet's block as the index of its row.
struct CorpusRun {
    PacketRowList rows;
    PacketPayloadList payloads;
    LogEntries entries;
};

void read_into(const QString& path, CorpusRun& run) {
    PcapFileReader reader(path);
    ASSERT_TRUE(reader.is_open()) << path.toStdString();
    run.entries.append_event(QStringLiteral("[12:00:00] Opening ") + path.section(u'/', -1));
    (void)reader.read_all([&](const CapturedFrame& frame) {
        const DecodeOutcome outcome = decode_frame(frame, DecodeOptions{});
        if (const auto* event = std::get_if<PacketEvent>(&outcome)) {
            run.rows.append(event->row());
            run.payloads.append(event->payload());
            const LogTextMeasure measure = packet_block_measure_at(run.rows, run.rows.size() - 1);
            run.entries.append_packet(run.rows.size() - 1, measure.lines, measure.chars);
        } else if (const auto* failed = std::get_if<FrameFailed>(&outcome)) {
            run.entries.append_event(QStringLiteral("[12:00:00] \u26A0 packet parse error: ") +
                                     failed->message);
        }
    });
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Frame times are shown in local time: the digests are those of UTC.
class UtcZone {
public:
    UtcZone() : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) { set("UTC"); }
    ~UtcZone() { had_ ? set(saved_) : (qunsetenv("TZ"), tzset()); }

private:
    static void set(const QByteArray& zone) {
        qputenv("TZ", zone);
        tzset();
    }
    QByteArray saved_;
    bool had_;
};

TEST(ReportCorpus, StreamedExportsHoldTheBytesOfTheWholeInMemoryBuilders) {
    const QDir real(QStringLiteral(KESTRUNE_CORPUS_DIR "/real"));
    const QStringList files = {"pim-packet-assortment.pcap", "arp-oobr.pcap", "LINKTYPE_IPV6.pcap",
                               "arcnet-rfc1201-arp-icmp-http.pcap", "dns-badlabel.pcap"};
    for (const QString& file : files)
        if (!real.exists(file)) GTEST_SKIP() << "no capture corpus at " << real.path().toStdString();
    const UtcZone utc;
    CorpusRun run;
    for (const QString& file : files) {
        read_into(real.filePath(file), run);
        if (HasFatalFailure()) return;
    }
    ASSERT_EQ(run.rows.size(), 2555);

    ReportSnapshot streamed{run.rows, run.payloads, QString(), QStringLiteral("198.51.100.7"),
                            QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5))};
    // Small pieces: many borders inside lines and blocks.
    set_log_from_entries(streamed, run.entries, run.rows, 4093);
    const struct {
        const char* name;
        const char* sha256;
        qint64 size;
    } expected[] = {
        {"corpus.json", "b8e7d461da902b8375263b4ade878e7a519159030561d132034edb532a837ca9", 9707855},
        {"corpus.txt", "d85f00e226f99f54d7f8ea84ddcaccfde562f10aea8bafdbd3db314dad37ed0f", 4837398},
        {"corpus.html", "8b928077f631572332d990006cd84b095b48f2b5e754089736ca9dcd9c68e416", 7227515},
    };
    QTemporaryDir dir;
    for (const auto& report : expected) {
        const QString path = dir.filePath(QLatin1String(report.name));
        ASSERT_EQ(export_report(path, streamed), std::nullopt) << report.name;
        const QByteArray bytes = read_file(path);
        EXPECT_EQ(bytes.size(), report.size) << report.name;
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), report.sha256)
            << report.name;
        if (report_format_for(path) == ReportFormat::Json) {
            EXPECT_TRUE(bytes == builders_output(path, streamed)) << "the tree builder's dump(2)";
        }
    }
}

}  // namespace
}  // namespace kestrune::test
