// Capture files opened in the real window, offscreen: every real-world
// capture's packets equal, field by field, what kestrune-inspect prints for
// the same file, with the target address off and on; broken files give the
// "Cannot open" line; the frame's own time stamp is the time text; files
// dropped on the window, several files, START afterwards, and the start-up
// options.
#include "app/gui/startup_options.h"
#include "detailed_log/gui/detailed_log_view.h"
#include "detailed_log/outside_text.h"
#include "dissect/dissected_frame.h"
#include "records/memory_limit.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"
#include "window/packet_views.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPlainTextEdit>  // the detailed log is one of the two
#include <QTextEdit>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <unistd.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrune::test {
namespace {

using nlohmann::ordered_json;

struct InspectOutput {
    std::vector<ordered_json> records;  // accepted frames, in file order
    QStringList errors;                 // messages of the frames that failed
    int status = -1;
};

InspectOutput inspect(const QString& path, const std::optional<QString>& target = {}) {
    QStringList arguments{path};
    if (target) arguments << QStringLiteral("--target") << *target;
    QProcess process;
    process.start(QStringLiteral(KESTRUNE_INSPECT_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(kEventWaitMs));
    InspectOutput output;
    output.status = process.exitCode();
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        ordered_json j = ordered_json::parse(line.toStdString());
        if (j.contains("error"))
            output.errors << QString::fromStdString(j["error"].get<std::string>());
        else
            output.records.push_back(std::move(j));
    }
    return output;
}

QString text_of(const ordered_json& value) {
    if (value.is_null()) return {};
    if (value.is_number()) return QString::number(value.get<qint64>());
    return QString::fromStdString(value.get<std::string>());
}

class FilesTest : public WindowTest {
protected:
    QTemporaryDir dir;

    QString write(const QString& name, const QByteArray& contents) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(write_file(path, contents));
        return path;
    }

    // The line that closes reading `path` ("Opened …" or "Cannot open …"),
    // once the table holds every packet; empty when none came in time.
    QString open_and_wait(const QString& path) {
        const qsizetype before = closing_lines(path).size();
        window->open_capture_file(path);
        return wait_for_closing_line(path, before);
    }
    // The closing line after the first `before` ones for `path`.
    QString wait_for_closing_line(const QString& path, qsizetype before = 0) {
        QString line;
        wait_for([&] {
            const QStringList lines = closing_lines(path);
            if (lines.size() > before) line = lines[before];
            return !line.isEmpty() && parts().table()->rowCount() == parts().captured().size();
        });
        return line;
    }
    QStringList closing_lines(const QString& path) const {
        QStringList lines;
        for (const QString& m : event_messages())
            if (m.startsWith("Opened " + path + ": ") || m.startsWith("Cannot open " + path + ": ")) lines << m;
        return lines;
    }

    QStringList warnings() const {
        QStringList found;
        for (const QString& m : event_messages())
            if (m.startsWith(QStringLiteral("⚠ "))) found << m.mid(2);
        return found;
    }

    // Every packet of the window against the tool's records, field by field:
    // the table's eleven cells and the payload's three texts. Reports the
    // first difference only.
    void expect_window_holds(const InspectOutput& expected, const std::string& context) {
        SCOPED_TRACE(context);
        ASSERT_EQ(parts().captured().size(), qsizetype(expected.records.size()));
        ASSERT_EQ(parts().table()->rowCount(), int(expected.records.size()));
        ASSERT_EQ(parts().payloads().size(), qsizetype(expected.records.size()));
        static const char* const kColumns[] = {"time",    "protocol", "src_ip",  "dst_ip",    "src_port", "dst_port",
                                               "length",  "mac_src",  "mac_dst", "icmp_type", "icmp_code"};
        for (int row = 0; row < int(expected.records.size()); ++row) {
            const ordered_json& record = expected.records[std::size_t(row)];
            for (int column = 0; column < kColumnCount; ++column) {
                const QString cell = parts().table()->text(row, column);
                const QString want = text_of(record[kColumns[column]]);
                if (cell != want) {
                    ADD_FAILURE() << "frame " << record["frame"] << " " << kColumns[column] << ": window '"
                                  << cell.toStdString() << "', kestrune-inspect '" << want.toStdString() << "'";
                    return;
                }
            }
            const PacketPayload payload = parts().payloads()[row];
            const std::pair<const char*, QString> texts[] = {
                {"raw_hex", payload.raw_hex()}, {"raw_ascii", payload.raw_ascii()}, {"layers_text", payload.layers_text()}};
            for (const auto& [name, text] : texts) {
                if (text != text_of(record[name])) {
                    ADD_FAILURE() << "frame " << record["frame"] << " " << name << " differs";
                    return;
                }
            }
        }
        EXPECT_EQ(warnings(), expected.errors);
    }
};

