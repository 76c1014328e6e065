// The settings file on disk: a file too large to be a settings file is moved
// aside instead of read, and every write happens on the writer thread with
// the last value winning.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>

#include "core/settings.h"
#include "support/test_env.h"

using namespace vigil;

namespace {

// A fresh folder per test under the temporary HOME.
QString freshFolder(const char* name) {
    // Removing and recreating the folder clears leftovers of an earlier run, so checks on .bad
    // names see only this test's files.
    const QString dir = test::temporaryHome() + QStringLiteral("/settings-file/") + QString::fromUtf8(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// A settings file of exactly `bytes` bytes: a theme line padded by a comment.
void writeFileOfSize(const QString& path, qint64 bytes) {
    QByteArray data = "[General]\nappTheme=Nordic\n;";
    // The padding is the total minus the header and the final newline. For 2 MiB that is 2097152
    // minus the header length minus 1 bytes of 'x'.
    data += QByteArray(bytes - data.size() - 1, 'x');
    data += '\n';
    // In a void helper this ASSERT returns early, before a file of the wrong size is written.
    ASSERT_EQ(data.size(), bytes);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray fileText(const QString& path) {
    QFile f(path);
    // A missing file reads as an empty array, so a comparison with real bytes fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(SettingsFile, AFileOverOneMebibyteIsMovedAsideAndTheStoreStartsOnDefaults) {
    const QString dir = freshFolder("large");
    const QString path = dir + QStringLiteral("/settings.ini");
    writeFileOfSize(path, 2 * 1024 * 1024);

    // stdout is captured to check that exactly one warning line is printed.
    testing::internal::CaptureStdout();
    Settings s(path);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("Settings file larger than 1 MiB, starting on defaults"), std::string::npos) << out;

    // Defaults, although the file named a theme.
    EXPECT_EQ(s.stringValue(SettingKeys::AppTheme), QStringLiteral("Standard"));
    // `contains` is false, so the theme shown is the table default and nothing from the oversized
    // file was loaded.
    EXPECT_FALSE(s.contains(SettingKeys::AppTheme));
    // The file went aside whole, before anything was written.
    EXPECT_EQ(s.movedAsidePath(), path + QStringLiteral(".bad"));
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".bad")).size(), 2 * 1024 * 1024);
    // The original path no longer exists: the file was renamed aside, not copied.
    EXPECT_FALSE(QFileInfo::exists(path));

    // The store writes a file of its own.
    s.setValue(SettingKeys::AdvancedMode, true);
    ASSERT_TRUE(s.flush());
    // The new file is tiny, holding only what the store itself wrote, and the .bad file keeps its
    // full 2 MiB.
    EXPECT_LT(QFileInfo(path).size(), 1024);
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(SettingKeys::AdvancedMode).toBool(), true);
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".bad")).size(), 2 * 1024 * 1024);
}

TEST(SettingsFile, AnEarlierBadFileIsKeptAndTheNextOneTakesAFreeName) {
    const QString dir = freshFolder("second-bad");
    const QString path = dir + QStringLiteral("/settings.ini");
    {
        QFile earlier(path + QStringLiteral(".bad"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
    }
    // One byte over 1 MiB is already enough to be moved aside.
    writeFileOfSize(path, 1024 * 1024 + 1);
    testing::internal::CaptureStdout();
    Settings s(path);
    testing::internal::GetCapturedStdout();
    // The existing .bad is not overwritten; the new file takes the next free name, .1.bad.
    EXPECT_EQ(s.movedAsidePath(), path + QStringLiteral(".1.bad"));
    EXPECT_EQ(fileText(path + QStringLiteral(".bad")), QByteArray("earlier"));
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".1.bad")).size(), 1024 * 1024 + 1);
}

