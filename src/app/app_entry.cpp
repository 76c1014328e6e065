#include "app/app_entry.h"

#include <QApplication>

#include "app/VigilometerApp.h"

namespace vigil {

int runApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Vigilometer"));
    QApplication::setDesktopFileName(QStringLiteral("vigilometer"));
    // A menu-bar utility: closing the dashboard does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    VigilometerApp vigilometer;
    vigilometer.launch();
    return app.exec();
}

}  // namespace vigil