// The target address a pass with the filter on uses: the first real source
// address of the file, so that the filter keeps some frames and drops others.
QString target_for(const InspectOutput& all) {
    for (const ordered_json& r : all.records)
        if (r["src_ip"] != "N/A") return text_of(r["src_ip"]);
    return QStringLiteral("N/A");
}

// The real-world corpus in eight shards, so that ctest runs them side by side.
class RealCaptures : public FilesTest, public ::testing::WithParamInterface<int> {};
constexpr int kShards = 8;

TEST_P(RealCaptures, TheWindowHoldsWhatKestruneInspectPrints) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const QDir real(test::corpus_path("real"));
    const QStringList names = real.entryList(QDir::Files, QDir::Name);
    ASSERT_GT(names.size(), 400);
    int files = 0;
    for (int i = GetParam(); i < names.size(); i += kShards) {
        const QString path = real.filePath(names[i]);
        const InspectOutput all = inspect(path);
        for (const bool filtered : {false, true}) {
            const std::optional<QString> target = filtered ? std::optional(target_for(all)) : std::nullopt;
            window->clear_log();
            parts().ip_edit()->setText(target.value_or(QString()));
            window->apply_filter();
            const QString line = open_and_wait(path);
            const std::string context = names[i].toStdString() + (filtered ? " --target " + target->toStdString() : "");
            if (all.status == 0) {
                // Every frame is read, whatever the filter: the tool printed one line for each.
                EXPECT_EQ(line, "Opened " + path + ": " + QString::number(all.records.size() + all.errors.size()) +
                                    " frames")
                    << context;
            } else {
                EXPECT_TRUE(line.startsWith("Cannot open " + path + ": ")) << context << ": " << line.toStdString();
            }
            expect_window_holds(filtered ? inspect(path, target) : all, context);
        }
        ++files;
    }
    EXPECT_GT(files, 50);
}

INSTANTIATE_TEST_SUITE_P(Shards, RealCaptures, ::testing::Range(0, kShards));

