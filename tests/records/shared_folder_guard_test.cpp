// The shared folder rules: a link or file another user planted in a sticky
// folder anyone may write to (/tmp) is neither followed nor opened by the
// --write file or by a report or packet written through the export's file
// writing, whatever fs.protected_symlinks says on this machine; links and
// files that are the writer's own, or in folders that are not shared, are
// used as ever.
#include "base/shared_folder_rule.h"
#include "capture_files/pcap_frame_writer.h"
#include "reports/core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kestrune {
namespace {

TEST(SharedFolderRule, WhatTheKernelsProtectedLinksAndFilesRefuse) {
    constexpr uid_t me = 1000, owner = 0, other = 1001;
    constexpr mode_t shared = S_IFDIR | 01777, sticky_only = S_IFDIR | 01755, open_to_all = S_IFDIR | 0777;
    const struct {
        const char* name;
        uid_t by;
        mode_t folder;
        bool followed;
    } links[] = {
        {"another user's link in a shared folder", other, shared, false},
        {"one's own link there", me, shared, true},
        {"the folder owner's link there", owner, shared, true},
        {"another user's link in a sticky folder only its owner writes", other, sticky_only, true},
        {"another user's link in a folder open to all but not sticky", other, open_to_all, true},
    };
    for (const auto& c : links) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(may_follow_link(me, c.by, owner, c.folder), c.followed);
    }
    const struct {
        const char* name;
        uid_t by;
        mode_t type;
        mode_t folder;
        bool opened;
    } files[] = {
        {"another user's file in a shared folder", other, S_IFREG, shared, false},
        {"another user's FIFO there", other, S_IFIFO, shared, false},
        {"another user's device there", other, S_IFCHR, shared, true},
        {"one's own file there", me, S_IFREG, shared, true},
        {"the folder owner's file there", owner, S_IFREG, shared, true},
        {"another user's file in a folder open to all but not sticky", other, S_IFREG, open_to_all, true},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(may_open_existing_to_create(me, c.by, c.type | 0644, owner, c.folder), c.opened);
    }
}

// What root meets in /tmp: a shared folder of root's, a place outside it
// with root's files, and names planted by another user (nobody).
class PlantedNames : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's links";
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) GTEST_SKIP() << "no user nobody";
        planter = nobody->pw_uid;
        ASSERT_TRUE(shared.isValid() && elsewhere.isValid());
        ASSERT_EQ(chmod(QFile::encodeName(shared.path()).constData(), 01777), 0);
        ASSERT_TRUE(write(elsewhere.filePath("precious"), "root's own\n"));
    }

    static bool write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }
    void plant_link(const QString& at, const QString& to, uid_t by) const {
        ASSERT_EQ(symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
        ASSERT_EQ(lchown(QFile::encodeName(at).constData(), by, by), 0);
    }

    void plant_file(const QString& at, uid_t by) const {
        ASSERT_TRUE(write(at, "planted\n"));
        ASSERT_EQ(chown(QFile::encodeName(at).constData(), by, by), 0);
    }

    // What --write and the export's file writing say for the path: nothing
    // when they wrote it.
    static QStringList refusals(const QString& path) {
        QStringList said;
        PcapFrameWriter writer(path, [&](const QString& message) { said << message; });
        writer.begin(DLT_EN10MB, 262144);
        pcap_pkthdr header{};
        header.caplen = header.len = 60;
        const QByteArray frame(60, 'x');
        writer.frame(header, reinterpret_cast<const unsigned char*>(frame.constData()));
        writer.end();
        const auto exported = write_file_atomically(path, QIODevice::Text,
                                                    [](QIODevice& file) { write_all(file, "report\n"); });
        if (exported) said << *exported;
        return said;
    }

    QString why(const QString& what, const QString& thing) const {
        return QStringLiteral("%1 %2 in %3, a folder anyone may write to, is another user's (nobody, uid %4)")
            .arg(what, thing, shared.path())
            .arg(planter);
    }

    QTemporaryDir shared, elsewhere;
    uid_t planter = 0;
};

