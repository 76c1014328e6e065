#pragma once
// User notifications: org.freedesktop.Notifications on the session bus. A
// later notification with the same identifier replaces the earlier one. With
// no session bus, one console line is printed instead.
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

namespace vigil {

class UserNotifier {
public:
    virtual ~UserNotifier() = default;
    // Shows title and body at once with the default sound.
    virtual void post(const QString& identifier, const QString& title, const QString& body) = 0;

    // The process-wide notifier (D-Bus unless a test replaced it).
    static UserNotifier& shared();
    // Replaces the process-wide notifier (tests); nullptr restores D-Bus.
    static void setShared(std::shared_ptr<UserNotifier> notifier);
};

class DBusUserNotifier : public QObject, public UserNotifier {
    Q_OBJECT
public:
    explicit DBusUserNotifier(QObject* parent = nullptr);
    void post(const QString& identifier, const QString& title, const QString& body) override;

    // The server's id for an identifier (0 when none yet).
    quint32 notificationId(const QString& identifier) const { return m_ids.value(identifier, 0); }

private:
    QHash<QString, quint32> m_ids;
};

}  // namespace vigil
