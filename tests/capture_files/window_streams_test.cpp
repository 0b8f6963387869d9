// Capture streams in the real window, offscreen: a FIFO and standard input
// are read as live captures. Frames show while the writer still holds the
// stream open, STOP ends a read that waits on an idle stream, the end of
// the stream closes the run as the end of a file does, and a stream that is
// no capture or breaks off keeps what came before. The times are the
// frames' own, as for the same bytes read from a file.
#include "tests/capture_files/capture_file_builder.h"
#include "tests/support/test_support.h"
#include "tests/window/window_fixture.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrune::test {
namespace {

class StreamsTest : public WindowTest {
protected:
    QTemporaryDir dir;

    void SetUp() override {
        WindowTest::SetUp();
        std::signal(SIGPIPE, SIG_IGN);
    }

    QString make_fifo(const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    // The FIFO's writing end, once the window's reader holds it open.
    int open_writer(const QString& path) {
        int fd = -1;
        wait_for([&] {
            fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0;
        });
        if (fd >= 0) ::fcntl(fd, F_SETFL, 0);
        return fd;
    }
    static void send(int fd, const QByteArray& bytes) {
        ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    QStringList lines_for(const QString& path) const {
        QStringList found;
        for (const QString& m : event_messages())
            if (m.startsWith("Opened " + path + ": ") || m.startsWith("Cannot open " + path + ": "))
                found << m;
        return found;
    }
    QString wait_for_line(const QString& path) {
        wait_for([&] { return !lines_for(path).isEmpty(); });
        const QStringList found = lines_for(path);
        return found.isEmpty() ? QString() : found.constFirst();
    }
    bool shows_capturing() const {
        return !parts().btn_start()->isEnabled() && parts().btn_stop()->isEnabled() &&
               parts().lbl_status()->text() == QLatin1String("ACTIVE");
    }
    bool shows_stopped() const {
        return parts().btn_start()->isEnabled() && !parts().btn_stop()->isEnabled() &&
               parts().lbl_status()->text() == QLatin1String("STOPPED");
    }
};

// The classic file's 24-byte header, then records of 16 bytes plus the frame.
QByteArray header_of(const QByteArray& file) { return file.left(24); }
QList<QByteArray> records_of(const QByteArray& file) {
    QList<QByteArray> records;
    qsizetype at = 24;
    while (at + 16 <= file.size()) {
        quint32 caplen = 0;
        std::memcpy(&caplen, file.constData() + at + 8, 4);
        records << file.mid(at, 16 + qsizetype(caplen));
        at += 16 + qsizetype(caplen);
    }
    return records;
}

TEST_F(StreamsTest, AFifoIsALiveCaptureThatStopEndsWhileItIsIdle) {
    const QByteArray file = classic_pcap(sample_file_frames());
    const QList<QByteArray> records = records_of(file);
    ASSERT_EQ(records.size(), 4);
    const QString fifo = make_fifo("live.pcap");
    window->open_capture_file(fifo);
    EXPECT_TRUE(shows_capturing());
    const int writer = open_writer(fifo);
    ASSERT_GE(writer, 0);
    send(writer, header_of(file) + records[0]);
    // Each frame shows as it comes, while the writer holds the stream open.
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 1; }));
    send(writer, records[1]);
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == 2; }));
    EXPECT_TRUE(shows_capturing());
    EXPECT_TRUE(lines_for(fifo).isEmpty());

    // STOP while nothing comes: the read ends, not at the writer's leisure.
    click(parts().btn_stop());
    EXPECT_TRUE(wait_for([&] { return parts().sniffer()->isFinished(); }));
    EXPECT_EQ(wait_for_line(fifo), "Opened " + fifo + ": 2 frames (stopped before its end)");
    EXPECT_TRUE(shows_stopped());
    ::close(writer);

    // The frames' own times, as the same bytes read from a file give them.
    const PacketRowList from_stream = parts().captured();
    window->clear_log();
    const QString path = dir.filePath("same.pcap");
    ASSERT_TRUE(write_file(path, header_of(file) + records[0] + records[1]));
    window->open_capture_file(path);
    EXPECT_EQ(wait_for_line(path), "Opened " + path + ": 2 frames");
    ASSERT_EQ(parts().captured().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(from_stream[i].time, parts().captured()[i].time);
        EXPECT_EQ(from_stream[i].src_ip, parts().captured()[i].src_ip);
    }
}

