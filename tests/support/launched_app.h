#pragma once
// The application launched as main() launches it, with a fake status item,
// the recording command runner in place of every tool and the ping aimed at
// loopback.
#include <QRect>
#include <QString>
#include <memory>

#include "app/AppDelegate.h"
#include "app/app_windows.h"
#include "core/settings.h"
#include "support/fake_command_runner.h"
#include "support/fake_status_item.h"
#include "ui/SettingsView.h"

namespace vigil::test {

// How LaunchedApp launches.
struct AppLaunch {
    // Whether the tray gives the item a button, and where it puts it.
    bool button = true;
    QRect geometry = QRect(600, 0, 70, 22);
    // The dashboard page the launch opens (empty: the default one).
    QString page = {};
    // Stores the onboarding tour as completed before the launch, so no tour
    // opens over the dashboard.
    bool tourDone = false;
};

struct LaunchedApp {
    std::shared_ptr<FakeCommandRunner> runner = FakeCommandRunner::install();
    FakeStatusItem* item = nullptr;
    std::unique_ptr<AppDelegate> delegate;

    explicit LaunchedApp(AppLaunch how = {}) {
        if (how.tourDone) Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
        AppDelegate::Options options;
        options.pingHost = QStringLiteral("127.0.0.1");
        options.makeStatusItem = [this, how] {
            auto fake = std::make_unique<FakeStatusItem>(how.button, how.geometry);
            item = fake.get();
            return fake;
        };
        delegate = std::make_unique<AppDelegate>(options);
        if (!how.page.isEmpty()) delegate->setLaunchPage(how.page);
        delegate->applicationDidFinishLaunching();
    }

    // The first dashboard window's view, if one is open.
    SettingsView* dashboardView() const {
        return delegate->dashboardWindow() ? qobject_cast<SettingsView*>(delegate->dashboardWindow()->content())
                                           : nullptr;
    }
};

}  // namespace vigil::test
