// kestrune-inspect as a program: crafted and real capture files in, JSON
// lines and an exit status out.
#include "base/app_constants.h"
#include "capture_files/pcap_file_reader.h"
#include "records/frame_decoder.h"
#include "tests/capture_files/capture_file_builder.h"
#include "tests/support/test_support.h"
#include "tools/frame_records/packet_event_json.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrune;
using kestrune::test::kEventWaitMs;
using nlohmann::ordered_json;

namespace {

// The tests' four sample frames (an ICMP echo request, a UDP datagram, an
// ARP request and an IPv6 TCP SYN), without their time stamps.
std::vector<QByteArray> frames() {
    std::vector<QByteArray> out;
    for (const test::FileFrame& frame : test::sample_file_frames()) out.push_back(frame.bytes);
    return out;
}

// The frames one second apart from 1700000000, as the tests' capture files carry them.
std::vector<test::FileFrame> stamped(const std::vector<QByteArray>& frames) {
    // The n-th frame, counted from zero, gets 1700000000 + n, so four frames carry 1700000000 to
    // 1700000003. An empty list gives an empty result, from which the tests make a capture with no
    // frames in it.
    std::vector<test::FileFrame> out;
    quint32 seconds = 1700000000;
    for (const QByteArray& bytes : frames) out.push_back({bytes, seconds++, 0});
    return out;
}

// This wrapper and the next give both formats the same frames and stamps, so a difference between
// their outputs comes from the file format alone.
QByteArray classic_pcap(const std::vector<QByteArray>& frames) { return test::classic_pcap(stamped(frames)); }
QByteArray pcapng(const std::vector<QByteArray>& frames) { return test::pcapng(stamped(frames)); }

// What one run of the tool left behind. A status of -1 means that no exit code was taken, because
// the run ended in a crash or the field was never filled.
struct InspectRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
    // Splits at line feeds and parses each piece by itself, so an object spread over two lines
    // would fail to parse. The skip is needed for the empty piece that split() yields after the
    // last line feed. A piece that isn't JSON makes parse() throw, which fails the test.
    std::vector<ordered_json> lines() const {
        std::vector<ordered_json> parsed;
        for (const QByteArray& line : out.split('\n'))
            if (!line.isEmpty()) parsed.push_back(ordered_json::parse(line.toStdString()));
        return parsed;
    }
};

// Runs the tool to its end and collects both output channels separately. The check is an EXPECT
// because the ASSERT macros return without a value and so can't be used in a function that returns
// one.
InspectRun inspect(const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRUNE_INSPECT_PATH), arguments);
    EXPECT_TRUE(process.waitForFinished(kEventWaitMs));
    InspectRun run;
    // QProcess gives a meaningful exit code only after a normal exit. Mapping a crash to -1 keeps
    // it apart from the 0, 1 and 2 that the tests expect.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// googletest builds a new fixture for each test, so each gets its own empty directory, which is
// removed with its files when the fixture is destroyed.
class Inspect : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Returns the full path to pass to the tool. The QFile is closed as it goes out of scope,
    // which flushes the contents before the tool is started on them. Writing a name again replaces
    // the earlier contents.
    QString write(const QString& name, const QByteArray& contents) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }
};

// What the tool must print: the same decoding, in process, without the time.
std::vector<ordered_json> expected_lines(const QString& path, std::optional<QString> target = {}) {
    PcapFileReader reader(path);
    EXPECT_TRUE(reader.is_open()) << reader.error().toStdString();
    DecodeOptions options;
    options.ip_filter = std::move(target);
    options.has_ipv6 = HAS_IPV6;
    std::vector<ordered_json> lines;
    qint64 n = 0;
    reader.read_all([&](const CapturedFrame& frame) {
        ++n;
        const DecodeOutcome outcome = decode_frame(frame, options);
        // An outcome that is neither a packet event nor a failure adds no line; this is how frames
        // left out by the target address drop from the list.
        if (const auto* e = std::get_if<PacketEvent>(&outcome)) lines.push_back(packet_event_json(n, *e));
        if (const auto* f = std::get_if<FrameFailed>(&outcome)) lines.push_back(frame_error_json(n, f->message));
    });
    return lines;
}