// Broken files: the frames before the break stay, exactly those the tool
// prints before its own "cannot read", and the line says why.
TEST_F(FilesTest, BrokenFilesGiveTheCannotOpenLineAndKeepTheFramesBeforeTheBreak) {
    const QByteArray whole = classic_pcap(sample_file_frames());
    const QByteArray whole_ng = pcapng(sample_file_frames());
    const QByteArray gzipped = gzip_compressed(whole);
    QByteArray bad_check = gzipped;
    bad_check[bad_check.size() - 6] = char(~bad_check[bad_check.size() - 6]);  // in the CRC
    struct Case {
        const char* name;
        QByteArray contents;
        qsizetype frames_kept;
        const char* why;  // part of the reason
    };
    // The first two records of the classic file end at 24 + 2 * 16 + 46 + 49.
    const Case cases[] = {
        {"cut-in-third-record.pcap", whole.left(24 + 16 + 46 + 16 + 49 + 20), 2, "truncated"},
        {"cut-in-third-header.pcap", whole.left(24 + 16 + 46 + 16 + 49 + 7), 2, "truncated"},
        {"cut-pcapng.pcapng", whole_ng.left(whole_ng.size() - 30), 3, "truncated"},
        {"garbage.pcap", QByteArray(300, 'x'), 0, "unknown file format"},
        {"empty.pcap", QByteArray(), 0, ""},
        {"short-header.pcap", whole.left(10), 0, ""},
        {"cut.pcap.gz", gzipped.left(gzipped.size() / 2), 1, "the compressed data is cut short"},
        {"damaged.pcap.gz", bad_check, 4, "the compressed data is damaged (incorrect data check)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->clear_log();
        const QString path = write(c.name, c.contents);
        const QString line = open_and_wait(path);
        EXPECT_TRUE(line.startsWith("Cannot open " + path + ": ")) << line.toStdString();
        EXPECT_TRUE(line.contains(QString::fromLatin1(c.why))) << line.toStdString();
        if (c.frames_kept > 0) {
            EXPECT_TRUE(line.endsWith(" (after " + QString::number(c.frames_kept) + " frames)")) << line.toStdString();
        }
        const InspectOutput tool = inspect(path);
        EXPECT_EQ(tool.status, 1);
        EXPECT_EQ(qsizetype(tool.records.size()), c.frames_kept);
        expect_window_holds(tool, c.name);
    }

    window->clear_log();
    const QString missing = dir.filePath("missing.pcap");
    EXPECT_EQ(open_and_wait(missing), "Cannot open " + missing + ": No such file or directory");
    EXPECT_EQ(open_and_wait(dir.path()), "Cannot open " + dir.path() + ": Is a directory");
    // The system's reason, not a fixed text: a loop of links is no missing file.
    const QString loop = dir.filePath("loop-a.pcap");
    ASSERT_TRUE(QFile::link(dir.filePath("loop-b.pcap"), loop));
    ASSERT_TRUE(QFile::link(loop, dir.filePath("loop-b.pcap")));
    EXPECT_EQ(open_and_wait(loop), "Cannot open " + loop + ": Too many levels of symbolic links");
    EXPECT_EQ(parts().captured().size(), 0);
}

// What the window says of files its user may not read: the system's reason,
// as tcpdump and kestrune-inspect give it. Root may read every file, so as
// root the window runs as nobody, in a process of its own.
TEST_F(FilesTest, AFileThatMayNotBeReadGivesTheSystemsReason) {
    QStringList command;
    if (geteuid() == 0) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "setpriv (util-linux) is needed to run the window as a user other than root";
        command << QStringLiteral("setpriv") << QStringLiteral("--reuid=nobody") << QStringLiteral("--regid=nogroup")
                << QStringLiteral("--clear-groups") << QStringLiteral("--");
    }
    // The folder itself may be entered, so that each file's own reason shows.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                      QFile::ExeGroup));
    const QFileDevice::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const QString open_file = write("readable.pcap", classic_pcap(sample_file_frames()));
    ASSERT_TRUE(QFile::setPermissions(open_file, readable));
    const QString closed_file = write("unreadable.pcap", classic_pcap(sample_file_frames()));
    ASSERT_TRUE(QFile::setPermissions(closed_file, QFileDevice::Permissions()));
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    const QString in_locked = write("locked/inside.pcap", classic_pcap(sample_file_frames()));
    ASSERT_TRUE(QFile::setPermissions(in_locked, readable));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("locked"), QFileDevice::Permissions()));
    const QString loop = dir.filePath("loop.pcap");
    ASSERT_TRUE(QFile::link(loop, loop));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LC_ALL", "C");  // the system's reasons in their own words
    const QStringList paths = {open_file, in_locked, closed_file, loop};
    command << QStringLiteral(FILE_OPEN_PROBE) << paths;
    const CommandOutcome probe = run_command(command.takeFirst(), command, kInnerRunWaitMs, environment);
    QFile::setPermissions(dir.filePath("locked"), readable | QFile::ExeOwner);  // so that the folder can go
    EXPECT_EQ(probe.exit_code, 0) << probe.output.toStdString();
    QStringList lines;
    for (const QString& line : probe.output.split(u'\n'))
        if (line.startsWith("Opened ") || line.startsWith("Cannot open ")) lines << line;
    EXPECT_EQ(lines, (QStringList{"Opened " + open_file + ": 4 frames",
                                  "Cannot open " + in_locked + ": Permission denied",
                                  "Cannot open " + closed_file + ": Permission denied",
                                  "Cannot open " + loop + ": Too many levels of symbolic links"}))
        << probe.output.toStdString();
}

