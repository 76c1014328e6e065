/*
 * Posts desktop notifications through the org.freedesktop.Notifications Notify call, and prints a
 * console line instead when no session bus is advertised. A mutex-guarded static slot holds the
 * process-wide notifier, which is created lazily as a DBusUserNotifier. Each post sends the server
 * id last returned for the same identifier, so the server replaces that notification. The reply
 * arrives asynchronously and updates the id map.
 */
#include "platform/user_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QMutex>
#include <QVariantMap>

#include "core/console_line.h"

namespace vigil {

namespace {
QMutex& notifierMutex() {
    static QMutex m;
    return m;
}
std::shared_ptr<UserNotifier>& notifierSlot() {
    static std::shared_ptr<UserNotifier> s;
    return s;
}
// Whether a session bus can be reached without starting one: its address is
// set, or the per-user bus socket exists. (Asking for the session bus
// otherwise may autolaunch a daemon that outlives us.)
bool sessionBusAdvertised() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

UserNotifier& UserNotifier::shared() {
    // The lock makes lazy creation and replacement happen one at a time. The returned reference
    // points at the object the slot owns.
    QMutexLocker lock(&notifierMutex());
    if (!notifierSlot()) notifierSlot() = std::make_shared<DBusUserNotifier>();
    return *notifierSlot();
}

void UserNotifier::setShared(std::shared_ptr<UserNotifier> notifier) {
    QMutexLocker lock(&notifierMutex());
    // After a nullptr, the next shared() builds a fresh D-Bus notifier with an empty id map.
    notifierSlot() = std::move(notifier);
}

DBusUserNotifier::DBusUserNotifier(QObject* parent) : QObject(parent) {}

void DBusUserNotifier::post(const QString& identifier, const QString& title, const QString& body) {
    const bool advertised = sessionBusAdvertised();
    // When no bus is advertised, a default-constructed connection is made instead of calling
    // sessionBus(), so no bus is launched. That connection is never connected, which sends control
    // to the console fallback below.
    QDBusConnection bus = advertised ? QDBusConnection::sessionBus() : QDBusConnection(QString());
    if (!advertised || !bus.isConnected()) {
        consoleLine(QStringLiteral("Notification (no session bus): ") + title + QStringLiteral(": ") + body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vigilometer"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // Arguments follow Notify's signature: app name, replaces_id (0 asks for a new notification),
    // icon, summary, body, actions, hints, and an expiry of -1, which means the server's default.
    call << QStringLiteral("Vigilometer") << m_ids.value(identifier, 0u) << QString() << title << body
         << QStringList() << hints << qint32(-1);
    // The watcher is parented to this notifier and deletes itself after its reply arrives.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<quint32> reply = *w;
        // On error, any stored id for the identifier is left as it was.
        if (!reply.isError()) m_ids.insert(identifier, reply.value());
        w->deleteLater();
    });
}

}  // namespace vigil
