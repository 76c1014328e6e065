/*
 * Checks the core building blocks the rest of the program leans on. `assign` reports whether a
 * value really changed, with NaN always counting as a change. NotificationCenter delivers each
 * post synchronously to observers whose context object still exists, and a handler may remove
 * itself while it runs. Settings falls back to its defaults table and turns hand-edited whole
 * numbers into ints by rounding, clamping or defaulting. It announces every write, and deferred
 * writes can be read at once but reach the file together later, unless a flush or an immediate
 * write of the same key comes first.
 */
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/notification_center.h"
#include "core/observable.h"
#include "core/settings.h"
#include "support/test_env.h"

using namespace vigil;

// The return value is what callers use to decide whether to notify: true only when the stored
// value differs from the new one, for double, QString and QList alike.
TEST(Observable, ComparableValuesNotifyOnlyOnChange) {
    double d = 0;
    EXPECT_TRUE(assign(d, 1.5));
    EXPECT_FALSE(assign(d, 1.5));
    QString s = "a";
    EXPECT_FALSE(assign(s, QString("a")));
    EXPECT_TRUE(assign(s, QString("b")));
    QList<double> list{1, 2};
    EXPECT_FALSE(assign(list, QList<double>{1, 2}));
    EXPECT_TRUE(assign(list, QList<double>{1, 3}));
}

TEST(Observable, NaNAlwaysNotifies) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double d = nan;
    // NaN never compares equal to itself, so a NaN written over a NaN counts as a change. A list
    // holding NaN fails the element-wise comparison the same way.
    EXPECT_TRUE(assign(d, nan));
    EXPECT_TRUE(std::isnan(d));
    QList<double> list{nan};
    EXPECT_TRUE(assign(list, QList<double>{nan}));
}

TEST(NotificationCenter, DeliversSynchronouslyWithUserInfo) {
    NotificationCenter center;
    QVariantMap seen;
    int calls = 0;
    QObject context;
    // The observer's lifetime is bound to `context`. The lambda copies the userInfo map so the
    // test can inspect it after `post` returns.
    center.addObserver("OpenDashboard", &context, [&](const QVariantMap& info) {
        seen = info;
        ++calls;
    });
    center.post("OpenDashboard", {{"tab", "Settings"}});
    EXPECT_EQ(calls, 1);  // already delivered when post returned
    EXPECT_EQ(seen.value("tab").toString(), "Settings");
    // A post under a different name reaches no observer, so `calls` stays at 1.
    center.post("Other");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ObserverEndsWithItsContext) {
    NotificationCenter center;
    int calls = 0;
    {
        QObject context;
        center.addObserver("StartTour", &context, [&](const QVariantMap&) { ++calls; });
        EXPECT_EQ(center.observerCount("StartTour"), 1);
    }
    center.post("StartTour");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(center.observerCount("StartTour"), 0);
}

TEST(NotificationCenter, HandlerMayRemoveItselfWhileRunning) {
    NotificationCenter center;
    int calls = 0;
    int token = 0;
    // `token` is captured by reference, so the handler sees the id assigned after `addObserver`
    // returns. The null context means only `removeObserver` ends this observer.
    token = center.addObserver("X", nullptr, [&](const QVariantMap&) {
        ++calls;
        center.removeObserver(token);
    });
    center.post("X");
    // The second post finds no observer left, which is why `calls` ends at 1 rather than 2.
    center.post("X");
    EXPECT_EQ(calls, 1);
}

TEST(Settings, DefaultsComeFromTheTable) {
    Settings& s = Settings::shared();
    // The shared store's file lies under the test environment's temporary home, so these checks
    // never read or write a real user's settings.
    EXPECT_TRUE(s.filePath().startsWith(test::temporaryHome()));
    EXPECT_EQ(s.boolValue(SettingKeys::ShowFullProcessPath), false);
    EXPECT_EQ(s.intValue(SettingKeys::CpuAlertThreshold), 90);
    EXPECT_EQ(s.stringValue(SettingKeys::WorkspacePersona), "AI Engineer");
    EXPECT_EQ(s.stringValue(SettingKeys::AppTheme), "Standard");
    EXPECT_EQ(s.doubleValue(SettingKeys::BaselineTemp), 0.0);
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 0);
}

