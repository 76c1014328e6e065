#pragma once
// Named notifications between screens and the application delegate.
// Delivery is synchronous: post() returns after every observer has run.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace vigil {

namespace Notifications {
inline const QString OpenDashboard = QStringLiteral("OpenDashboard");
inline const QString OpenPopover = QStringLiteral("OpenPopover");
inline const QString ClosePopover = QStringLiteral("ClosePopover");
inline const QString StartTour = QStringLiteral("StartTour");
inline const QString TourUpdatePopoverTab = QStringLiteral("TourUpdatePopoverTab");
}  // namespace Notifications

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const QVariantMap& userInfo)>;

    static NotificationCenter& defaultCenter();

    // Registers handler for name. The observation ends when context is
    // destroyed or removeObserver(token) is called. Returns a token.
    int addObserver(const QString& name, QObject* context, Handler handler);
    void removeObserver(int token);
    void removeObservers(QObject* context);

    // Calls every live observer of name, in registration order, before returning.
    void post(const QString& name, const QVariantMap& userInfo = {});

    int observerCount(const QString& name) const;

signals:
    // Emitted after the observers have run (handy for tests and logging).
    void posted(const QString& name, const QVariantMap& userInfo);

private:
    struct Entry {
        int token;
        QString name;
        QPointer<QObject> context;
        bool hasContext;
        Handler handler;
    };
    std::vector<Entry> m_entries;
    int m_nextToken = 1;
};

}  // namespace vigil
