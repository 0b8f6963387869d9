// The real kestrune binary, started as an operator would start it (offscreen),
// watched from inside by the preloaded start-up probe: names, splash and its
// six messages with their pauses, the window, the exit code after a normal
// close; also without libpcap, with garbage settings, and from another
// directory or through a symlink, where the splash picture must still be found.
#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kestrune::test::kEventWaitMs;
using kestrune::test::kInnerRunWaitMs;

const QString kBinary = QStringLiteral(KESTRUNE_BINARY);
const QString kProbe = QStringLiteral(KESTRUNE_STARTUP_PROBE);

struct Scenario {
    const char* name;
    // Where the program runs from: the build output, or a copy of it in a
    // folder of its own with or without a picture, reached directly or
    // through a symlink in another folder (as after installation).
    enum class Place { Built, CopyWithoutPicture, CopyWithWidePicture, SymlinkToCopyWithWidePicture } place;
    QByteArray settings;  // content of Tollimer/Kestrune.conf; null: no file
    bool without_libpcap;
    QSize splash_size;
};

struct ProgramRun {
    const Scenario* scenario;
    std::unique_ptr<QTemporaryDir> home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
};

QString place_program(const Scenario& s, const QTemporaryDir& home) {
    if (s.place == Scenario::Place::Built) return kBinary;
    const QString dir = home.filePath(QStringLiteral("lib/kestrune"));
    QDir().mkpath(dir);
    const QString program = dir + QStringLiteral("/kestrune");
    EXPECT_TRUE(QFile::copy(kBinary, program));
    if (s.place != Scenario::Place::CopyWithoutPicture) {
        QImage wide(1000, 500, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        EXPECT_TRUE(wide.save(dir + QStringLiteral("/splash.png")));
    }
    if (s.place != Scenario::Place::SymlinkToCopyWithWidePicture) return program;
    QDir().mkpath(home.filePath(QStringLiteral("bin")));
    const QString link = home.filePath(QStringLiteral("bin/kestrune"));
    EXPECT_TRUE(QFile::link(program, link));
    return link;
}

void start(ProgramRun& run) {
    const Scenario& s = *run.scenario;
    const QTemporaryDir& home = *run.home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("LD_PRELOAD"), kProbe);
    env.insert(QStringLiteral("KESTRUNE_PROBE_REPORT"), home.filePath(QStringLiteral("report.json")));
    // Sanitizer builds: the probe is preloaded ahead of the sanitizer runtime.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    if (s.without_libpcap) {
        env.insert(QStringLiteral("KESTRUNE_PCAP_LIBRARY"), QStringLiteral("/nonexistent/libpcap.so.1"));
        env.insert(QStringLiteral("KESTRUNE_PROBE_PRESS_START"), QStringLiteral("1"));
    }
    if (!s.settings.isNull()) {
        QDir().mkpath(home.filePath(QStringLiteral("config/Tollimer")));
        QFile conf(home.filePath(QStringLiteral("config/Tollimer/Kestrune.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(s.settings);
    }
    run.process->setProcessEnvironment(env);
    run.process->start(place_program(s, home), {});
}

void check(ProgramRun& run) {
    const Scenario& s = *run.scenario;
    SCOPED_TRACE(s.name);
    QProcess& p = *run.process;
    ASSERT_TRUE(p.waitForStarted(kEventWaitMs)) << p.errorString().toStdString();
    ASSERT_TRUE(p.waitForFinished(kInnerRunWaitMs)) << "still running";
    const QByteArray err = p.readAllStandardError();
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray()) << "nothing but a splash failure goes to stdout";

    QFile file(run.home->filePath(QStringLiteral("report.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the probe never saw the main window";
    const QJsonObject r = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(r["application_name"].toString(), "Kestrune");
    EXPECT_EQ(r["organization_name"].toString(), "Tollimer");
    EXPECT_EQ(r["window_title"].toString(), "Kestrune");
    ASSERT_TRUE(r["had_splash"].toBool());
    EXPECT_TRUE(r["splash_on_top"].toBool());
    EXPECT_EQ(r["splash_size"].toArray(), (QJsonArray{s.splash_size.width(), s.splash_size.height()}));
    EXPECT_TRUE(r["splash_closed"].toBool()) << "finish() should close the splash once the window shows";

    const QStringList expected = {"Starting Kestrune...",   "Initializing capture engine...",
                                  "Detecting network interfaces...", "Preparing filters...",
                                  "Loading packet viewer...", "Ready!"};
    const QJsonArray messages = r["messages"].toArray();
    ASSERT_EQ(messages.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(messages[i].toObject()["text"].toString(), QString(7, '\n') + expected[i]);
    // Each message is held 0.6 s before the next; the window comes after the
    // last pause. Lower bounds only: a loaded machine may be slower.
    for (int i = 1; i <= expected.size(); ++i) {
        const qint64 next = i < expected.size() ? messages[i].toObject()["ms"].toInteger()
                                                : r["window_shown_ms"].toInteger();
        EXPECT_GE(next - messages[i - 1].toObject()["ms"].toInteger(), 595) << "pause after message " << i;
    }

    if (s.without_libpcap) {
        // START still works as a button; the worker says why it cannot capture.
        const QString line = r["capture_warning_line"].toString();
        EXPECT_TRUE(line.contains("live capture is unavailable") && line.contains("libpcap"))
            << line.toStdString();
    }
}

TEST(Startup, RealBinaryStartsAndClosesCleanly) {
    const QSize built(800, 600), wide(800, 400);
    const Scenario scenarios[] = {
        {"as built, first start", Scenario::Place::Built, QByteArray(), false, built},
        {"no libpcap, dark_mode=banana", Scenario::Place::Built, "[General]\ndark_mode=banana\n", true, built},
        {"no libpcap, unknown serialized type", Scenario::Place::Built,
         "[General]\ndark_mode=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x10NoSuchType\\0\\xff\\xff)\n", true, built},
        {"no libpcap, binary junk", Scenario::Place::Built,
         QByteArray("\xff\xfe[Gen\0eral]\ndark_mode=@ByteArray(\x01\x02\ndark_mode\n=\n[", 40), true, built},
        {"copy without splash.png", Scenario::Place::CopyWithoutPicture, QByteArray(), false, built},
        {"copy with a 1000x500 splash.png", Scenario::Place::CopyWithWidePicture, QByteArray(), false, wide},
        {"through a symlink", Scenario::Place::SymlinkToCopyWithWidePicture, QByteArray(), false, wide},
    };
    // All at once: each spends most of its time in the splash pauses.
    std::vector<ProgramRun> runs;
    for (const Scenario& s : scenarios) runs.push_back(ProgramRun{&s});
    for (ProgramRun& run : runs) start(run);
    for (ProgramRun& run : runs) check(run);
}

}  // namespace
