// The application nDPI finds for each TCP and UDP conversation of a few real
// captures (golden: tests/insight/applications.golden, every conversation of
// each file, "-" where nDPI finds none), and every corpus capture inspected
// without a fault (the sanitizer build runs this too).
#include "applications/conversation_key.h"
#include "insight/traffic_insight.h"
#include "statistics/traffic_statistics.h"
#include "tests/statistics/store_from_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace kestrune {
namespace {

// One line per conversation, in the order the tally first saw them.
QString applications_text(const QString& file) {
    const PacketStore store = test::store_from_file(test::corpus_path(QStringLiteral("real/") + file));
    TrafficInsight insight;
    insight.take(store);
    insight.finish();
    TrafficStatistics statistics;
    statistics.take(store);
    QString out;
    for (const Conversation& c : statistics.conversations().port_pairs()) {
        const QString application = insight.applications().application_of(applications::conversation_key(
            c.transport, c.address_a, c.port_a.toUShort(), c.address_b, c.port_b.toUShort()));
        out += file + u' ' + c.transport + u' ' + c.address_a + u' ' + c.port_a + u' ' + c.address_b + u' ' +
               c.port_b + u' ' + (application.isEmpty() ? QStringLiteral("-") : application) + u'\n';
    }
    return out;
}

TEST(Applications, RealCapturesGetTheirGoldenApplicationPerConversation) {
    if (const std::string missing = test::corpus_missing(); !missing.empty()) GTEST_SKIP() << missing;
    QString ours;
    for (const char* file :
         {"dns_udp_2.pcap", "gquic.pcap", "quic_vn.pcap", "geneve.pcap", "ssh.pcap", "kday3.pcap",
          "tcp-handshake-nano.pcap", "tcp_rst_diag_payload.pcap", "ntp-time.pcap"})
        ours += applications_text(QLatin1String(file));
    QFile golden(test::source_path(QStringLiteral("tests/insight/applications.golden")));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(ours.toStdString(), QString::fromUtf8(golden.readAll()).toStdString());
}

TEST(Applications, EveryCorpusCaptureIsInspectedWithoutFault) {
    if (const std::string missing = test::corpus_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const QDir dir(test::corpus_path(QStringLiteral("real")));
    qsizetype found = 0;
    for (const QString& file : dir.entryList(QDir::Files)) {
        TrafficInsight insight;
        insight.take(test::store_from_file(dir.filePath(file)));
        insight.finish();
        found += insight.applications().applications().size();
    }
    EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace kestrune