// The end of the stream ends the run as the end of a file does, and gives
// the controls back; a stream that is no capture, or breaks off, keeps the
// frames before and says why.
TEST_F(StreamsTest, TheEndOfAStreamClosesTheRunAndSaysWhyItBroke) {
    const QByteArray whole = classic_pcap(sample_file_frames());
    struct Case {
        const char* name;
        QByteArray contents;
        qsizetype frames;
        QString line_after_path;  // the closing line after "PATH: "; a part of it for a failure
        bool failure;
    };
    const Case cases[] = {
        {"whole", whole, 4, "4 frames", false},
        {"garbage", QByteArray(300, 'x'), 0, "unknown file format", true},
        {"cut-mid-frame", whole.left(24 + 16 + 46 + 16 + 49 + 20), 2, "truncated", true},
        {"nothing", QByteArray(), 0, "truncated", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->clear_log();
        const QString fifo = make_fifo(QString::fromLatin1(c.name));
        window->open_capture_file(fifo);
        const int writer = open_writer(fifo);
        ASSERT_GE(writer, 0);
        send(writer, c.contents);
        ::close(writer);
        const QString line = wait_for_line(fifo);
        if (c.failure) {
            EXPECT_TRUE(line.startsWith("Cannot open " + fifo + ": ")) << line.toStdString();
            EXPECT_TRUE(line.contains(c.line_after_path)) << line.toStdString();
            if (c.frames > 0) {
                EXPECT_TRUE(line.endsWith(QStringLiteral(" (after %1 frames)").arg(c.frames)));
            }
        } else {
            EXPECT_EQ(line, "Opened " + fifo + ": " + c.line_after_path);
        }
        EXPECT_EQ(parts().captured().size(), c.frames);
        EXPECT_TRUE(wait_for([&] { return shows_stopped(); }));
    }
}

// Standard input fed by tcpdump in a namespace of the test's own:
// `tcpdump -U -w - | kestrune -`.
TEST_F(StreamsTest, StandardInputFromTcpdumpShowsFramesWhileThePipeIsOpen) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create a network namespace";
    for (const char* tool : {"ip", "tcpdump", "ping"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " not installed";
    const QString ns = "ks-stdin-" + QString::number(getpid());
    ASSERT_EQ(run_command("ip", {"netns", "add", ns}).exit_code, 0);
    struct Cleanup {
        explicit Cleanup(QString name) : ns(std::move(name)) {}
        QString ns;
        int saved_stdin = ::dup(STDIN_FILENO);
        QProcess tcpdump;
        ~Cleanup() {
            tcpdump.kill();
            tcpdump.waitForFinished();
            ::dup2(saved_stdin, STDIN_FILENO);
            ::close(saved_stdin);
            run_command("ip", {"netns", "del", ns});
        }
    } cleanup(ns);
    ASSERT_EQ(run_command("ip", {"-n", ns, "link", "set", "lo", "up"}).exit_code, 0);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // tcpdump writes into the pipe; the window reads its other end as standard input.
    ::dup2(pipe_fds[0], STDIN_FILENO);
    ::close(pipe_fds[0]);
    cleanup.tcpdump.setStandardOutputFile(QStringLiteral("/proc/self/fd/%1").arg(pipe_fds[1]));
    cleanup.tcpdump.start("ip", {"netns", "exec", ns, "tcpdump", "-i", "lo", "-n", "-U", "-w", "-", "icmp"});
    ASSERT_TRUE(cleanup.tcpdump.waitForStarted());
    ::close(pipe_fds[1]);
    window->open_capture_file(QStringLiteral("-"));
    EXPECT_TRUE(shows_capturing());
    // One ping once tcpdump listens: its request and its reply come through the pipe.
    ASSERT_TRUE(wait_for([&] { return packet_socket_running(QStringLiteral("lo"), ns); }))
        << "tcpdump never listened";
    ASSERT_EQ(run_command("ip", {"netns", "exec", ns, "ping", "-c", "1", "127.0.0.1"}).exit_code, 0);
    const qsizetype shown = 2;
    ASSERT_TRUE(wait_for([&] { return parts().captured().size() == shown; })) << parts().captured().size();
    EXPECT_EQ(cleanup.tcpdump.state(), QProcess::Running);
    EXPECT_TRUE(shows_capturing());
    EXPECT_EQ(parts().captured().first().protocol, PacketProtocol::ICMP);

    click(parts().btn_stop());
    EXPECT_TRUE(wait_for([&] { return parts().sniffer()->isFinished(); }));
    EXPECT_EQ(wait_for_line("-"), QStringLiteral("Opened -: %1 frames (stopped before its end)").arg(shown));
    EXPECT_TRUE(shows_stopped());
    EXPECT_EQ(cleanup.tcpdump.state(), QProcess::Running);
}

}  // namespace
}  // namespace kestrune::test