// Takes both lists by value because the time is overwritten before the comparison. The order of
// the lines matters: line i is compared with line i.
void expect_same_apart_from_time(std::vector<ordered_json> actual, std::vector<ordered_json> expected) {
    // The loop below indexes both lists with the same i, so a difference in length has to end the
    // function here. An ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_TRUE(actual[i].contains("frame"));
        // Lines for frames that failed to decode have a frame number and an error but no time, so
        // they are compared as they are.
        if (actual[i].contains("time")) {
            EXPECT_EQ(actual[i]["time"].get<std::string>().size(), 12u);
            // Once its length is checked, the time is replaced by the expected one, so that the
            // comparison below covers the other fields alone.
            actual[i]["time"] = expected[i]["time"];
        }
        EXPECT_EQ(actual[i], expected[i]) << "line " << i;
    }
}

TEST_F(Inspect, EachFrameIsOneLineOfItsPacketRecord) {
    const QString path = write("four.pcap", classic_pcap(frames()));
    const InspectRun run = inspect({path});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.isEmpty());
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 4u);

    std::vector<std::string> keys;
    // ordered_json keeps keys in the order in which they were read, so this checks the order of
    // the printed fields as well as their names.
    for (const auto& [key, value] : lines[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"frame", "time", "protocol", "src_ip", "dst_ip",
                                              "src_port", "dst_port", "length", "mac_src", "mac_dst",
                                              "icmp_type", "icmp_code", "raw_hex", "raw_ascii",
                                              "layers_text"}));
    // Compact: one object per line, no pretty layout.
    EXPECT_TRUE(run.out.startsWith(R"({"frame":1,"time":")"));

    const ordered_json& icmp = lines[0];
    EXPECT_EQ(icmp["frame"], 1);
    EXPECT_EQ(icmp["protocol"], "ICMP");
    EXPECT_EQ(icmp["src_ip"], "198.51.100.2");
    EXPECT_EQ(icmp["dst_ip"], "198.51.100.1");
    EXPECT_EQ(icmp["src_port"], "N/A");
    // 14 bytes of Ethernet, 20 of IPv4, 8 of ICMP and the 4 bytes of "ping" make 46.
    EXPECT_EQ(icmp["length"], 46);
    EXPECT_EQ(icmp["mac_src"], "02:00:00:00:00:02");
    EXPECT_EQ(icmp["mac_dst"], "02:00:00:00:00:01");
    EXPECT_EQ(icmp["icmp_type"], 8);
    EXPECT_EQ(icmp["icmp_code"], 0);
    // The frame begins with its destination address: six pairs of hex digits and five spaces are
    // 17 characters.
    EXPECT_EQ(icmp["raw_hex"].get<std::string>().substr(0, 17), "02 00 00 00 00 01");
    // The text has one character per byte, so the ICMP data starts at 14 + 20 + 8 = 42.
    EXPECT_EQ(icmp["raw_ascii"].get<std::string>().substr(42), "ping");

    const ordered_json& udp = lines[1];
    EXPECT_EQ(udp["protocol"], "UDP");
    // Ports are strings, which lets the ICMP line say "N/A" in the same field. ICMP type and code
    // are numbers, or null in other protocols' lines, where the keys are still present.
    EXPECT_EQ(udp["src_port"], "40000");
    EXPECT_EQ(udp["dst_port"], "53");
    EXPECT_TRUE(udp["icmp_type"].is_null());
    EXPECT_TRUE(udp["icmp_code"].is_null());

    const ordered_json& arp = lines[2];
    EXPECT_EQ(arp["protocol"], "ARP");
    EXPECT_EQ(arp["src_ip"], "198.51.100.2");
    EXPECT_EQ(arp["dst_ip"], "198.51.100.1");
    EXPECT_EQ(arp["mac_dst"], "ff:ff:ff:ff:ff:ff");

    const ordered_json& tcp6 = lines[3];
    EXPECT_EQ(tcp6["frame"], 4);
    EXPECT_EQ(tcp6["protocol"], "TCP");
    EXPECT_EQ(tcp6["src_ip"], "2001:db8::2");
    EXPECT_EQ(tcp6["dst_port"], "443");

    // Covers what the checks above don't spell out, such as the text of the layers.
    expect_same_apart_from_time(lines, expected_lines(path));
}

TEST_F(Inspect, PcapngGivesTheSameLinesAsPcap) {
    const InspectRun classic = inspect({write("four.pcap", classic_pcap(frames()))});
    const InspectRun ng = inspect({write("four.pcapng", pcapng(frames()))});
    EXPECT_EQ(ng.status, 0) << ng.err.toStdString();
    // Here the expected lines come from a second run of the tool, not from the decoding in
    // process.
    expect_same_apart_from_time(ng.lines(), classic.lines());
}

