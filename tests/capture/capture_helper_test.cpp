// The capture helper's two ends without a network: its command line, the
// report lines it sends (read as untrusted), and the worker reading a
// helper that fails in the ways a real one can (a stream cut mid-frame, a
// kill, a refusal, a helper that cannot be started). Fake helpers are small
// shell scripts that replay bytes.
#include "capture/helper_capture_source.h"
#include "capture/packet_sniffer.h"
#include "capture_helper/helper_options.h"
#include "capture_helper/shared/capture_helper_report.h"
#include "tests/dissect/frame_builder.h"
#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <atomic>
#include <thread>

namespace kestrune::test {
namespace {

// Parsing reports through the error string: an empty one means the options were accepted, so the
// refused rows only need a non-empty one.
TEST(HelperOptions, OnlyItsOwnOptionsWithBoundedValues) {
    const ParsedHelperOptions all = parse_helper_options(
        {"--interface", "veth0", "--filter", "udp port 53", "--buffer-kib", "1024"});
    ASSERT_EQ(all.error, "");
    EXPECT_EQ(all.options.device, "veth0");
    EXPECT_EQ(all.options.filter, "udp port 53");
    EXPECT_EQ(all.options.buffer_kib, 1024);
    // No arguments at all is a valid command line; device and filter then stay unset instead of
    // becoming empty strings.
    const ParsedHelperOptions none = parse_helper_options({});
    EXPECT_EQ(none.error, "");
    EXPECT_FALSE(none.options.device || none.options.filter);

    // In order: a missing value, an empty value, a size below the range, one above it, a number
    // with a trailing letter, a short option, an unknown option, a bare word, and a name of 256
    // characters. Rows must not be empty, since the loop names each by its first element.
    const std::vector<std::vector<std::string>> refused = {{"--interface"},
                                                           {"--interface", ""},
                                                           {"--buffer-kib", "12"},
                                                           {"--buffer-kib", "9999999"},
                                                           {"--buffer-kib", "1k"},
                                                           {"-i", "eth0"},
                                                           {"--env", "LD_PRELOAD=x"},
                                                           {"eth0"},
                                                           {"--interface", std::string(256, 'a')}};
    for (const auto& arguments : refused) {
        SCOPED_TRACE(arguments[0]);
        EXPECT_NE(parse_helper_options(arguments).error, "");
    }
}

TEST(HelperReport, ReadsItsLinesAndPassesOverWhatItCannotRead) {
    // Good lines are mixed with near misses that must leave no mark: a failure whose status is not
    // a number, a negative count, a count with a trailing letter, control bytes, and a "done" with
    // a word after it.
    const std::string text = helper_active_line("veth-cap") + "failure x words\n" +
                             helper_failure_line(PCAP_ERROR_PERM_DENIED, "socket: Operation\nnot permitted") +
                             helper_failure_line(PCAP_ERROR, "second failure") + "at-stop -1\n" +
                             helper_at_stop_line(18446744073709551615ull) + "dropped 12x\n" +
                             helper_dropped_line(7) + "\x01\x02garbage\n" + "done now\n" +
                             helper_done_line() + "dropped 9";  // no line break: not a whole line
    HelperReport report;
    read_helper_report(text, report);
    EXPECT_EQ(report.device, "veth-cap");
    ASSERT_TRUE(report.failure);
    // The first readable failure is kept: the unreadable one before it did not take its place, and
    // "second failure" did not replace it.
    EXPECT_EQ(report.failure->status, PCAP_ERROR_PERM_DENIED);
    // One fact, one line: the break inside the text became a space.
    EXPECT_EQ(report.failure->text, "socket: Operation not permitted");
    EXPECT_EQ(report.captured_at_stop, 18446744073709551615ull);
    // Neither the 12 of "12x" nor the 9 of the unfinished last line counts, only the 7 between
    // them.
    EXPECT_EQ(report.dropped, 7u);
    EXPECT_TRUE(report.done);

    HelperReport empty;
    read_helper_report("", empty);
    // Both calls fill the same report, so a field set by either the empty text or the 100,000
    // blank lines would show below.
    read_helper_report(std::string(100000, '\n'), empty);
    EXPECT_FALSE(empty.device || empty.failure || empty.dropped || empty.done);
}

// --- the worker reading fake helpers ------------------------------------------

QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    // Lowest byte first whatever the host's byte order: 0xa1b2c3d4 becomes d4 c3 b2 a1.
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

// A pcap stream of `count` UDP frames, as the helper sends it.
QByteArray pcap_stream(int count) {
    // The pcap file header is 24 bytes: magic, version 2.4, two zero words, the longest frame
    // allowed (262144) and the link type. Cases below cut it at 10 bytes or reuse exactly these
    // 24, so its size matters.
    QByteArray out = le32(0xa1b2c3d4) + QByteArray::fromHex("02000400") + le32(0) + le32(0) + le32(262144) +
                     le32(DLT_EN10MB);
    for (int i = 0; i < count; ++i) {
        const QByteArray frame = ethernet(
            0x0800, ipv4(17, "198.51.100.2", "198.51.100.1",
                         udp(5000 + i, 53, QByteArray(20, 'x'), ip4("198.51.100.2"), ip4("198.51.100.1"))));
        // Each record header holds seconds, microseconds, the stored length and the length on the
        // wire; the two lengths are equal because no frame is shortened.
        out += le32(1700000000 + i) + le32(0) + le32(quint32(frame.size())) + le32(quint32(frame.size())) +
               frame;
    }
    return out;
}

struct RunOutcome {
    std::vector<PacketEvent> packets;
    QStringList errors;
    bool failed = false;
};

// The worker's runs start `helper` as their capture helper.
void use_helper(PacketSniffer& sniffer, const QString& helper) {
    sniffer.use_capture_source([helper] {
        HelperCaptureOptions options;
        options.helper_path = helper;
        return std::make_unique<HelperCaptureSource>(options);
    });
}

RunOutcome run_worker(const QString& helper) {
    PacketSniffer sniffer;
    use_helper(sniffer, helper);
    RunOutcome outcome;
    QObject::connect(&sniffer, &PacketSniffer::packet,
                     [&](const PacketEvent& e) { outcome.packets.push_back(e); });
    QObject::connect(&sniffer, &PacketSniffer::error, [&](const QString& m) { outcome.errors << m; });
    sniffer.start();
    EXPECT_TRUE(sniffer.wait(kEventWaitMs));
    QCoreApplication::processEvents();
    outcome.failed = sniffer.run_failed();
    return outcome;
}

// Each test gets its own temporary directory, and the scripts and streams in it are deleted with
// the fixture. A helper path is therefore good only while the test runs.
class FakeHelper : public ::testing::Test {
protected:
    // A script that replays `stream` as its output and `report` as its
    // standard error, then runs `ending` (shell).
    QString helper(const QByteArray& stream, const QByteArray& report, const QByteArray& ending) {
        // Stream and script share a number, raised on each call, so one test can make several
        // helpers without overwriting any: stream1.pcap goes with helper1.
        const QString stream_path = dir.filePath(QString("stream%1.pcap").arg(++made));
        QFile s(stream_path);
        EXPECT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(stream);
        s.close();
        const QString path = dir.filePath(QString("helper%1").arg(made));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The report is printf's format string: "\\n" in a test reaches the script as \n and is
        // printed as a line break, while a percent sign or a single quote would not come through
        // as written. The stream goes through a file and cat because it holds zero bytes, which
        // shell text cannot carry.
        script.write("#!/bin/sh\nprintf '" + report + "' >&2\ncat '" + stream_path.toLocal8Bit() + "'\n" +
                     ending + "\n");
        // Closing writes out the buffered text, and Linux can refuse to execute a file that is
        // still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QTemporaryDir dir;
    int made = 0;
};

TEST_F(FakeHelper, FramesBeforeAFaultAreKeptAndTheFaultIsOneSniffError) {
    const QByteArray whole = pcap_stream(3);
    const QByteArray four = pcap_stream(4);
    struct Case {
        const char* name;
        QByteArray stream;
        QByteArray report;
        QByteArray ending;
        int packets;
        const char* error;  // the start of the one error line
    };
    // Where several things go wrong, the expected line shows which one is told: a failure line
    // wins over exit status 1, and exit status 1 over a header cut short. The hanging helper
    // closes its output and becomes the sleep itself, so the signal 9 it reports comes from the
    // capture side. The last case announces 300000 bytes, above the header's 262144, and its
    // expected text stops before libpcap's own wording.
    const Case cases[] = {
        {"ended in order, but not for STOP", whole, "active fake0\\ndropped 0\\ndone\\n", "exit 0", 3,
         "sniff error: the capture helper ended its capture before STOP"},
        {"cut mid-frame", four.left(four.size() - 10), "active fake0\\n", "exit 0", 3,
         "sniff error: the capture stream broke off: truncated dump file"},
        {"killed", whole, "active fake0\\n", "kill -9 $$", 3,
         "sniff error: the capture helper was killed by signal 9 before the capture ended"},
        {"hangs after its stream", whole, "active fake0\\n", "exec >&-; exec sleep 30", 3,
         "sniff error: the capture helper was killed by signal 9 before the capture ended"},
        {"cut inside the header", whole.left(10), "", "exit 1", 0,
         "sniff error: the capture helper exited with status 1 before the capture ended"},
        {"refused", "", "failure -8 socket: Operation not permitted\\n", "exit 1", 0,
         "sniff error: socket: Operation not permitted. Live capture needs"},
        {"frames too long for the stream",
         pcap_stream(1).left(24) + le32(1) + le32(0) + le32(300000) + le32(300000) + QByteArray(64, 'x'),
         "active fake0\\n", "exit 0", 0, "sniff error: the capture stream broke off: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunOutcome outcome = run_worker(helper(c.stream, c.report, c.ending));
        EXPECT_EQ(int(outcome.packets.size()), c.packets);
        // Must be an ASSERT, since the next check reads the first error; a failure here also ends
        // the remaining cases.
        ASSERT_EQ(outcome.errors.size(), 1) << outcome.errors.join(" | ").toStdString();
        EXPECT_TRUE(outcome.errors[0].startsWith(QString::fromLatin1(c.error)))
            << outcome.errors[0].toStdString();
        EXPECT_TRUE(outcome.failed);
    }
}

TEST_F(FakeHelper, AtStopItsCountsBecomeTheDropAndUnreadLines) {
    // Three frames sent, then the helper waits for STOP and tells its counts:
    // ten frames captured by the stop, five dropped.
    const QString helper_path = helper(pcap_stream(3), "active fake0\\n",
                                       "read -r line; printf 'at-stop 10\\ndropped 5\\ndone\\n' >&2");
    PacketSniffer sniffer;
    use_helper(sniffer, helper_path);
    int packets = 0;
    QStringList errors;
    QObject::connect(&sniffer, &PacketSniffer::packet, [&](const PacketEvent&) { ++packets; });
    QObject::connect(&sniffer, &PacketSniffer::error, [&](const QString& m) { errors << m; });
    sniffer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return packets == 3; }, kEventWaitMs));
    sniffer.stop();
    ASSERT_TRUE(sniffer.wait(kEventWaitMs)) << "STOP did not end the run";
    QCoreApplication::processEvents();
    EXPECT_FALSE(sniffer.run_failed());
    EXPECT_EQ(errors, (QStringList{PacketSniffer::dropped_frames_message(5),
                                   PacketSniffer::unread_frames_message(7)}));
}

TEST_F(FakeHelper, AStopBeforeTheRunStartsClosesTheHelpersInputAtOnce) {
    // Like the real helper on an idle link, it sends its header and runs until its input ends.
    const QString helper_path = helper(pcap_stream(0), "active fake0\\n",
                                       "read -r line; printf 'done\\n' >&2");
    HelperCaptureOptions options;
    options.helper_path = helper_path;
    HelperCaptureSource source(options);
    source.request_stop();  // STOP between the worker making the source and running it
    std::atomic<bool> ended{false};
    std::optional<QString> failure;
    int frames = 0;
    std::thread run([&] {
        failure = source.run([&](const CapturedFrame&) { ++frames; }, [] { return true; });
        ended = true;
    });
    const bool ended_by_itself = QTest::qWaitFor([&] { return ended.load(); }, kEventWaitMs);
    if (!ended_by_itself) source.interrupt();
    run.join();
    EXPECT_TRUE(ended_by_itself) << "the helper was left waiting for its input to end";
    EXPECT_FALSE(failure) << failure->toStdString();
    EXPECT_EQ(frames, 0);
}

// The mended fault: a helper still compiling its filter reads no input, so
// STOP (which closes it) left the run waiting for the compile to end. STOP
// before the stream has begun ends the helper with SIGTERM.
TEST_F(FakeHelper, AStopBeforeItsStreamBeginsEndsAHelperThatReadsNoInput) {
    const QString started = dir.filePath("started");
    const QString helper_path = helper("", "", ": > '" + started.toLocal8Bit() + "'; exec sleep 600");
    PacketSniffer sniffer;
    use_helper(sniffer, helper_path);
    QStringList errors;
    QObject::connect(&sniffer, &PacketSniffer::error, [&](const QString& m) { errors << m; });
    sniffer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, 60000));
    sniffer.stop();
    ASSERT_TRUE(sniffer.wait(60000)) << "STOP left the run waiting for the helper";
    QCoreApplication::processEvents();
    EXPECT_FALSE(sniffer.run_failed());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
}

TEST_F(FakeHelper, AHelperThatCannotBeStartedSaysHowToGetTheRights) {
    const QString missing = dir.filePath("no-such-helper");
    const RunOutcome gone = run_worker(missing);
    ASSERT_EQ(gone.errors.size(), 1);
    EXPECT_EQ(gone.errors[0],
              "sniff error: cannot start the capture helper " + missing + ": No such file or directory");

    // A helper this user may not run: the package's mode for those outside its group.
    const QString locked = helper(pcap_stream(1), "", "exit 0");
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
    if (geteuid() == 0) GTEST_SKIP() << "root may run any executable file";
    const RunOutcome refused = run_worker(locked);
    ASSERT_EQ(refused.errors.size(), 1);
    EXPECT_TRUE(refused.errors[0].startsWith("sniff error: cannot start the capture helper " + locked +
                                             ": Permission denied. "));
    EXPECT_TRUE(refused.errors[0].contains("sudo adduser $USER kestrune"));
    EXPECT_TRUE(refused.errors[0].contains("sudo setcap cap_net_raw,cap_net_admin=ep " + locked));
}

}  // namespace
}  // namespace kestrune::test
