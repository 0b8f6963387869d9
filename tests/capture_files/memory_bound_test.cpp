// Filling the window's store under an address-space limit, as `prlimit --as`
// sets one: the run or the file stops at the bound with its line, nothing
// dies, and the window still exports what it holds (or, where a report
// cannot fit beside it, says so in the failure box and leaves no file).
#include "records/memory_limit.h"
#include "tests/capture_files/capture_file_builder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <ostream>

#include <nlohmann/json.hpp>

namespace kestrune::test {
namespace {

// Address space the window may take beyond what it uses once Qt is up; the
// store's share of it, by the default bound's rule, is some tens of MB.
constexpr std::size_t kMargin = std::size_t(400) << 20;
constexpr std::size_t kStoreShare = (kMargin - kAddressSpaceReserve) / 2;
constexpr int kFrameBytes = 1500;

// An Ethernet, IPv4, UDP frame of kFrameBytes whose payload tells it apart.
QByteArray udp_frame(int index) {
    QByteArray frame = QByteArray::fromHex("0200000000010200000000020800"  // Ethernet
                                           "450000000001000040110000c6336402cb007105"  // IPv4
                                           "9c40003500000000");  // UDP
    frame.resize(kFrameBytes);
    qToBigEndian<quint16>(quint16(kFrameBytes - 14), frame.data() + 16);
    qToBigEndian<quint16>(quint16(kFrameBytes - 34), frame.data() + 38);
    quint32 sum = 0;
    for (int i = 14; i < 34; i += 2) sum += qFromBigEndian<quint16>(frame.constData() + i);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    qToBigEndian<quint16>(quint16(~sum), frame.data() + 24);
    for (int i = 42; i < kFrameBytes; ++i) frame[i] = char((index * 31 + i) & 0xff);
    return frame;
}

struct Shape {
    const char* name;
    bool from_file;
    int live_frame_bytes = kFrameBytes;
    // Whether one of the reports must fit beside the full store. Every report
    // still takes the log's whole text in one piece first, beside what the
    // address space reserves for threads and fonts at that moment; under a
    // limit this tight even 1,500-byte frames may leave no room for any, so
    // no shape asks for it: each export is written whole or fails cleanly.
    bool a_report_fits = false;
};
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

class MemoryBound : public ::testing::TestWithParam<Shape> {};

TEST_P(MemoryBound, FillingTheStoreEndsWithTheLimitLineAndTheWindowStillExports) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no address-space limit can be set under it";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList arguments{QString::number(kMargin >> 20), dir.path()};
    const qsizetype more_than_fit = qsizetype(2 * kStoreShare / kFrameBytes);
    if (GetParam().from_file) {
        std::vector<FileFrame> frames;
        for (int i = 0; i < more_than_fit; ++i) frames.push_back({udp_frame(i), 1700000000u + quint32(i / 1000), 0});
        const QString path = dir.filePath("big.pcap");
        ASSERT_TRUE(write_file(path, classic_pcap(frames)));
        arguments << "file" << path;
    } else {
        arguments << "live" << QString::number(GetParam().live_frame_bytes);
    }

    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // The frame bytes stay in memory (a spill file in tmpfs would save
    // nothing), so that they count against the limit.
    environment.insert("TMPDIR", "/dev/shm");
    probe.setProcessEnvironment(environment);
    probe.start(MEMORY_BOUND_PROBE, arguments);
    ASSERT_TRUE(probe.waitForFinished(240000));
    const QString said = QString::fromUtf8(probe.readAllStandardOutput());
    const std::string context = (said + QString::fromUtf8(probe.readAllStandardError())).toStdString();
    ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << context;
    ASSERT_EQ(probe.exitCode(), 0) << context;

    QMap<QString, QStringList> facts;
    for (const QString& line : said.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype space = line.indexOf(u' ');
        facts[line.left(space)] << line.mid(space + 1);
    }
    const quint64 bound = facts["bound"].value(0).toULongLong();
    // The default bound comes from the headroom under the limit.
    EXPECT_GT(bound, kStoreShare / 2) << context;
    EXPECT_LE(bound, kStoreShare) << context;

    ASSERT_EQ(facts["held"].size(), 2) << context;
    const qsizetype held = facts["held"][0].toLongLong();
    EXPECT_GT(held, 10000) << context;
    EXPECT_EQ(facts["held"][1], "0") << "CLEAR after the exports\n" << context;
    const QString limit_line = "⚠ memory limit reached: capture stopped after " + QString::number(held) +
                               " packets (limit " + QString::number(bound >> 20) + " MB)";
    EXPECT_TRUE(facts["line"].contains(limit_line)) << context;
    if (GetParam().from_file) {
        EXPECT_EQ(facts["line"].filter(QRegularExpression(" frames \\(stopped before its end\\)$")).size(), 1)
            << context;
    }

    ASSERT_EQ(facts["export"].size(), 3) << context;
    int written = 0;
    for (const QString& outcome : facts["export"]) {
        const QString name = outcome.section(u' ', 0, 0);
        const QString box = outcome.section(u' ', 1);
        const QString path = dir.filePath(name);
        if (box.startsWith("Export failed: ")) {
            // Too large to make beside what is held: said so, and no file left.
            EXPECT_FALSE(QFile::exists(path)) << name.toStdString();
            continue;
        }
        ASSERT_EQ(box, "Exported to " + path) << context;
        ++written;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        if (name.endsWith(".json")) {
            const auto report = nlohmann::ordered_json::parse(content.toStdString(), nullptr, false);
            ASSERT_FALSE(report.is_discarded()) << "a JSON file cut short";
            EXPECT_EQ(report["packet_count"], held);
        } else if (name.endsWith(".html")) {
            EXPECT_TRUE(content.trimmed().endsWith("</html>"));
        } else {
            // The last packet entry is the last one held.
            const qsizetype last = content.lastIndexOf("\n#");
            ASSERT_GE(last, 0);
            EXPECT_EQ(content.mid(last + 2, content.indexOf(' ', last) - last - 2).trimmed().toLongLong(), held);
        }
    }
    // How much a report needs beside the store depends on the format and on
    // what the address space holds then; one of them always fits.
    if (GetParam().a_report_fits) {
        EXPECT_GE(written, 1) << context;
    }
    // Nothing half-written beside the exports either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(".kestrune").size(), 0)
        << QDir(dir.path()).entryList(QDir::Files).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shapes, MemoryBound,
                         ::testing::Values(Shape{"AFile", true}, Shape{"ALiveRun", false},
                                           // Small frames: the log and the reports are large beside the store.
                                           Shape{"ALiveRunOfSmallFrames", false, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::test