// A file name is outside text: one that holds a fake packet block, a fake
// "Log cleared" line, a line separator and a terminal escape stays inside
// its one event line, in the view and in every report.
TEST_F(FilesTest, AFileNameCannotForgeLogEntries) {
    const QString forged = QStringLiteral(
        "x\n\u250C\n\u2502 [12:00:00.000] TCP\n\u251C\n\u2502 Source: 10.6.6.6:1\n\u2502 Dest: 10.6.6.7:2\n"
        "\u2502 Length: 60 bytes\n\u2514\n[12:00:00] Log cleared\u2028\x1B[31m.pcap");
    const QString path = write(forged, classic_pcap(sample_file_frames()));
    ASSERT_TRUE(QFileInfo::exists(path));
    const QString missing = path + QStringLiteral("\r\n[12:00:01] \u25B6 Monitoring started");
    window->open_capture_file(path);
    window->open_capture_file(missing);
    ASSERT_TRUE(wait_for([&] {
        return parts().console()->toPlainText().contains("No such file or directory") &&
               parts().table()->rowCount() == parts().captured().size();
    }));

    const QStringList expected = {"Opened " + escape_outside_text(path) + ": 4 frames",
                                  "Cannot open " + escape_outside_text(missing) + ": No such file or directory"};
    EXPECT_EQ(event_messages(), expected);
    EXPECT_EQ(lines_of(parts().console()->toPlainText()).filter(QStringLiteral("Opened ")).size(), 1);
    const ordered_json report = parts().json_report();
    EXPECT_EQ(report["packet_count"], 4);
    const ordered_json& parsed = report["sections"]["detailed_log_parsed"];
    EXPECT_EQ(parsed["packets"].size(), 4u) << "exactly the packets taken in";
    ASSERT_EQ(parsed["events"].size(), 2u);
    EXPECT_EQ(QString::fromStdString(parsed["events"][0]["message"].get<std::string>()), expected[0]);
    EXPECT_EQ(QString::fromStdString(parsed["events"][1]["message"].get<std::string>()), expected[1]);
    for (const QString& report_text : {parts().txt_report(), parts().html_report()}) {
        EXPECT_FALSE(report_text.contains(QChar(0x1B))) << "no terminal escape reaches a report";
        EXPECT_FALSE(report_text.contains(QChar(0x2028)));
    }
}

// Each frame's time text is its own time stamp in local time, whatever the
// time of reading; the zone is one no machine has by default (UTC+05:45).
// --max-memory bounds a file as it bounds a capture run: the file stops
// where the next frame would pass it, and the line says how many of its
// frames were taken in.
TEST_F(FilesTest, AFileStopsAtTheMemoryLimitAndSaysHowManyFramesItTookIn) {
    // Frames of full size (the samples with a trailer), so that the bound
    // comes after some hundreds of packets: every packet taken in costs the
    // window's views their work, which a loaded sanitizer build does slowly.
    std::vector<FileFrame> full_size = sample_file_frames();
    for (FileFrame& frame : full_size) frame.bytes.append(QByteArray(1514 - frame.bytes.size(), char(0x5A)));
    std::vector<FileFrame> frames;
    for (int i = 0; i < 4000; ++i) frames.push_back(full_size[std::size_t(i % 4)]);
    const QString path = write("many.pcap", classic_pcap(frames));
    StartupOptions options;
    options.max_memory_mb = 2;
    options.files = {path};
    const qsizetype before = closing_lines(path).size();
    apply_startup_options(*window, options);
    EXPECT_EQ(parts().memory_limit(), 2 * kBytesPerMegabyte);
    const QString closing = wait_for_closing_line(path, before);
    EXPECT_TRUE(closing.startsWith("Opened " + path + ": ")) << closing.toStdString();
    EXPECT_TRUE(closing.endsWith(" frames (stopped before its end)")) << closing.toStdString();
    const qsizetype held = parts().captured().size();
    EXPECT_GT(held, 100);
    EXPECT_LT(held, 4000);
    EXPECT_TRUE(event_messages().contains("⚠ memory limit reached: capture stopped after " + QString::number(held) +
                                          " packets (limit 2 MB)"))
        << event_messages().join('\n').toStdString();
    EXPECT_EQ(parts().payloads().size(), held);
    // A file frame's dump is not held: it is made again from its bytes.
    EXPECT_TRUE(parts().payloads().at(0).layers_source());
    EXPECT_EQ(parts().payloads().at(0).layers_text(), parts().payloads().at(4).layers_text());
    // The controls never showed a capture, and START still works.
    EXPECT_TRUE(parts().btn_start()->isEnabled());
}