TEST(Settings, WholeNumbersFromAHandEditedFileAreDefaultedOrClamped) {
    struct Case {
        const char* stored;
        int expected;
    };
    // Finite numbers are rounded to the nearest int and clamped to the int range: 2500.6 becomes
    // 2501, -3.4 becomes -3, and 1e10 becomes 2147483647. Infinities, NaN and non-numeric text
    // fall back to 10000 instead.
    const Case cases[] = {
        {"2500", 2500},        {"2500.6", 2501},       {"-3.4", -3},
        {"1e10", 2147483647},  {"-1e10", -2147483648}, {"1e308", 2147483647},
        {"inf", 10000},        {"-inf", 10000},        {"nan", 10000},
        {"fast", 10000},       {"", 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // A file per case: settings objects in one process share what they read.
        const QString path = test::temporaryHome() + "/hand-edited-" + QString::number(&c - cases) + ".ini";
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("[General]\npublicIPTimeoutMs=") + c.stored + "\n");
        }
        // A new store on each path parses the hand-written line fresh.
        Settings s(path);
        EXPECT_EQ(s.intValue(SettingKeys::PublicIPTimeoutMs), c.expected);
    }
}

TEST(Settings, WritesPersistAndNotify) {
    const QString path = test::temporaryHome() + "/store.ini";
    {
        Settings s(path);
        QSignalSpy spy(&s, &Settings::valueChanged);
        s.setValue(SettingKeys::AppTheme, "Nordic");
        // Writing the same value a second time still emits `valueChanged`, unlike `assign`'s
        // change-only rule.
        s.setValue(SettingKeys::AppTheme, "Nordic");
        EXPECT_EQ(spy.count(), 2);  // every write is announced
    }
    // A second store opened after the first is destroyed reads the theme back from the same path.
    Settings reopened(path);
    EXPECT_EQ(reopened.stringValue(SettingKeys::AppTheme), "Nordic");
}

// What the settings file itself holds (QSettings objects in one process share
// unsaved values, so the file is read through a copy).
static double storedOnDisk(const QString& path, const QString& key) {
    // Reading a copy bypasses the values QSettings shares in-process. -1 stands for a failed copy
    // or an absent key.
    const QString copy = path + ".copy.ini";
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) return -1;
    return QSettings(copy, QSettings::IniFormat).value(key, -1).toDouble();
}

TEST(Settings, DeferredWritesAreReadableAtOnceAndReachTheFileTogetherLater) {
    const QString path = test::temporaryHome() + "/deferred.ini";
    Settings s(path);
    // A short interval keeps the waits below brief.
    s.setDeferredFlushIntervalMs(100);
    QSignalSpy spy(&s, &Settings::valueChanged);
    s.setValueDeferred(SettingKeys::BaselineTemp, 42.5);
    s.setValueDeferred(SettingKeys::BaselineCpuUsage, 12.0);
    // Deferred writes are announced immediately, one signal per key, even though the file is not
    // touched yet.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_DOUBLE_EQ(s.doubleValue(SettingKeys::BaselineTemp), 42.5);
    EXPECT_TRUE(s.contains(SettingKeys::BaselineTemp));

    // After one pass over posted events the file still lacks 42.5, so the deferred write waits for
    // its interval rather than the next event-loop turn.
    QCoreApplication::sendPostedEvents();
    EXPECT_NE(storedOnDisk(path, SettingKeys::BaselineTemp), 42.5);  // not written on every change
    EXPECT_TRUE(test::waitUntil([&] { return storedOnDisk(path, SettingKeys::BaselineTemp) == 42.5; }, 3000));
    // Both deferred keys land in the same batch.
    EXPECT_DOUBLE_EQ(storedOnDisk(path, SettingKeys::BaselineCpuUsage), 12.0);

    s.setValueDeferred(SettingKeys::BaselineTemp, 43.0);
    // `flush` pushes the pending deferred value out without waiting for the interval.
    ASSERT_TRUE(s.flush());
    EXPECT_DOUBLE_EQ(storedOnDisk(path, SettingKeys::BaselineTemp), 43.0);

    // An immediate write of the same key wins over a pending deferred one.
    s.setValueDeferred(SettingKeys::BaselineTemp, 44.0);
    s.setValue(SettingKeys::BaselineTemp, 45.0);
    ASSERT_TRUE(s.flush());
    EXPECT_DOUBLE_EQ(s.doubleValue(SettingKeys::BaselineTemp), 45.0);
    // Both the in-memory value and the file hold 45.0, so the pending 44.0 never overwrites it.
    EXPECT_DOUBLE_EQ(storedOnDisk(path, SettingKeys::BaselineTemp), 45.0);
}
