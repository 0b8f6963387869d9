// Capture files opened in the real window, offscreen: every real-world
// capture's packets equal, field by field, what kestrune-inspect prints for
// the same file, with the target address off and on; broken files give the
// "Cannot open" line; the frame's own time stamp is the time text; files
// dropped on the window, several files, START afterwards, and the start-up
// options.
#include "app/gui/startup_options.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"
#include "window/detailed_log_view.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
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
    EXPECT_TRUE(process.waitForFinished(30000));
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
        wait_for(
            [&] {
                const QStringList lines = closing_lines(path);
                if (lines.size() > before) line = lines[before];
                return !line.isEmpty() && window->table->rowCount() == window->captured.size();
            },
            30000);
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
        ASSERT_EQ(window->captured.size(), qsizetype(expected.records.size()));
        ASSERT_EQ(window->table->rowCount(), int(expected.records.size()));
        ASSERT_EQ(window->payloads.size(), qsizetype(expected.records.size()));
        static const char* const kColumns[] = {"time",    "protocol", "src_ip",  "dst_ip",    "src_port", "dst_port",
                                               "length",  "mac_src",  "mac_dst", "icmp_type", "icmp_code"};
        for (int row = 0; row < int(expected.records.size()); ++row) {
            const ordered_json& record = expected.records[std::size_t(row)];
            for (int column = 0; column < kColumnCount; ++column) {
                const QTableWidgetItem* item = window->table->item(row, column);
                const QString cell = item ? item->text() : QStringLiteral("<no item>");
                const QString want = text_of(record[kColumns[column]]);
                if (cell != want) {
                    ADD_FAILURE() << "frame " << record["frame"] << " " << kColumns[column] << ": window '"
                                  << cell.toStdString() << "', kestrune-inspect '" << want.toStdString() << "'";
                    return;
                }
            }
            const PacketPayload& payload = window->payloads[row];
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
            window->ip_edit->setText(target.value_or(QString()));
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
    EXPECT_EQ(window->captured.size(), 0);
}

// Each frame's time text is its own time stamp in local time, whatever the
// time of reading; the zone is one no machine has by default (UTC+05:45).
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
    for (int row = 0; row < 4; ++row) EXPECT_EQ(window->table->item(row, 0)->text(), expected[row]) << row;
    EXPECT_TRUE(window->packet_list->item(0)->text().startsWith("#0001  [03:58:20.123]  ICMP"));
    EXPECT_TRUE(window->console->toPlainText().contains("03:58:20.123")) << "the log block carries it too";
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
    const QList<PacketRow> from_classic = window->captured;
    window->clear_log();
    EXPECT_EQ(open_and_wait(ng), "Opened " + ng + ": 4 frames");
    EXPECT_EQ(window->captured, from_classic);
    EXPECT_EQ(from_classic[0].protocol, "ICMP");
    EXPECT_EQ(from_classic[2].protocol, "ARP");
    EXPECT_EQ(from_classic[3].protocol, "TCP");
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
    ASSERT_EQ(window->captured.size(), 5);
    EXPECT_EQ(window->captured[4].protocol, "ICMP");
    EXPECT_EQ(window->packet_list->item(4)->text().left(5), "#0005");
}

// START afterwards captures live, after the file's packets, and the
// numbering goes on; a file asked for during a live capture is refused.
TEST_F(FilesTest, LiveCaptureAppendsAfterTheFileAndAFileWaitsForNoCapture) {
    const QString path = write("four.pcap", classic_pcap(sample_file_frames()));
    EXPECT_EQ(open_and_wait(path), "Opened " + path + ": 4 frames");
    EXPECT_EQ(window->lbl_status->text(), "IDLE") << "reading a file is no capture";
    EXPECT_TRUE(window->btn_start->isEnabled());

    feed->push(tcp_frame(1));
    click(window->btn_start);
    ASSERT_TRUE(wait_for([&] { return window->captured.size() == 5 && window->packet_list->count() == 5; }));
    EXPECT_EQ(window->captured[4].protocol, "TCP");
    EXPECT_TRUE(window->packet_list->item(4)->text().startsWith("#0005  ["));

    window->open_capture_file(path);
    EXPECT_EQ(event_messages().constLast(), "Cannot open " + path + ": a capture is running; STOP it first");
    click(window->btn_stop);
    EXPECT_EQ(open_and_wait(path), "Opened " + path + ": 4 frames");
    EXPECT_EQ(window->captured.size(), 9);
    EXPECT_EQ(window->lbl_status->text(), "STOPPED");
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
    EXPECT_EQ(window->captured.size(), 4);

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
    EXPECT_EQ(window->lbl_filter->text(), "198.51.100.1");
    EXPECT_EQ(window->filter_ip, QStringLiteral("198.51.100.1"));
    ASSERT_EQ(window->captured.size(), 2);  // the echo request to .1 and the ARP request for it
    EXPECT_EQ(window->captured[0].protocol, "ICMP");
    EXPECT_EQ(window->captured[1].protocol, "ARP");

    restart_window();
    options.target = QStringLiteral("All Traffic");
    options.files.clear();
    apply_startup_options(*window, options);
    EXPECT_EQ(event_messages(), QStringList{"Filter cleared (All Traffic)"});
    EXPECT_EQ(window->lbl_filter->text(), "None");
}

// An interface that does not exist fails START as any capture failure does.
TEST_F(FilesTest, StartOnAnUnknownInterfaceLogsTheSniffError) {
    StartupOptions options;
    options.interface_name = QStringLiteral("kf-none-%1").arg(getpid() % 10000);
    apply_startup_options(*window, options);
    click(window->btn_start);
    ASSERT_TRUE(wait_for([&] { return !warnings().isEmpty(); }));
    const QString warning = warnings().constFirst();
    EXPECT_TRUE(warning.startsWith("sniff error: ")) << warning.toStdString();
    EXPECT_GT(warning.size(), QStringLiteral("sniff error: ").size() + 5) << "libpcap's message follows";
    if (geteuid() == 0) {
        EXPECT_TRUE(warning.contains("No such device")) << warning.toStdString();
    }
    click(window->btn_stop);
}

}  // namespace
}  // namespace kestrune::test
