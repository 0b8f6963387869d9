// Filling the window's store under an address-space limit, as `prlimit --as`
// sets one: the run or the file stops at the bound with its line, nothing
// dies, and the window still exports what it holds: each report is made and
// written a piece at a time, so all three fit beside the full store.
#include "records/memory_limit.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrune::test {
namespace {

// Address space the window may take beyond what it uses once Qt is up; the
// store's share of it, by the default bound's rule, is some tens of MB.
constexpr std::size_t kMargin = std::size_t(400) << 20;
constexpr std::size_t kStoreShare = (kMargin - kAddressSpaceReserve) / 2;
constexpr int kFrameBytes = 1500;

// An Ethernet, IPv4, UDP frame of `bytes` whose payload tells it apart.
QByteArray udp_frame(int index, int bytes = kFrameBytes) {
    QByteArray frame = QByteArray::fromHex("0200000000010200000000020800"  // Ethernet
                                           "450000000001000040110000c6336402cb007105"  // IPv4
                                           "9c40003500000000");  // UDP
    frame.resize(bytes);
    qToBigEndian<quint16>(quint16(bytes - 14), frame.data() + 16);
    qToBigEndian<quint16>(quint16(bytes - 34), frame.data() + 38);
    quint32 sum = 0;
    for (int i = 14; i < 34; i += 2) sum += qFromBigEndian<quint16>(frame.constData() + i);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    qToBigEndian<quint16>(quint16(~sum), frame.data() + 24);
    for (int i = 42; i < bytes; ++i) frame[i] = char((index * 31 + i) & 0xff);
    return frame;
}

// A classic pcap file of `count` such frames, written as it is made: the
// largest files here are too large to be made in memory first.
bool write_udp_capture(const QString& path, qsizetype count, int frame_bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(classic_pcap({})) < 0) return false;
    QByteArray chunk;
    for (qsizetype i = 0; i < count; ++i) {
        chunk += classic_pcap({{udp_frame(int(i), frame_bytes), 1700000000u + quint32(i / 1000), 0}}).mid(24);
        if (chunk.size() >= (1 << 20) || i + 1 == count) {
            if (file.write(chunk) != chunk.size()) return false;
            chunk.clear();
        }
    }
    return file.flush();
}

// An X server of its own for the probe, so that the window maps what a real
// display maps (the xcb platform's libraries, fonts, GL); none when Xvfb is
// not installed or does not start.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        _server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!_server.waitForStarted(60000)) return;
        QByteArray said;
        while (!said.contains('\n') && _server.waitForReadyRead(60000)) said += _server.readAllStandardOutput();
        bool ok = false;
        const int number = said.trimmed().toInt(&ok);
        if (ok) _name = QStringLiteral(":%1").arg(number);
    }
    ~VirtualDisplay() {
        if (_server.state() == QProcess::NotRunning) return;
        _server.terminate();
        if (!_server.waitForFinished(60000)) _server.kill();
        _server.waitForFinished(60000);
    }
    // Its DISPLAY, empty when there is none.
    const QString& name() const { return _name; }

private:
    QProcess _server;
    QString _name;
};

// What the memory bound test checks in a JSON report, gathered as the text
// is read: the objects in each list and the last number under each key,
// both by the path of keys to them.
struct JsonCounts : nlohmann::json::json_sax_t {
    // Per open container: the key of its member being read ("" in a list).
    std::vector<std::string> keys;
    std::vector<bool> in_array;
    QMap<std::string, qint64> objects_in;
    QMap<std::string, qint64> last_number;
    qint64 packet_count = -1;

