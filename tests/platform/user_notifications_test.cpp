// The D-Bus notifier against a private bus daemon that this test starts, with
// a stand-in notification server on it.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/user_notifications.h"
#include "support/test_env.h"

namespace {

// Answers Notify with id 7 for a new notification, else the id it replaces.
class FakeNotificationServer : public QDBusVirtualObject {
public:
    // Fields come from argument positions 1, 3 and 4 of the eight-argument Notify call.
    struct Call {
        quint32 replacesId;
        QString summary;
        QString body;
    };
    std::vector<Call> calls;

    QString introspect(const QString&) const override { return {}; }
    // Any other member or argument count is declined with false. For Notify, the reply's id is
    // what the notifier keeps for the identifier.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8) return false;
        const QList<QVariant> args = message.arguments();
        const quint32 replaces = args[1].toUInt();
        calls.push_back({replaces, args[3].toString(), args[4].toString()});
        connection.send(message.createReply(QVariant::fromValue<quint32>(replaces != 0 ? replaces : 7)));
        return true;
    }
};

}  // namespace

// Starts a private session bus and points DBUS_SESSION_BUS_ADDRESS at it. A second named
// connection on that bus serves the notification interface. The test is skipped when the daemon
// cannot start.
TEST(DBusUserNotifier, ReplacesThePreviousAlertWithTheSameIdentifier) {
    QProcess daemon;
    daemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(3000)) GTEST_SKIP() << "no dbus-daemon on this machine";
    ASSERT_TRUE(vigil::test::waitUntil([&] { return daemon.canReadLine(); }, 5000));
    // --print-address=1 writes the bus address as the first line on stdout. Waiting for
    // canReadLine first keeps readLine from returning a partial line.
    const QByteArray address = daemon.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // The variable must be set before the notifier is built, so that its session connection
    // reaches this private bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);

    {
        QDBusConnection server = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("server"));
        ASSERT_TRUE(server.isConnected());
        FakeNotificationServer fake;
        ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

        vigil::DBusUserNotifier notifier;
        notifier.post("HighCPU", "High CPU Usage Alert", "first");
        // Posting does not wait for the reply. The test holds off until id 7 is stored, else the
        // second post could go out with replaces id 0.
        ASSERT_TRUE(vigil::test::waitUntil([&] { return notifier.notificationId("HighCPU") == 7; }, 5000));
        notifier.post("HighCPU", "High CPU Usage Alert", "second");
        notifier.post("Other", "Another", "third");
        ASSERT_TRUE(vigil::test::waitUntil([&] { return fake.calls.size() == 3; }, 5000));

        EXPECT_EQ(fake.calls[0].replacesId, 0u);
        EXPECT_EQ(fake.calls[0].summary, "High CPU Usage Alert");
        EXPECT_EQ(fake.calls[0].body, "first");
        EXPECT_EQ(fake.calls[1].replacesId, 7u);  // the returned id replaces the earlier alert
        EXPECT_EQ(fake.calls[1].body, "second");
        EXPECT_EQ(fake.calls[2].replacesId, 0u);  // another identifier is a new notification
        server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // The inner block has already destroyed the named connection's handle and the fake. The daemon
    // is killed and reaped so no process outlives the test.
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    daemon.kill();
    daemon.waitForFinished(3000);
}
