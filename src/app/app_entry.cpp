#include "app/app_entry.h"

#include <QApplication>

#include "services/SystemStatsProvider.h"

namespace vigil {

int runApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Vigilometer"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Creating the provider starts the once-a-second sampling.
    SystemStatsProvider::shared();
    return app.exec();
}

}  // namespace vigil