TEST(SettingsFile, AFileOfOneMebibyteMinusOneIsStillRead) {
    const QString dir = freshFolder("just-under");
    const QString path = dir + QStringLiteral("/settings.ini");
    writeFileOfSize(path, 1024 * 1024 - 1);
    testing::internal::CaptureStdout();
    Settings s(path);
    const std::string out = testing::internal::GetCapturedStdout();
    // A file read normally prints nothing.
    EXPECT_EQ(out, "");
    EXPECT_EQ(s.stringValue(SettingKeys::AppTheme), QStringLiteral("Nordic"));
    EXPECT_TRUE(s.movedAsidePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bad")));
}

TEST(SettingsFile, WritesRunOnTheWriterThreadNotTheGuiThread) {
    const QString dir = freshFolder("thread");
    Settings s(dir + QStringLiteral("/settings.ini"));
    QMutex mutex;
    QList<QThread*> writers;
    // The observer runs on the writer thread, so the mutex guards `writers` against the test
    // thread reading it concurrently.
    s.setWriteObserver([&] {
        QMutexLocker lock(&mutex);
        writers << QThread::currentThread();
    });
    const auto writes = [&] {
        QMutexLocker lock(&mutex);
        return writers.size();
    };
    // Each write is waited for before the next change: two hand-overs that
    // meet in the writer's queue are folded into one write.
    s.setValue(SettingKeys::AppTheme, QStringLiteral("Ink"));
    ASSERT_TRUE(test::waitUntil([&] { return writes() >= 1; }));
    // A short interval lets the deferred write reach the writer soon.
    s.setDeferredFlushIntervalMs(20);
    s.setValueDeferred(SettingKeys::BaselineTemp, 41.0);
    ASSERT_TRUE(test::waitUntil([&] { return writes() >= 2; }));
    // After flush returns no write is pending, so the list is complete before it is checked under
    // the lock.
    ASSERT_TRUE(s.flush());
    QMutexLocker lock(&mutex);
    for (QThread* t : writers) EXPECT_NE(t, QCoreApplication::instance()->thread());
}

TEST(SettingsFile, QuickSuccessiveWritesEndWithTheLastValues) {
    const QString dir = freshFolder("burst");
    const QString path = dir + QStringLiteral("/settings.ini");
    std::atomic<int> writes{0};
    {
        Settings s(path);
        s.setWriteObserver([&] { ++writes; });
        for (int i = 1; i <= 500; ++i) {
            // With i = 500 the final threshold is 50 + 0 = 50 and the tour step is 500, which is
            // what the file must end with.
            s.setValue(SettingKeys::CpuAlertThreshold, 50 + i % 50);
            s.setValue(SettingKeys::OnboardingTourStep, i);
        }
        s.setValue(SettingKeys::WorkspacePersona, QStringLiteral("Gamer"));
        s.setValueDeferred(SettingKeys::BaselineTemp, 47.25);  // still waiting when the store goes
        EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 500);
    }  // the store waits for what is on its way
    const QSettings file(path, QSettings::IniFormat);
    EXPECT_EQ(file.value(SettingKeys::CpuAlertThreshold).toInt(), 50);
    EXPECT_EQ(file.value(SettingKeys::OnboardingTourStep).toInt(), 500);
    EXPECT_EQ(file.value(SettingKeys::WorkspacePersona).toString(), QStringLiteral("Gamer"));
    EXPECT_DOUBLE_EQ(file.value(SettingKeys::BaselineTemp).toDouble(), 47.25);
    // A burst does not cost a write per change.
    EXPECT_GE(writes.load(), 1);
    // 1002 changes were made (1000 in the loop, the persona and the deferred value), so fewer than
    // 1001 writes shows some were folded together.
    EXPECT_LT(writes.load(), 1001);
    // A fresh store reads the final values back from disk.
    Settings reopened(path);
    EXPECT_EQ(reopened.intValue(SettingKeys::OnboardingTourStep), 500);
    EXPECT_EQ(reopened.stringValue(SettingKeys::WorkspacePersona), QStringLiteral("Gamer"));
}

TEST(SettingsFile, AStoreThatOnlyReadsWritesNothing) {
    const QString dir = freshFolder("read-only-use");
    const QString path = dir + QStringLiteral("/settings.ini");
    {
        Settings s(path);
        EXPECT_EQ(s.intValue(SettingKeys::CpuAlertThreshold), 90);
    }
    // Reading alone never creates a settings file.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(SettingsFile, AFileThatIsNoSettingsFileIsMovedAsideWholeAndAValidOneIsLeftAlone) {
    // Ten kilobytes of noise, as another program (or a damaged disk) might leave.
    QByteArray noise(10 * 1024, '\0');
    // A fixed seed makes the noise identical on every run.
    std::mt19937 random(28);
    for (char& c : noise) c = char(random() & 0xFF);
    const struct {
        const char* name;
        QByteArray bytes;
        bool movedAside;
    } cases[] = {
        {"random-bytes", noise, true},
        {"nul-bytes", QByteArray("[General]\nappTheme=Nordic\n\0\0\0\0advancedMode=true\n", 48), true},
        {"invalid-utf8", QByteArray("[General]\nappTheme=Nord\xff\xfe\xc3ic\n"), true},
        {"unclosed-section", QByteArray("[General\nappTheme=Nordic\n"), true},
        {"valid", QByteArray("[General]\nappTheme=Nordic\nworkspacePersona=Cr\xc3\xa9" "ateur\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = freshFolder(c.name) + QStringLiteral("/settings.ini");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        testing::internal::CaptureStdout();
        // Holding the store in an optional lets `reset` destroy it mid-iteration, before the file
        // on disk is examined.
        std::optional<Settings> s(std::in_place, path);
        const std::string out = testing::internal::GetCapturedStdout();
        if (!c.movedAside) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(s->stringValue(SettingKeys::AppTheme), QStringLiteral("Nordic"));
            EXPECT_EQ(s->stringValue(SettingKeys::WorkspacePersona), QStringLiteral("Cr\u00e9ateur"));
            EXPECT_TRUE(s->movedAsidePath().isEmpty());
            s.reset();  // a store that only read writes nothing
            // The valid file is left byte-for-byte as written.
            EXPECT_EQ(fileText(path), c.bytes);
            EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".bad")));
            continue;
        }
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        // The warning names the exact path the bad file was moved to.
        EXPECT_NE(out.find("starting on defaults; moved aside to " + path.toStdString() + ".bad"), std::string::npos)
            << out;
        EXPECT_EQ(s->stringValue(SettingKeys::AppTheme), QStringLiteral("Standard"));
        EXPECT_EQ(s->movedAsidePath(), path + QStringLiteral(".bad"));
        EXPECT_FALSE(QFileInfo::exists(path));
        // The store then writes its own file (as on quit); the user's bytes stay whole beside it.
        s->setValue(SettingKeys::AdvancedMode, true);
        ASSERT_TRUE(s->flush());
        s.reset();
        // The user's bytes survive whole in .bad, beside the store's new file.
        EXPECT_EQ(fileText(path + QStringLiteral(".bad")), c.bytes);
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(SettingKeys::AdvancedMode).toBool(), true);
        testing::internal::CaptureStdout();
        Settings reopened(path);
        // Reopening the store's own file prints no warning, so what it wrote passes its own
        // checks.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(reopened.boolValue(SettingKeys::AdvancedMode));
    }
}
