// Test entry: every test process gets a fresh temporary HOME, XDG folders,
// TMPDIR and settings file, and the offscreen platform, before Qt starts.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/settings.h"
#include "platform/tool_paths.h"

namespace {
QTemporaryDir* g_home = nullptr;
}

namespace vigil::test {
QString temporaryHome() { return g_home ? g_home->path() : QString(); }
}  // namespace vigil::test

int main(int argc, char** argv) {
    // The temporary folder is made under the system's temp before TMPDIR is moved.
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vigil-test-XXXXXX"));
    if (!g_home->isValid()) return 2;
    const QByteArray home = g_home->path().toLocal8Bit();
    const QByteArray tmp = home + "/tmp";
    QDir().mkpath(QString::fromLocal8Bit(tmp));
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    setenv("XDG_RUNTIME_DIR", tmp.constData(), 1);
    setenv("TMPDIR", tmp.constData(), 1);
    setenv("VIGILOMETER_SETTINGS_FILE", (home + "/.config/vigilometer/settings.ini").constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no test reaches the real desktop session
    // No test reaches beyond loopback: no public-IP request; pings go to the
    // host each test passes (127.0.0.1) or to the fake command runner.
    setenv("VIGILOMETER_PUBLIC_IP_URL", "", 1);
    // The update checker asks a loopback port nothing listens on.
    setenv("VIGILOMETER_UPDATE_URL", "https://127.0.0.1:9", 1);
    // The container engine's socket is one nothing serves unless a test does.
    setenv("DOCKER_HOST", ("unix://" + home + "/no-engine.sock").constData(), 1);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");

    // Tools come from the table (or a test's own paths), never from whatever
    // this machine has on its PATH.
    vigil::ToolPaths::shared().setSearchFolders(QStringList());

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vigilometer-tests"));
    ::testing::InitGoogleMock(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // Values still on their way reach the settings file before its folder goes.
    vigil::Settings::shared().flush();
    delete g_home;
    return rc;
}
