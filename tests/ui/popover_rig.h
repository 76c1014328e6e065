#pragma once
// A popover view in its window, with the real services and a process
// monitor whose timer does not run; commands go to a recording fake runner.
#include "app/app_windows.h"
#include "services/PingService.h"
#include "services/ProcessMonitor.h"
#include "services/SystemStatsProvider.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/BottomAppTray.h"
#include "ui/PopoverView.h"
#include "ui/TabBarButton.h"

namespace vigil::test {

struct Popover {
    std::shared_ptr<FakeCommandRunner> runner = FakeCommandRunner::install();
    ProcessMonitor monitor{ProcessMonitor::Environment::system(), false};
    PingService ping{QStringLiteral("127.0.0.1")};
    PopoverView* view = new PopoverView(&SystemStatsProvider::shared(), &monitor, &ping, &ThemeManager::shared());
    PopoverWindow window{view};

    void show() {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        spinFor(30);
    }
    QList<TabBarButton*> tabs() const { return view->appTray()->tabButtons(); }
};

}  // namespace vigil::test