TEST_F(PlantedNames, AnotherUsersLinkOrFileIsRefusedWithTheReasonAndNothingChanges) {
    const QString name = shared.filePath("capture.pcap");
    const QString not_followed = QStringLiteral("not followed: ") + why("the symbolic link", name);
    const struct {
        const char* case_name;
        std::function<void()> plant;
        QString path;
        QString reason;
    } cases[] = {
        {"a link to root's file", [&] { plant_link(name, elsewhere.filePath("precious"), planter); }, name,
         not_followed},
        {"a dangling link, to where the planter would have root make a file",
         [&] { plant_link(name, elsewhere.filePath("made-for-me"), planter); }, name, not_followed},
        {"a link to root's folder on the way", [&] { plant_link(name, elsewhere.path(), planter); },
         name + "/precious", not_followed},
        {"a file of the planter's", [&] { plant_file(name, planter); }, name,
         QStringLiteral("not opened: ") + why("the file", name)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.case_name);
        QFile::remove(name);
        c.plant();
        EXPECT_EQ(refusals(c.path),
                  QStringList({"capture file error: " + c.path + ": " + c.reason, c.reason}));
        EXPECT_EQ(read(elsewhere.filePath("precious")), "root's own\n");
        EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("made-for-me")));
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files), QStringList{"precious"});
        if (QFileInfo(name).isFile() && !QFileInfo(name).isSymLink()) {
            EXPECT_EQ(read(name), "planted\n");
        }
    }
}

// While a report is made to replace a new name in the shared folder, the
// name is held by an empty file of ours, so nobody can plant a link under it
// meanwhile; it goes again when the report fails, and the report takes its
// place when it is written.
TEST_F(PlantedNames, ANewNameInASharedFolderIsHeldWhileTheReportIsMade) {
    const QString name = shared.filePath("report.json");
    const QByteArray link = QFile::encodeName(name);
    const QByteArray target = QFile::encodeName(elsewhere.filePath("precious"));
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "a report that fails" : "a report written");
        const auto outcome = write_file_atomically(name, QIODevice::Text, [&](QIODevice& file) {
            EXPECT_NE(symlink(target.constData(), link.constData()), 0)
                << "a link was planted under the name";
            EXPECT_EQ(errno, EEXIST);
            struct stat held {};
            EXPECT_EQ(lstat(link.constData(), &held), 0);
            EXPECT_TRUE(S_ISREG(held.st_mode) && held.st_uid == geteuid());
            if (fails) throw std::runtime_error("made up");
            write_all(file, "report\n");
        });
        EXPECT_EQ(outcome, fails ? std::optional<QString>("made up") : std::nullopt);
        EXPECT_EQ(read(name), fails ? QByteArray("(none)") : QByteArray("report\n"));
        EXPECT_EQ(read(elsewhere.filePath("precious")), "root's own\n");
    }
}

TEST_F(PlantedNames, OnesOwnLinksAndLinksOutsideSharedFoldersAreFollowed) {
    // Root's own link in the shared folder, and the planter's link in a
    // folder of root's that only root may write to.
    const QString own = shared.filePath("own.pcap");
    plant_link(own, elsewhere.filePath("through-own-link"), 0);
    const QString outside = elsewhere.filePath("outside.pcap");
    plant_link(outside, elsewhere.filePath("through-outside-link"), planter);
    for (const auto& [link, target] : {std::pair{own, QStringLiteral("through-own-link")},
                                       std::pair{outside, QStringLiteral("through-outside-link")}}) {
        SCOPED_TRACE(link.toStdString());
        EXPECT_EQ(refusals(link), QStringList{});
        // The report replaced what --write wrote there, through the link; the link stays.
        EXPECT_EQ(read(elsewhere.filePath(target)), "report\n");
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
}

}  // namespace
}  // namespace kestrune