TEST_F(Inspect, TargetKeepsOnlyMatchingFramesWithTheirFileNumbers) {
    const QString path = write("four.pcap", classic_pcap(frames()));
    struct Row {
        QStringList arguments;
        std::vector<int> frames;
    };
    const Row rows[] = {
        {{path, "--target", "203.0.113.5"}, {2}},
        {{"--target=198.51.100.1", path}, {1, 3}},
        {{path, "--target", "2001:db8::1"}, {4}},
        {{path, "--target", "2001:DB8::1"}, {}},
        {{path, "--target", "192.0.2.1"}, {}},
    };
    for (const Row& row : rows) {
        const InspectRun run = inspect(row.arguments);
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        EXPECT_EQ(run.status, 0);
        std::vector<int> seen;
        for (const auto& line : run.lines()) seen.push_back(line["frame"].get<int>());
        EXPECT_EQ(seen, row.frames);
    }
    expect_same_apart_from_time(inspect({path, "--target", "198.51.100.1"}).lines(),
                                expected_lines(path, QStringLiteral("198.51.100.1")));
}

TEST_F(Inspect, FileThatBreaksOffGivesTheFramesBeforeTheBreakThenFails) {
    const QByteArray whole = classic_pcap(frames());
    // Where the last record begins: its frame is 74 bytes (Ethernet 14, IPv6 40, TCP 20), with a
    // 16-byte record header before it. A sample frame of another size at the end of the list would
    // make this offset wrong.
    const int last_record = int(whole.size()) - 74 - 16;
    struct Row {
        const char* name;
        int cut;
    };
    // The first cut leaves 44 of the last frame's 74 bytes, the second 7 of its record header's
    // 16. Both leave three records whole, hence the three lines expected before the error.
    for (const Row row : {Row{"in_data", int(whole.size()) - 30}, Row{"in_header", last_record + 7}}) {
        SCOPED_TRACE(row.name);
        const QString path = write(QString::fromLatin1(row.name) + ".pcap", whole.left(row.cut));
        const InspectRun run = inspect({path});
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.lines().size(), 3u);
        EXPECT_EQ(run.lines().back()["frame"], 3);
        EXPECT_TRUE(run.err.startsWith(("cannot read " + path + ": truncated").toUtf8()))
            << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1);
    }
}

TEST_F(Inspect, UnreadableFilesFailWithOneLine) {
    struct Row {
        const char* name;
        QByteArray contents;  // empty name: the file is not created
    };
    // No bytes at all, bytes that aren't a capture, and the first 10 bytes of the 24-byte file
    // header.
    const Row rows[] = {
        {"empty.pcap", QByteArray()},
        {"text.pcap", QByteArray("not a capture file at all\n")},
        {"short_header.pcap", classic_pcap({}).left(10)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = write(row.name, row.contents);
        const InspectRun run = inspect({path});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith(("cannot read " + path + ": ").toUtf8())) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1);
    }
    // The fixture's directory starts empty and nothing here writes this name, so the open itself
    // fails and the system's own words appear in the message.
    const InspectRun missing = inspect({dir.filePath("missing.pcap")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("No such file"));
    const InspectRun directory = inspect({dir.path()});
    EXPECT_EQ(directory.status, 1);
}

// A name with a line break or a terminal escape in it, and the system's or
// libpcap's words that repeat it, still make one line on standard error.
TEST_F(Inspect, NamesWithLineBreaksStayOnTheirOneErrorLine) {
    // The name holds a real line feed and a real escape byte. The next line is the form expected
    // on standard error: a backslash and n, and a backslash, x and two upper-case hex digits.
    const QString odd = dir.filePath("two\nlines\x1b[2J.pcap");
    const QString escaped = dir.filePath("two\\nlines\\x1B[2J.pcap");
    // Cutting 30 bytes off breaks the last frame, so that reading starts well and then fails with
    // a message that names the path.
    write("two\nlines\x1b[2J.pcap", classic_pcap(frames()).chopped(30));
    struct Row {
        const char* name;
        QStringList arguments;
        QString first_line;  // how the line begins
        int status;
    };
    // The second row adds another line feed to the name, which makes it a file that doesn't exist.
    // The third puts the line feed into an option, which is repeated in the message too.
    const Row rows[] = {
        {"breaks off", {odd}, "cannot read " + escaped + ": truncated", 1},
        {"missing", {odd + "\n"}, "cannot read " + escaped + "\\n: ", 1},
        {"unknown option", {"--frob\nnicate", odd}, "kestrune-inspect: unknown option: --frob\\nnicate", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const InspectRun run = inspect(row.arguments);
        EXPECT_EQ(run.status, row.status);
        const QString first_line = QString::fromUtf8(run.err.left(run.err.indexOf('\n')));
        EXPECT_TRUE(first_line.startsWith(row.first_line)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains('\x1b'));
        // Usage errors, with status 2, print the usage text after their first line, so the
        // one-line rule is checked for read errors alone.
        if (row.status == 1) {
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        }
    }
}

TEST_F(Inspect, AnEmptyCaptureIsReadToItsEnd) {
    // A file header with no records is a complete capture and succeeds, unlike the file of zero
    // bytes above, which fails with status 1.
    const InspectRun run = inspect({write("none.pcap", classic_pcap({}))});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.isEmpty());
}

