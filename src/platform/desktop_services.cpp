/*
 * Gives the screens one point of access to the desktop: shared() returns the instance set by
 * setShared() if there is one, else a real one built on first use that calls Qt's desktop,
 * clipboard and D-Bus facilities.
 */
#include "platform/desktop_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QClipboard>

namespace vigil {

namespace {

class RealDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    void setClipboardText(const QString& text) override {
        // The clipboard needs a GUI application; under a plain core application, or with none, the
        // text is dropped and clipboardText() returns an empty string.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            app->clipboard()->setText(text);
    }

    QString clipboardText() const override {
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return app->clipboard()->text();
        return {};
    }

    void revealFile(const QString& path) override {
        const QString folder = QFileInfo(path).absolutePath();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
        // Waits at most 3000 ms without blocking; the unparented watcher deletes itself once the
        // call finishes.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
            // An error, including no file manager answering, falls back to opening the holding
            // folder, as the no-bus path does.
            if (w->isError()) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            w->deleteLater();
        });
    }
};

DesktopServices* g_override = nullptr;

}  // namespace

DesktopServices& DesktopServices::shared() {
    static RealDesktopServices real;
    return g_override ? *g_override : real;
}

void DesktopServices::setShared(DesktopServices* services) { g_override = services; }

}  // namespace vigil
