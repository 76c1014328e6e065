#include "app/app_entry.h"

#include <QApplication>
#include <QIcon>
#include <memory>

#include "app/AppDelegate.h"
#include "app/VigilometerApp.h"
#include "app/launch_options.h"
#include "app/layout_probe.h"
#include "app/stall_meter.h"
#include "platform/socket_table.h"
#include "services/SystemStatsProvider.h"
#include "services/WorkspaceScanner.h"
#include "platform/quit_signals.h"
#include "ui/app_style.h"

namespace vigil {

int runApplication(QApplication& app, const LaunchOptions& options) {
    QApplication::setApplicationName(QStringLiteral("Vigilometer"));
    QApplication::setDesktopFileName(QStringLiteral("vigilometer"));
    // A menu-bar utility: closing the dashboard does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    const QPixmap logo = style::logoPixmap(128);
    if (!logo.isNull()) QApplication::setWindowIcon(QIcon(logo));
    std::unique_ptr<StallMeter> stallMeter;
    if (!options.stallLog.isEmpty()) stallMeter = std::make_unique<StallMeter>(options.stallLog);
    std::unique_ptr<LayoutProbe> layoutProbe;
    if (!options.layoutLog.isEmpty()) layoutProbe = std::make_unique<LayoutProbe>(options.layoutLog);
    // Sampling's slow parts (connection table, cache walk, process listing)
    // run on a worker; the GUI thread only publishes their results.
    SystemStatsProvider::shared().enableBackgroundSampling(std::make_shared<TcpSocketTable>());
    // Only the Network page shows the connections: their table is walked
    // while it is shown.
    SystemStatsProvider::shared().setConnectionsOnDemand(true);
    WorkspaceScanner::useSocketTable(std::make_shared<TcpSocketTable>());
    // A logout, Ctrl+C or a service manager's stop quits through the usual path.
    QuitOnSignals quitOnSignals;
    VigilometerApp vigilometer;
    if (options.page) vigilometer.delegate()->setLaunchPage(*options.page);
    vigilometer.launch();
    if (QWidget* dashboard = vigilometer.delegate()->dashboardWindow()) {
        if (options.dashboard == LaunchOptions::Dashboard::Closed) dashboard->close();
        if (options.dashboard == LaunchOptions::Dashboard::Minimised) dashboard->showMinimized();
    }
    if (options.popoverTab) vigilometer.delegate()->openPopoverOnTab(*options.popoverTab, options.aiSubTab);
    return app.exec();
}

}  // namespace vigil