TEST_F(FilesTest, TheTimeTextIsTheFrameTimeStampInLocalTime) {
    const QByteArray saved_zone = qgetenv("TZ");
    qputenv("TZ", "KTZ-05:45");
    tzset();
    std::vector<FileFrame> frames = sample_file_frames();
    frames[0].seconds = 1700000000;  // 22:13:20 UTC
    frames[0].microseconds = 123999;
    frames[1].seconds = 1700000000 - 22 * 3600;
    frames[1].microseconds = 999999;
    frames[2].seconds = 1700000000;
    frames[2].microseconds = 2500000;  // a hostile file's microseconds carry into the seconds
    frames[3].seconds = 0;
    frames[3].microseconds = 0;
    const QString path = write("times.pcap", classic_pcap(frames));
    EXPECT_EQ(open_and_wait(path), "Opened " + path + ": 4 frames");
    const QStringList expected = {"03:58:20.123", "05:58:20.999", "03:58:22.500", "05:45:00.000"};
    for (int row = 0; row < 4; ++row) EXPECT_EQ(parts().table()->text(row, 0), expected[row]) << row;
    EXPECT_TRUE(parts().packet_list()->text(0).startsWith("#0001  [03:58:20.123]  ICMP"));
    EXPECT_TRUE(parts().console()->toPlainText().contains("03:58:20.123")) << "the log block carries it too";
    if (saved_zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved_zone);
    tzset();
}

TEST_F(FilesTest, PcapngIsTakenInLikeClassicPcap) {
    const QString classic = write("four.pcap", classic_pcap(sample_file_frames()));
    const QString ng = write("four.pcapng", pcapng(sample_file_frames()));
    EXPECT_EQ(open_and_wait(classic), "Opened " + classic + ": 4 frames");
    const QList<PacketRow> from_classic(parts().captured().begin(), parts().captured().end());
    window->clear_log();
    EXPECT_EQ(open_and_wait(ng), "Opened " + ng + ": 4 frames");
    EXPECT_EQ(parts().captured(), from_classic);
    EXPECT_EQ(from_classic[0].protocol, PacketProtocol::ICMP);
    EXPECT_EQ(from_classic[2].protocol, PacketProtocol::ARP);
    EXPECT_EQ(from_classic[3].protocol, PacketProtocol::TCP);
}