// A stream read as it comes: the first frame's line is out while the writer
// still holds the stream open, whether the stream is standard input or a
// FIFO, and whether the lines go into a pipe or, asked, into a regular file;
// once the stream ends the lines are those of the same bytes read as a file.
TEST_F(Inspect, AStreamsLinesComeOutWhileTheStreamIsOpen) {
    // Should the tool exit early, writing to the FIFO would raise SIGPIPE and end the whole test
    // program. When the signal is ignored, write() returns an error and the check in send reports
    // it. The setting stays in force for the tests that run later in this process.
    std::signal(SIGPIPE, SIG_IGN);
    const QByteArray whole = classic_pcap(frames());
    const QString as_file = write("whole.pcap", whole);
    const qsizetype first_record_end = 24 + 16 + 46;  // the header and the 46-byte ICMP frame
    struct Row {
        const char* name;
        bool fifo;       // else standard input
        bool into_file;  // the lines go into a regular file, with --line-buffered
    };
    for (const Row row : {Row{"stdin-to-pipe", false, false}, Row{"fifo-to-pipe", true, false},
                          Row{"fifo-to-file", true, true}, Row{"stdin-to-file", false, true}}) {
        SCOPED_TRACE(row.name);
        const QString fifo = dir.filePath(QString::fromLatin1(row.name) + ".fifo");
        const QString out_path = dir.filePath(QString::fromLatin1(row.name) + ".out");
        if (row.fifo) {
            // The FIFO has to exist before the tool is started with its path.
            ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        }
        QStringList arguments{row.fifo ? fifo : QStringLiteral("-")};
        QProcess process;
        if (row.into_file) {
            arguments << QStringLiteral("--line-buffered");
            // The redirection takes effect when the process starts, so it must be set before
            // start(). The lines then bypass QProcess, and read_out has to look in the file.
            process.setStandardOutputFile(out_path);
        }
        process.start(QStringLiteral(KESTRUNE_INSPECT_PATH), arguments);
        ASSERT_TRUE(process.waitForStarted());
        int writer = -1;
        const auto send = [&](const QByteArray& bytes) {
            if (!row.fifo) {
                process.write(bytes);
                // No event loop runs in this test, so QProcess would hold the bytes in its own
                // buffer until some wait function is called.
                process.waitForBytesWritten();
                return;
            }
            // Opening a FIFO for writing blocks until a reader has it open, so this waits for the
            // first send, after the tool has started. The descriptor stays open between sends,
            // because closing it would end the stream for the reader. O_CLOEXEC keeps programs
            // started later from inheriting the write end and holding the stream open.
            if (writer < 0) writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_EQ(::write(writer, bytes.constData(), size_t(bytes.size())), bytes.size());
        };
        QByteArray seen;
        // The file is read from its start each time and replaces what was seen, while reading the
        // pipe consumes the bytes, so those are appended.
        const auto read_out = [&] {
            if (row.into_file) {
                QFile file(out_path);
                if (file.open(QIODevice::ReadOnly)) seen = file.readAll();
            } else {
                seen += process.readAllStandardOutput();
            }
        };
        send(whole.left(first_record_end));
        QElapsedTimer clock;
        clock.start();
        while (!seen.contains('\n') && clock.elapsed() < kEventWaitMs) {
            // Waits at most 50 ms at a time, so that the rows writing to a file, where nothing
            // arrives through the pipe, are looked at again until the time runs out.
            process.waitForReadyRead(50);
            read_out();
        }
        // One line feed means that the first line is complete. The process must still be running
        // at this point, or the line might have come from the flush at exit.
        ASSERT_EQ(seen.count('\n'), 1) << seen.toStdString();
        EXPECT_EQ(process.state(), QProcess::Running);
        send(whole.mid(first_record_end));
        // Ends the stream, by closing the FIFO's write end or the process's standard input; the
        // tool waits for more until then.
        if (row.fifo)
            ::close(writer);
        else
            process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(kEventWaitMs));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // Collects the lines printed since the loop ended, now that the process has finished and
        // its output is complete.
        read_out();
        // Used here just for its parsing; its status stays -1 and isn't looked at.
        InspectRun run;
        run.out = seen;
        expect_same_apart_from_time(run.lines(), expected_lines(as_file));
    }
}

