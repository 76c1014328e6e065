#include "app/app_entry.h"

#include <QApplication>

namespace vigil {

int runApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Vigilometer"));
    QApplication::setQuitOnLastWindowClosed(false);
    return app.exec();
}

}  // namespace vigil
