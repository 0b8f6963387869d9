// A remote capture's failures, with a stand-in for ssh that writes what a
// broken far side would send: output that no capture reader takes says so
// first, in the reader's own words (as `kestrune-inspect -` gives them),
// and ssh's exit after; when ssh ends the stream, ssh's words stand alone.
#include "capture/remote_capture_source.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace kestrune;

namespace {

QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A classic pcap header for Ethernet with this snapshot length.
QByteArray pcap_header(quint32 snapshot_length) {
    QByteArray header = le32(0xa1b2c3d4);
    header += QByteArray::fromHex("02000400");  // version 2.4
    header += le32(0) + le32(0) + le32(snapshot_length) + le32(1);
    return header;
}

QByteArray record(quint32 captured_length, QByteArray data) {
    return le32(0) + le32(0) + le32(captured_length) + le32(captured_length) + data;
}

TEST(RemoteCaptureSource, OutputThatIsNoCaptureIsNamedBeforeSshsExit) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray stream;  // what the far side sends on standard output
        const char* ssh;    // what the stand-in does after sending it
        int frames;
        QString failure;
    };
    // As a real ssh does once its output goes unread: it lives on until its
    // input closes, then ends with 255.
    const char* const ssh_waits = "cat >/dev/null; exit 255";
    const Case cases[] = {
        {"a login banner before the capture", "Last login: Mon Jan  4 12:00:00 2027\n" + pcap_header(65535),
         ssh_waits, 0, "unknown file format; ssh exited with status 255"},
        {"a huge snapshot length", pcap_header(0xffffffff) + record(300000, QByteArray(1000, '\0')),
         ssh_waits, 0,
         "invalid packet capture length 300000, bigger than snaplen of 262144; ssh exited with status 255"},
        {"a record that lies about its length",
         pcap_header(65535) + record(60, QByteArray(60, '\1')) + record(0x7ffffff0, QByteArray(60, '\0')),
         ssh_waits, 1,
         "invalid packet capture length 2147483632, bigger than snaplen of 65535; ssh exited with status 255"},
        // ssh failed and the stream ended with it: only ssh knows why.
        {"ssh refused", QByteArray(),
         "echo 'root@198.51.100.2: Permission denied (publickey).' >&2; exit 255", 0,
         "root@198.51.100.2: Permission denied (publickey)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString stream_path = dir.filePath("stream");
        const QString ssh_path = dir.filePath("ssh");
        {
            QFile stream(stream_path);
            ASSERT_TRUE(stream.open(QIODevice::WriteOnly));
            ASSERT_EQ(stream.write(c.stream), c.stream.size());
            QFile ssh(ssh_path);
            ASSERT_TRUE(ssh.open(QIODevice::WriteOnly));
            ssh.write("#!/bin/sh\ncat '" + QFile::encodeName(stream_path) + "'\n" + c.ssh + "\n");
        }
        QFile::setPermissions(ssh_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        RemoteCaptureOptions options;
        options.targets = {RemoteTarget{{}, QStringLiteral("web1"), {}}};
        options.ssh_program = ssh_path;
        RemoteCaptureSource source(options);
        int frames = 0;
        const std::optional<QString> failure = source.run([&](const CapturedFrame&) { ++frames; },
                                                          [] { return false; });
        EXPECT_EQ(failure.value_or(QStringLiteral("(none)")).toStdString(), c.failure.toStdString());
        EXPECT_EQ(frames, c.frames);
    }
}

}  // namespace