    std::string path() const {
        std::string out;
        for (const std::string& key : keys) {
            if (key.empty()) continue;
            if (!out.empty()) out += '/';
            out += key;
        }
        return out;
    }
    bool value_done() { return true; }
    bool number(qint64 value) {
        if (path() == "packet_count") packet_count = value;
        last_number[path()] = value;
        return value_done();
    }
    bool null() override { return value_done(); }
    bool boolean(bool) override { return value_done(); }
    bool number_integer(number_integer_t v) override { return number(qint64(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(qint64(v)); }
    bool number_float(number_float_t, const string_t&) override { return value_done(); }
    bool string(string_t&) override { return value_done(); }
    bool binary(binary_t&) override { return value_done(); }
    bool start_object(std::size_t) override {
        if (!in_array.empty() && in_array.back()) ++objects_in[path()];
        in_array.push_back(false);
        keys.push_back(std::string());
        return true;
    }
    bool key(string_t& name) override {
        keys.back() = name;
        return true;
    }
    bool end_object() override {
        keys.pop_back();
        in_array.pop_back();
        return value_done();
    }
    bool start_array(std::size_t) override {
        in_array.push_back(true);
        keys.push_back(std::string());
        return true;
    }
    bool end_array() override {
        keys.pop_back();
        in_array.pop_back();
        return value_done();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }
};

struct Shape {
    const char* name;
    bool from_file;
    int live_frame_bytes = kFrameBytes;
    // The window on an X server rather than offscreen, its frame bytes
    // spilled to a disk: the store then grows slowly, and what the display
    // and the threads map after start-up is what runs short first.
    bool real_display = false;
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
    std::optional<VirtualDisplay> display;
    std::optional<QTemporaryDir> spill_dir;
    if (GetParam().real_display) {
        display.emplace();
        if (display->name().isEmpty()) GTEST_SKIP() << "no Xvfb to show the window on";
        // Beside the build, not in the temporary folder, which may be a tmpfs.
        spill_dir.emplace(QDir::current().filePath(QStringLiteral("spill-XXXXXX")));
        ASSERT_TRUE(spill_dir->isValid());
        // Spilled, a packet of 60 bytes costs the store some 50 bytes: far
        // more packets than the bound's share of the room would hold.
        const QString path = dir.filePath("big.pcap");
        ASSERT_TRUE(write_udp_capture(path, 1'500'000, 60));
        arguments << "file" << path;
    } else if (GetParam().from_file) {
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
    if (display) {
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display->name());
        environment.insert("TMPDIR", spill_dir->path());
    } else {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The frame bytes stay in memory (a spill file in tmpfs would save
        // nothing), so that they count against the limit.
        environment.insert("TMPDIR", "/dev/shm");
    }
    probe.setProcessEnvironment(environment);
    probe.start(MEMORY_BOUND_PROBE, arguments);
    ASSERT_TRUE(probe.waitForFinished(kInnerRunWaitMs));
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
    // The default bound comes from the headroom under the limit. Address
    // space that a thread or a library gives back between the probe's limit
    // and the window's reading of it (more of it on a loaded machine, where
    // threads end later) raises the headroom, never past the margin's half.
    EXPECT_GT(bound, kStoreShare / 2) << context;
    EXPECT_LE(bound, kMargin / 2) << context;

    ASSERT_EQ(facts["held"].size(), 2) << context;
    const qsizetype held = facts["held"][0].toLongLong();
    EXPECT_GT(held, 10000) << context;
    EXPECT_EQ(facts["held"][1], "0") << "CLEAR after the exports\n" << context;
    const QString limit_line = "⚠ memory limit reached: capture stopped after " + QString::number(held) +
                               " packets (limit " + QString::number(bound >> 20) + " MB)";
    EXPECT_TRUE(facts["line"].contains(limit_line)) << context;
    if (GetParam().from_file || GetParam().real_display) {
        EXPECT_EQ(facts["line"].filter(QRegularExpression(" frames \\(stopped before its end\\)$")).size(), 1)
            << context;
    }

    ASSERT_EQ(facts["export"].size(), 3) << context;
    for (const QString& outcome : facts["export"]) {
        const QString name = outcome.section(u' ', 0, 0);
        const QString box = outcome.section(u' ', 1);
        const QString path = dir.filePath(name);
        ASSERT_EQ(box, "Exported to " + path) << context;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        if (name.endsWith(".json")) {
            // Hundreds of megabytes: read as events, never as one value.
            JsonCounts counts;
            ASSERT_TRUE(nlohmann::json::sax_parse(content.constData(), content.constData() + content.size(), &counts))
                << "a JSON file cut short";
            EXPECT_EQ(counts.packet_count, held);
            EXPECT_EQ(counts.objects_in["sections/packets"], held);
            EXPECT_EQ(counts.objects_in["sections/packet_table/rows"], held);
            // Every block of the log read back, the last one the last packet's.
            EXPECT_EQ(counts.objects_in["sections/detailed_log_parsed/packets"], held);
            EXPECT_EQ(counts.last_number["sections/detailed_log_parsed/packets/length"],
                      counts.last_number["sections/packets/length"]);
        } else if (name.endsWith(".html")) {
            EXPECT_TRUE(content.endsWith("</div></body></html>"));
            EXPECT_EQ(content.count("<details>"), held);
        } else {
            // The last packet entry is the last one held, and whole.
            const qsizetype last = content.lastIndexOf("\n#");
            ASSERT_GE(last, 0);
            EXPECT_EQ(content.mid(last + 2, content.indexOf(' ', last) - last - 2).trimmed().toLongLong(), held);
            EXPECT_TRUE(content.endsWith("|\n")) << "the last hex preview line, whole";
        }
    }
    // Nothing half-written beside the exports either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".kestrune").size(), 0)
        << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Shapes, MemoryBound,
                         ::testing::Values(Shape{"AFile", true}, Shape{"ALiveRun", false},
                                           // Small frames: the log and the reports are large beside the store.
                                           Shape{"ALiveRunOfSmallFrames", false, 60},
                                           Shape{"AFileOnARealDisplay", true, kFrameBytes, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::test
