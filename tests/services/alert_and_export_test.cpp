/*
 * Checks three services through their public calls. The CPU alert posts through whatever notifier
 * is installed as shared. The desktop notifier prints one console line when there is no session
 * bus. The history export renders CSV text, builds a file name, and writes a file into a per-user
 * folder under the temporary folder. Shared objects, the notifier and the clock, are installed
 * before the calls and reset to null afterwards, so a recording notifier or a manual clock never
 * outlives its test.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/double_text.h"
#include "platform/user_notifications.h"
#include "services/CpuAlert.h"
#include "services/HistoryExport.h"
#include "support/recording_notifier.h"

using namespace vigil;
using vigil::test::RecordingNotifier;

TEST(CpuAlert, PostsEveryTickStrictlyAboveNinety) {
    auto notifier = std::make_shared<RecordingNotifier>();
    UserNotifier::setShared(notifier);
    // Of these six loads only 90.01, 97.9 and 100.0 are strictly above ninety and post. 90.0
    // itself, 89.99 and NaN post nothing.
    const double loads[] = {90.0, 90.01, 97.9, 89.99, 100.0, std::nan("")};
    for (double load : loads) CpuAlert::checkAndPost(load);
    ASSERT_EQ(notifier->posted.size(), 3u);
    // The percentage in the body is cut down to a whole number, not rounded: 90.01 reads 90 and
    // 97.9 reads 97.
    const char* expectedBodies[] = {
        "System CPU usage is at 90%. Consider checking intensive processes.",
        "System CPU usage is at 97%. Consider checking intensive processes.",
        "System CPU usage is at 100%. Consider checking intensive processes.",
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(notifier->posted[i].identifier, "HighCPU");
        EXPECT_EQ(notifier->posted[i].title, "High CPU Usage Alert");
        EXPECT_EQ(notifier->posted[i].body, expectedBodies[i]);
    }
    // Clears the shared notifier so later tests do not post into this recorder.
    UserNotifier::setShared(nullptr);
}

TEST(UserNotifier, WithoutASessionBusPrintsOneLine) {
    // The test main removes the session bus address.
    DBusUserNotifier notifier;
    // Capture starts before post, so the whole fallback line is compared exactly, including its
    // trailing line feed.
    testing::internal::CaptureStdout();
    notifier.post("HighCPU", "High CPU Usage Alert", "System CPU usage is at 95%. Consider checking intensive processes.");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Notification (no session bus): High CPU Usage Alert: System CPU usage is at 95%. Consider checking "
              "intensive processes.\n");
}

TEST(HistoryExport, TextHasTheHeaderAndOneStampedRowPerEntry) {
    QList<double> history(60, 0.0);
    history[58] = 37.5;
    history[59] = 12.25;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);  // 2023-11-14 22:13:20
    // Entry i of a 60-entry history is stamped now minus (60 - i) seconds. Index 0 is therefore a
    // full minute back, and index 59 is one second before now.
    const QString text = HistoryExport::csvText(history, now);
    const QStringList lines = text.split('\n');
    // Splitting on the line feed leaves one empty part after the final feed, so the header plus 60
    // rows give 62 parts.
    ASSERT_EQ(lines.size(), 62);  // 61 lines, each ending in a line feed
    EXPECT_EQ(lines.last(), "");
    EXPECT_EQ(lines[0], "Timestamp,CPUUsage%");
    EXPECT_EQ(lines[1], "2023-11-14 22:12:20 +0000,0.0");  // oldest: 60 s ago
    EXPECT_EQ(lines[2], "2023-11-14 22:12:21 +0000,0.0");  // 59 s ago
    // Values use the shortest form: 37.5 and 12.25 as they are, and a zero as 0.0.
    EXPECT_EQ(lines[59], "2023-11-14 22:13:18 +0000,37.5");
    EXPECT_EQ(lines[60], "2023-11-14 22:13:19 +0000,12.25");  // newest: 1 s ago
    // An empty history still gives the header with its line feed.
    EXPECT_EQ(HistoryExport::csvText({}, now), "Timestamp,CPUUsage%\n");
}

TEST(HistoryExport, NamesAndDoublesInShortestForm) {
    struct Case {
        double value;
        const char* text;
    };
    // Whole values keep a trailing .0. From 1e16 up, and below 1e-4, the exponent form appears:
    // 1e15 is still written out in full, and 0.00001 becomes 1e-05 with a two-digit exponent.
    const Case cases[] = {{37.5, "37.5"}, {0.0, "0.0"}, {100.0, "100.0"}, {0.1, "0.1"},
                          {1700000000.0, "1700000000.0"}, {1700000000.25, "1700000000.25"}, {1e16, "1e+16"}, {1e15, "1000000000000000.0"},
                          {0.0001, "0.0001"}, {0.00001, "1e-05"}, {-2.5, "-2.5"}};
    for (const Case& c : cases) EXPECT_EQ(shortestDoubleText(c.value), QString::fromLatin1(c.text));
    // The file name carries the instant in seconds in the same shortest form: 1700000000250 ms
    // becomes 1700000000.25.
    EXPECT_EQ(HistoryExport::fileName(QDateTime::fromMSecsSinceEpoch(1700000000250LL, Qt::UTC)),
              "Vigilometer_History_1700000000.25.csv");
}

TEST(HistoryExport, WritesIntoAPrivateFolderOfTheTemporaryFolder) {
    // A manual clock fixes the instant that write uses for both the file name and the row stamps.
    auto clock = std::make_unique<ManualClock>(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    Clock::setShared(std::move(clock));
    const auto path = HistoryExport::write(QList<double>(60, 42.0));
    ASSERT_TRUE(path.has_value());
    const QString folder = QDir::tempPath() + QStringLiteral("/vigilometer-") + QString::number(::getuid());
    EXPECT_EQ(*path, folder + "/Vigilometer_History_1700000000.0.csv");
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    // lstat reports the folder entry itself, not a link target. Only the owner may read, write or
    // enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // 61 line feeds: one for the header and one for each of the 60 rows.
    EXPECT_EQ(bytes.count('\n'), 61);
    EXPECT_TRUE(bytes.startsWith("Timestamp,CPUUsage%\n2023-11-14 22:12:20 +0000,42.0\n"));
    Clock::setShared(nullptr);
}

TEST(HistoryExport, AFolderThatIsNotPrivateIsNotUsed) {
    const QString folder = QDir::tempPath() + QStringLiteral("/vigilometer-") + QString::number(::getuid());
    const QString elsewhere = QDir::tempPath() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    QDir(folder).removeRecursively();
    // With a link in place of the folder, write must refuse rather than follow it. It returns no
    // path, prints a line starting with the failure prefix, and leaves the link's target empty.
    ASSERT_TRUE(QFile::link(elsewhere, folder));  // a planted link in place of the folder
    testing::internal::CaptureStdout();
    EXPECT_FALSE(HistoryExport::write({1.0}).has_value());
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Failed to write CSV: ", 0), 0u);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    // Removes the link itself, so exportFolder can create the real private folder below.
    QFile::remove(folder);

    // A read-only private folder: the write fails with the console line.
    ASSERT_TRUE(HistoryExport::exportFolder().has_value());
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    // The write is only expected to fail when the process really lacks write access under mode
    // 0500.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {  // not when running as root
        testing::internal::CaptureStdout();
        EXPECT_FALSE(HistoryExport::write({1.0}).has_value());
        EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Failed to write CSV: ", 0), 0u);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
}