TEST(InspectUsage, HelpAndUsageErrors) {
    const InspectRun help = inspect({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: kestrune-inspect FILE [--target ADDRESS]"));
    EXPECT_TRUE(help.err.isEmpty());

    // Status 2 sets a wrong command line apart from a file that can't be read, which gives 1. The
    // usage text goes to standard error here, and to standard output when it is asked for with
    // --help.
    const QStringList usage_errors[] = {
        {}, {"--target"}, {"a.pcap", "b.pcap"}, {"--frobnicate", "a.pcap"}, {"a.pcap", "--target"},
        {"--layers", "--log", "a.pcap"},
    };
    for (const QStringList& arguments : usage_errors) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const InspectRun run = inspect(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("Usage: kestrune-inspect FILE [--target ADDRESS]"));
    }
}

TEST(InspectUsage, WithoutLibpcapEveryFileIsUnreadable) {
    auto env = QProcessEnvironment::systemEnvironment();
    // The path names no library, so loading fails at run time. The variable is set in a copy of
    // the environment that is given to the tool, and the test program's own is unchanged.
    env.insert("KESTRUNE_PCAP_LIBRARY", "/nonexistent/libpcap.so.1");
    const QString file = test::corpus_path("real/3560_CDP.pcap");
    const InspectRun run = inspect({file}, env);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.startsWith(("cannot read " + file + ": libpcap could not be loaded").toUtf8()))
        << run.err.toStdString();
}

// A few real-world files of different link types and formats: read to their
// end, one line per frame that passes, exactly the in-process decoding.
TEST(InspectRealFiles, SameAsTheDecodingInProcess) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    int checked = 0;
    const QDir real(test::corpus_path("real"));
    // Sorting by name makes the choice of files the same from run to run for the same corpus.
    for (const QString& name : real.entryList(QDir::Files, QDir::Name)) {
        const QString path = real.filePath(name);
        // Large files are passed over to keep the test short, and the probe below passes over
        // those the reader can't open.
        if (QFileInfo(path).size() > 20000) continue;
        PcapFileReader probe(path);
        if (!probe.is_open()) continue;
        const InspectRun run = inspect({path});
        SCOPED_TRACE(name.toStdString());
        if (run.status != 0) continue;  // broken-off files are covered above
        expect_same_apart_from_time(run.lines(), expected_lines(path));
        if (++checked == 12) break;
    }
    // The loop skips files for several reasons, so without this count it could pass after
    // comparing few files or none.
    EXPECT_EQ(checked, 12);
}

// The tool's whole output for real captures, times included, in a zone with
// summer time, as the build that carried packets as text printed it: the
// digest was taken from it, with this same test.
TEST(InspectCorpus, LinesAreTheLinesBeforeTypedRecords) {
    if (const std::string why = test::corpus_missing(); !why.empty()) GTEST_SKIP() << why;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The digest covers the printed times, which depend on the local zone, so the zone is fixed.
    // In this POSIX form -1 means one hour east of UTC; summer time runs from the last Sunday in
    // March to the last Sunday in October, where it ends at 3:00.
    env.insert(QStringLiteral("TZ"), QStringLiteral("CET-1CEST,M3.5.0,M10.5.0/3"));
    // One running digest over all the outputs, so the order of the names is part of the result. A
    // mismatch doesn't tell which file's lines changed.
    QCryptographicHash lines(QCryptographicHash::Sha256);
    for (const char* name : {"pim-packet-assortment.pcap", "arp-oobr.pcap", "LINKTYPE_IPV6.pcap",
                             "arcnet-rfc1201-arp-icmp-http.pcap", "dns-badlabel.pcap", "geneve.pcap"}) {
        const InspectRun run = inspect({test::corpus_path(QStringLiteral("real/") + QLatin1String(name))}, env);
        EXPECT_EQ(run.status, 0) << name;
        lines.addData(run.out);
    }
    EXPECT_EQ(lines.result().toHex().toStdString(), "574037716fac77b26e74aa6c10fcc9abc9819b2bef279fbef58ff30525acfa8d");
}

