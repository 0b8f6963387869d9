// The builders' progress and cancel hooks: the work counted adds up to what
// was expected, the bytes are those of the builders without the hooks, and
// a cancel at any point leaves no file and an existing file as it was.
#include "reports/core/report_progress.h"
#include "reports/core/html_report.h"
#include "reports/core/json_report.h"
#include "reports/core/report_export.h"
#include "reports/core/text_report.h"
#include "tests/reports/report_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kestrune {
namespace {

// A file that can't be opened reads as empty bytes, so a report that was never written fails the
// comparison with its expected text.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The extension picks the format through report_format_for, so looping over these names runs the
// JSON, HTML and text builders through the same checks.
const char* const kNames[] = {"run.json", "run.html", "run.txt"};

TEST(ReportProgress, CountsUpToWhatWasExpectedAndWritesTheSameBytes) {
    QTemporaryDir dir;
    const test::CaptureRun run = test::long_run();
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromUtf8(name));
        ReportProgress progress;
        QList<qint64> steps;
        progress.set_observer([&](qint64 done) { steps << done; });
        EXPECT_EQ(export_report(path, run.snapshot(), progress), std::nullopt);
        EXPECT_FALSE(progress.stopped());
        // long_run holds 82 packets, the two of the example plus 40 pairs, so more than 82 calls
        // must arrive. The sort check below lets a count repeat but never fall.
        EXPECT_GT(steps.size(), run.rows.size()) << "a step at least for every packet";
        EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
        EXPECT_GT(progress.total(), 0);
        EXPECT_EQ(progress.done(), progress.total());
        EXPECT_EQ(progress.permille(), 1000);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole reports.
        EXPECT_TRUE(read_file(path) == test::builders_output(path, run.snapshot()));
    }
}

// Cancelled before the first step, half-way, and at the very last step.
TEST(ReportProgress, ACancelLeavesNoFileAndTheOldFileAsItWas) {
    const test::CaptureRun run = test::long_run();
    const QByteArray old_content = "the operator's earlier report\n";
    for (const char* name : kNames) {
        for (const double at : {0.0, 0.5, 1.0}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(testing::Message() << name << " at " << at << (existing ? " over a file" : ""));
                // A fresh directory for each case, so the listing below holds only what this one
                // export left behind.
                QTemporaryDir dir;
                const QString path = dir.filePath(QString::fromUtf8(name));
                if (existing) {
                    QFile old(path);
                    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                    old.write(old_content);
                }
                ReportProgress progress;
                progress.set_observer([&](qint64 done) {
                    // The total is read again at each call because expect can raise it while the
                    // work runs. At 0.0 the threshold is 0 and the first call cancels; at 1.0 only
                    // a call whose count has reached the total does.
                    if (done >= qint64(at * double(progress.total()))) progress.cancel();
                });
                EXPECT_NE(export_report(path, run.snapshot(), progress), std::nullopt);
                EXPECT_TRUE(progress.stopped());
                // Hidden files are listed too, so a leftover partial file with a dot name would
                // also fail this.
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                          existing ? QStringList{QString::fromUtf8(name)} : QStringList{});
                if (existing) {
                    EXPECT_EQ(read_file(path), old_content);
                }
            }
        }
    }
}

TEST(ReportProgress, PermilleBeforeAndDuringTheWork) {
    ReportProgress progress;
    EXPECT_EQ(progress.permille(), 0) << "nothing expected yet";
    progress.expect(4000);
    progress.advance(1000);
    // 1000 of 4000 units done is 250 per mille.
    EXPECT_EQ(progress.permille(), 250);
    progress.expect(4000);
    // expect adds to the total instead of replacing it: 1000 of 8000 is 125.
    EXPECT_EQ(progress.permille(), 125) << "a later part makes the share smaller";
}

}  // namespace
}  // namespace kestrune