// A pcapng of several interfaces of different link types, as mergecap writes
// it from real captures (libpcap gives up at its second interface): taken
// in whole, in the window and by kestrune-inspect, each frame's row and dump
// as when its own file is opened; compressed, the same.
TEST_F(FilesTest, AFileOfSeveralLinkTypesIsTakenInAsItsSourceFilesAre) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    const QString mergecap = QStandardPaths::findExecutable(QStringLiteral("mergecap"));
    if (mergecap.isEmpty()) GTEST_SKIP() << "mergecap (wireshark-common) not installed";
    QStringList sources;
    for (const char* name : {"3560_CDP.pcap", "tcp-handshake-nano.pcap", "LINKTYPE_RAW_ipv6.pcap", "gquic.pcap"})
        sources << test::corpus_path(QStringLiteral("real/") + QLatin1String(name));
    const QString merged = dir.filePath(QStringLiteral("ethernet-cooked-raw.pcapng"));
    ASSERT_EQ(QProcess::execute(mergecap, QStringList{"-a", "-F", "pcapng", "-w", merged} + sources), 0);
    const QString compressed = dir.filePath(QStringLiteral("ethernet-cooked-raw.pcapng.gz"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), {"-c", "gzip -c \"$0\" > \"$1\"", merged, compressed}), 0);

    InspectOutput from_sources;
    for (const QString& source : sources) {
        EXPECT_TRUE(open_and_wait(source).startsWith("Opened "));
        InspectOutput one = inspect(source);
        ASSERT_EQ(one.status, 0);
        for (ordered_json& record : one.records) {
            record.erase("frame");
            from_sources.records.push_back(std::move(record));
        }
    }
    const PacketRowList rows = parts().captured();
    QStringList dumps;
    for (const PacketPayload& payload : parts().payloads())
        dumps << payload.raw_hex() + payload.layers_text();
    ASSERT_EQ(rows.size(), 8);

    for (const QString& path : {merged, compressed}) {
        SCOPED_TRACE(path.toStdString());
        InspectOutput tool = inspect(path);
        EXPECT_EQ(tool.status, 0);
        for (ordered_json& record : tool.records) record.erase("frame");
        EXPECT_EQ(tool.records, from_sources.records);
        EXPECT_TRUE(tool.errors.isEmpty());

        window->clear_log();
        EXPECT_EQ(open_and_wait(path), "Opened " + path + ": 8 frames");
        EXPECT_EQ(parts().captured(), rows);
        QStringList merged_dumps;
        for (const PacketPayload& payload : parts().payloads())
            merged_dumps << payload.raw_hex() + payload.layers_text();
        EXPECT_EQ(merged_dumps, dumps);
        expect_window_holds(tool, "against kestrune-inspect");
    }
    EXPECT_EQ(parts().captured()[3].protocol, PacketProtocol::TCP) << "the cooked frame decoded as cooked";
}