TEST(InspectJson, ErrorLineCarriesTheMessage) {
    // An exact comparison: compact JSON, the frame number first, and no line feed at the end.
    EXPECT_EQ(json_line(frame_error_json(7, QStringLiteral("packet parse error: truncated"))),
              R"({"frame":7,"error":"packet parse error: truncated"})");
}

}  // namespace

namespace {

// Keeps the order in which the lines were printed, so a comparison with the result also checks
// that order. It works for error lines too, since they carry a frame number.
std::vector<qint64> frame_numbers(const InspectRun& run) {
    std::vector<qint64> numbers;
    for (const ordered_json& line : run.lines()) numbers.push_back(line["frame"].get<qint64>());
    return numbers;
}

}  // namespace

// -Y prints only the matching frames, each still numbered as in the file,
// also when the target address has left frames before it out.
TEST_F(Inspect, DisplayFilterKeepsOnlyMatchingFramesWithTheirFileNumbers) {
    const QString path = write("four.pcap", classic_pcap(frames()));
    const InspectRun shown = inspect({path, "-Y", "udp or arp"});
    EXPECT_EQ(shown.status, 0) << shown.err.toStdString();
    EXPECT_EQ(frame_numbers(shown), (std::vector<qint64>{2, 3}));
    // The first line shown is frame 2, which stands at index 1 of the unfiltered lines. The filter
    // must leave the contents of a line as they were.
    expect_same_apart_from_time({shown.lines()[0]}, {expected_lines(path)[1]});

    const InspectRun none = inspect({path, "--display-filter", "tcp.port == 1"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.isEmpty());

    // The filter sees the same numbers that are printed, counted from 1 over the whole file.
    const InspectRun numbered = inspect({path, "-Y", "frame.number >= 2"});
    EXPECT_EQ(frame_numbers(numbered), (std::vector<qint64>{2, 3, 4}));
}

// ndpi.app: the capture is inspected by nDPI first, so that every frame of
// a conversation, the first included, carries what nDPI decided for it.
TEST_F(Inspect, DisplayFilterOnNdpisApplicationMatchesEveryFrameOfItsConversations) {
    const QString dns = test::source_path(QStringLiteral("tests/golden/captures/dns_udp_2.pcap"));
    // The capture's two frames belong to one DNS conversation. A field name alone asks whether the
    // frame has a value for it, so the bare name matches both frames and its negation neither.
    const struct {
        const char* filter;
        std::vector<qint64> frames;
    } cases[] = {
        {"ndpi.app == \"DNS\"", {1, 2}},
        {"ndpi.app", {1, 2}},
        {"ndpi.app == \"HTTP\"", {}},
        {"not ndpi.app", {}},
    };
    for (const auto& c : cases) {
        const InspectRun run = inspect({dns, "-Y", c.filter});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(frame_numbers(run), c.frames) << c.filter;
    }
}

// A filter that does not compile ends the run before any file is read.
TEST_F(Inspect, BadDisplayFilterExitsWithStatusTwoAndTheReason) {
    const QString path = write("four.pcap", classic_pcap(frames()));
    // Columns count from 1. The second filter is 12 characters long with its trailing space, so
    // the missing value is reported at column 13, just past the end. In the third, "contains"
    // starts after the 10 characters of tcp.stream and a space, at column 12.
    const struct {
        const char* filter;
        const char* reason;
    } cases[] = {
        {"tcp.prot", "kestrune-inspect: tcp.prot: unknown field\n"},
        {"tcp.port == ", "kestrune-inspect: expected a value after == at column 13\n"},
        {"tcp.stream contains 3",
         "kestrune-inspect: contains does not apply to tcp.stream, a number at column 12\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // The absent file must give the same message and status as the one that exists. If files
        // were opened first, it would end with status 1 and a "cannot read" line.
        for (const QString& file : {path, dir.filePath("absent.pcap")}) {
            const InspectRun run = inspect({file, "-Y", c.filter});
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.out.isEmpty());
            // Compared as a whole, so no usage text may follow the reason, unlike the errors in
            // the command line itself.
            EXPECT_EQ(run.err.toStdString(), c.reason);
        }
    }
    EXPECT_EQ(inspect({path, "-Y"}).status, 2);
}
