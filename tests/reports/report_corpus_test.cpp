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
#include "window/packet_views.h"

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

// Frame times are shown in local time: the digests are those of one zone.
class ScopedZone {
public:
    explicit ScopedZone(const QByteArray& zone = "UTC") : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        set(zone);
    }
    ~ScopedZone() { had_ ? set(saved_) : (qunsetenv("TZ"), tzset()); }

private:
    static void set(const QByteArray& zone) {
        qputenv("TZ", zone);
        tzset();
    }
    QByteArray saved_;
    bool had_;
};

const QStringList kCorpusFiles = {"pim-packet-assortment.pcap", "arp-oobr.pcap", "LINKTYPE_IPV6.pcap",
                                  "arcnet-rfc1201-arp-icmp-http.pcap", "dns-badlabel.pcap"};

TEST(ReportCorpus, StreamedExportsHoldTheBytesOfTheWholeInMemoryBuilders) {
    const QDir real(QStringLiteral(KESTRUNE_CORPUS_DIR "/real"));
    const QStringList& files = kCorpusFiles;
    for (const QString& file : files)
        if (!real.exists(file)) GTEST_SKIP() << "no capture corpus at " << real.path().toStdString();
    const ScopedZone utc;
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

// Every text the program shows or writes of these packets, in a zone with
// summer time, as the build that carried packets as text wrote them: the
// digests were taken from it, with this same test. The table's cells, the
// list's items and the log's blocks, each packet's in turn, then the three
// reports.
TEST(ReportCorpus, EveryShownTextIsTheTextBeforeTypedRecords) {
    const QDir real(QStringLiteral(KESTRUNE_CORPUS_DIR "/real"));
    for (const QString& file : kCorpusFiles)
        if (!real.exists(file)) GTEST_SKIP() << "no capture corpus at " << real.path().toStdString();
    const ScopedZone summer_time("CET-1CEST,M3.5.0,M10.5.0/3");
    CorpusRun run;
    for (const QString& file : kCorpusFiles) {
        read_into(real.filePath(file), run);
        if (HasFatalFailure()) return;
    }
    QCryptographicHash views(QCryptographicHash::Sha256);
    for (qsizetype i = 0; i < run.rows.size(); ++i) {
        const PacketRow row = run.rows.at(i);
        for (const QString& cell : column_texts(row)) views.addData((cell + u'\t').toUtf8());
        views.addData((packet_list_text(i + 1, row) + u'\n').toUtf8());
        views.addData(packet_block_of(row).toUtf8());
    }
    EXPECT_EQ(views.result().toHex().toStdString(), "2fdfe3943644c04b9eca7217a0b26a83ba30b81401dc4b46580c265f4a768910");

    ReportSnapshot snapshot{run.rows, run.payloads, QString(), QStringLiteral("None"),
                            QDateTime(QDate(2025, 7, 2), QTime(3, 4, 5))};
    set_log_from_entries(snapshot, run.entries, run.rows);
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* sha256;
    } expected[] = {
        {"corpus.json", "457122c82df27159f77cc59d454db6eb6b52604b97d2c2d716a61627de5fff88"},
        {"corpus.txt", "4e17160ac1effd83788cc937769564c9b662e5e92de74bf54643089e868637a5"},
        {"corpus.html", "9086e3c513a032f104fa3cf64a3761bacef2640a8f02ff523254bd4f0a2c3fc1"},
    };
    for (const auto& report : expected) {
        const QString path = dir.filePath(QLatin1String(report.name));
        ASSERT_EQ(export_report(path, snapshot), std::nullopt) << report.name;
        EXPECT_EQ(QCryptographicHash::hash(read_file(path), QCryptographicHash::Sha256).toHex().toStdString(),
                  report.sha256)
            << report.name;
    }
}

}  // namespace
}  // namespace kestrune::test