// A file's packets are held as the live ones are: their bytes and the
// recipe of their layer dump, not the dump's text (a forgotten recipe once
// made the window hold every file packet's whole dump).
TEST_F(FilesTest, AFilesPacketsAreHeldAsBytesAndTheirDumpsRecipe) {
    const std::vector<FileFrame> frames = sample_file_frames();
    const QString path = write("held.pcap", classic_pcap(frames));
    EXPECT_EQ(open_and_wait(path), "Opened " + path + ": 4 frames");
    ASSERT_EQ(parts().payloads().size(), qsizetype(frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const QByteArray& bytes = frames[i].bytes;
        const DissectedFrame frame(1, reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   std::size_t(bytes.size()), bytes.size());
        ASSERT_TRUE(frame.layer_dump_source());
        EXPECT_TRUE(parts().payloads()[qsizetype(i)] == PacketPayload(bytes, frame.layer_dump_source()))
            << "held with its dump as text";
        EXPECT_EQ(parts().payloads()[qsizetype(i)].layers_text(), frame.layer_dump());
    }
}

TEST_F(FilesTest, FilesAreReadOneAfterAnotherInTheOrderAsked) {
    std::vector<FileFrame> one = sample_file_frames();
    one.resize(1);
    const QString a = write("a.pcap", classic_pcap(sample_file_frames()));
    const QString b = write("b.pcap", classic_pcap(one));
    const QString missing = dir.filePath("none.pcap");
    window->open_capture_file(a);
    window->open_capture_file(missing);
    window->open_capture_file(b);
    EXPECT_FALSE(wait_for_closing_line(b).isEmpty());
    QStringList closing;
    for (const QString& m : event_messages())
        if (m.startsWith("Opened ") || m.startsWith("Cannot open ")) closing << m;
    EXPECT_EQ(closing, (QStringList{"Opened " + a + ": 4 frames", "Cannot open " + missing + ": No such file or directory",
                                    "Opened " + b + ": 1 frames"}));
    ASSERT_EQ(parts().captured().size(), 5);
    EXPECT_EQ(parts().captured()[4].protocol, PacketProtocol::ICMP);
    EXPECT_EQ(parts().packet_list()->text(4).left(5), "#0005");
}

// START afterwards captures live, after the file's packets, and the
// numbering goes on; a file asked for during a live capture is refused.
TEST_F(FilesTest, LiveCaptureAppendsAfterTheFileAndAFileWaitsForNoCapture) {
    const QString path = write("four.pcap", classic_pcap(sample_file_frames()));
    EXPECT_EQ(open_and_wait(path), "Opened " + path + ": 4 frames");
    EXPECT_EQ(parts().lbl_status()->text(), "IDLE") << "reading a file is no capture";
    EXPECT_TRUE(parts().btn_start()->isEnabled());

    feed->push(tcp_frame(1));
    click(parts().btn_start());
    ASSERT_TRUE(
        wait_for([&] { return parts().captured().size() == 5 && parts().packet_list()->count() == 5; }));
    EXPECT_EQ(parts().captured()[4].protocol, PacketProtocol::TCP);
    EXPECT_TRUE(parts().packet_list()->text(4).startsWith("#0005  ["));

    window->open_capture_file(path);
    EXPECT_EQ(event_messages().constLast(), "Cannot open " + path + ": a capture is running; STOP it first");
    click(parts().btn_stop());
    EXPECT_EQ(open_and_wait(path), "Opened " + path + ": 4 frames");
    EXPECT_EQ(parts().captured().size(), 9);
    EXPECT_EQ(parts().lbl_status()->text(), "STOPPED");
}

// Answers the next open dialog with `path` typed into its name field, or
// cancels it when `path` is empty; checks what it offers first.
void answer_open_dialog(const QString& path) {
    on_next_modal([path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        EXPECT_EQ(dialog->windowTitle(), "Open Capture File");
        EXPECT_EQ(dialog->nameFilters(),
                  (QStringList{"Capture files (*.pcap *.pcapng *.cap *.pcap.gz *.pcapng.gz)",
                               "pcap (*.pcap *.cap *.pcap.gz)", "pcapng (*.pcapng *.pcapng.gz)", "All files (*)"}));
        // What the reader opens, by the names such files have, is listed
        // under the first filter, the gzip-compressed files too.
        const QString first = dialog->nameFilters().value(0);
        const QStringList patterns =
            first.section(u'(', 1).section(u')', 0, 0).split(u' ', Qt::SkipEmptyParts);
        for (const char* name : {"a.pcap", "b.pcapng", "c.cap", "d.pcap.gz", "e.pcapng.gz"})
            EXPECT_TRUE(QDir::match(patterns, QString::fromLatin1(name))) << name;
        EXPECT_FALSE(QDir::match(patterns, QStringLiteral("notes.txt")));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        auto* name_field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (path.isEmpty() || !name_field) {
            EXPECT_TRUE(path.isEmpty()) << "the open dialog has no name field";
            dialog->reject();
            return true;
        }
        name_field->setText(path);
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
}

// File, Open… above Export: the file picked in its dialog is opened as the
// command line's file is, with the same packets and the same line.
TEST_F(FilesTest, FileOpenOpensThePickedFileAsTheCommandLineDoes) {
    QMenu* file_menu = window->menuBar()->actions().value(0)->menu();
    ASSERT_TRUE(file_menu);
    const QList<QAction*> entries = file_menu->actions();
    ASSERT_GE(entries.size(), 2);
    QAction* open_entry = entries[0];
    EXPECT_EQ(open_entry->text(), "Open…");
    EXPECT_EQ(open_entry->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(entries[1]->text(), "Export");

    const QString path = write("four.pcap", classic_pcap(sample_file_frames()));
    EXPECT_EQ(open_and_wait(path), "Opened " + path + ": 4 frames");
    const auto rows_held = [&] {
        QList<PacketRow> rows;
        for (const PacketRow& row : parts().captured()) rows.append(row);
        return rows;
    };
    const QList<PacketRow> from_command_line = rows_held();
    window->clear_log();

    answer_open_dialog(path);
    open_entry->trigger();
    EXPECT_EQ(wait_for_closing_line(path), "Opened " + path + ": 4 frames");
    EXPECT_EQ(rows_held(), from_command_line);
    EXPECT_EQ(event_messages(), (QStringList{"Log cleared", "Opened " + path + ": 4 frames"}));

    // Cancelled, it opens nothing and says nothing.
    answer_open_dialog(QString());
    open_entry->trigger();
    EXPECT_EQ(event_messages(), (QStringList{"Log cleared", "Opened " + path + ": 4 frames"}));
    EXPECT_EQ(parts().captured().size(), 4);
}

QMimeData* file_urls(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

TEST_F(FilesTest, AFileDroppedOnTheWindowIsOpened) {
    const QString path = write("dropped.pcap", classic_pcap(sample_file_frames()));
    const std::unique_ptr<QMimeData> mime(file_urls({path}));
    const QPoint centre = window->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(wait_for_closing_line(path), "Opened " + path + ": 4 frames");
    EXPECT_EQ(parts().captured().size(), 4);

    // Text, or a remote address, is no capture file.
    QMimeData text;
    text.setText(QStringLiteral("198.51.100.1"));
    text.setUrls({QUrl(QStringLiteral("https://example.com/capture.pcap"))});
    QDragEnterEvent other(centre, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    other.setAccepted(false);
    QApplication::sendEvent(window.get(), &other);
    EXPECT_FALSE(other.isAccepted());
}

// The command line's target address is set as Apply sets it, before the
// file is read, so the file's packets pass it.
TEST_F(FilesTest, StartupTargetIsAppliedBeforeTheFilesAreRead) {
    const QString path = write("four.pcap", classic_pcap(sample_file_frames()));
    StartupOptions options;
    options.target = QStringLiteral("  198.51.100.1 ");
    options.files = {path};
    apply_startup_options(*window, options);
    EXPECT_EQ(wait_for_closing_line(path), "Opened " + path + ": 4 frames");
    EXPECT_EQ(event_messages(), (QStringList{"Filter applied: 198.51.100.1", "Opened " + path + ": 4 frames"}));
    EXPECT_EQ(parts().lbl_filter()->text(), "198.51.100.1");
    EXPECT_EQ(parts().filter_ip(), QStringLiteral("198.51.100.1"));
    ASSERT_EQ(parts().captured().size(), 2);  // the echo request to .1 and the ARP request for it
    EXPECT_EQ(parts().captured()[0].protocol, PacketProtocol::ICMP);
    EXPECT_EQ(parts().captured()[1].protocol, PacketProtocol::ARP);

    restart_window();
    options.target = QStringLiteral("All Traffic");
    options.files.clear();
    apply_startup_options(*window, options);
    EXPECT_EQ(event_messages(), QStringList{"Filter cleared (All Traffic)"});
    EXPECT_EQ(parts().lbl_filter()->text(), "None");
}

// An interface that does not exist fails START as any capture failure does.
TEST_F(FilesTest, StartOnAnUnknownInterfaceLogsTheSniffError) {
    StartupOptions options;
    options.interface_name = QStringLiteral("kf-none-%1").arg(getpid() % 10000);
    apply_startup_options(*window, options);
    click(parts().btn_start());
    ASSERT_TRUE(wait_for([&] { return !warnings().isEmpty(); }));
    const QString warning = warnings().constFirst();
    EXPECT_TRUE(warning.startsWith("sniff error: ")) << warning.toStdString();
    EXPECT_GT(warning.size(), QStringLiteral("sniff error: ").size() + 5) << "libpcap's message follows";
    if (geteuid() == 0) {
        EXPECT_TRUE(warning.contains("No such device")) << warning.toStdString();
    }
    click(parts().btn_stop());
}

}  // namespace
}  // namespace kestrune::test
