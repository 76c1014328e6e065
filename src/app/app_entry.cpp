#include "app/app_entry.h"

#include <QApplication>
#include <QIcon>

#include "app/VigilometerApp.h"
#include "platform/quit_signals.h"
#include "ui/app_style.h"

namespace vigil {

int runApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Vigilometer"));
    QApplication::setDesktopFileName(QStringLiteral("vigilometer"));
    // A menu-bar utility: closing the dashboard does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    const QPixmap logo = style::logoPixmap(128);
    if (!logo.isNull()) QApplication::setWindowIcon(QIcon(logo));
    // A logout, Ctrl+C or a service manager's stop quits through the usual path.
    QuitOnSignals quitOnSignals;
    VigilometerApp vigilometer;
    vigilometer.launch();
    return app.exec();
}

}  // namespace vigil
