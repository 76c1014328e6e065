// Renders the tour over the dashboard, one picture per step.
#include <QLabel>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/SettingsView.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/OnboardingTourView.h"
#include "ui/snapshot_util.h"

using namespace vigil;

namespace {

// Records only whether the walk started it. Its callback is never called, so each walk stays on
// its first page and each snapshot comes out the same.
struct NoTimer : TourTimer {
    bool active = false;
    void start(int, std::function<void()>) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
};

}  // namespace

TEST(TourSnapshots, EachStepOverTheDashboard) {
    auto runner = test::FakeCommandRunner::install();
    // Settings::shared() is the process-wide store that the shell reads when it is built. These
    // values must therefore be written before the SettingsView below is constructed.
    auto& s = Settings::shared();
    // The shell opens no tour of its own here; this test lays one on.
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    // This list is indexed by step, so it needs six entries for the loop. Only the last step is
    // drawn in the Cyberpunk theme.
    const QList<AppTheme> themes = {AppTheme::Standard, AppTheme::Standard, AppTheme::Standard,
                                    AppTheme::Standard, AppTheme::Standard, AppTheme::Cyberpunk};
    for (int step = 0; step < 6; ++step) {
        ThemeManager::shared().setCurrentTheme(themes[step]);
        // The step is stored before the overlay is built, so the new view opens straight at it and
        // no Next clicks are needed.
        s.setValue(SettingKeys::OnboardingTourStep, step);
        SettingsView shell(&ThemeManager::shared(), nullptr, QStringLiteral("History"));
        shell.resize(960, 700);
        // The view is a child of the shell and is sized to cover it. Its timer never ticks, so the
        // overlay shows the step exactly as it first appears.
        auto* tourView = new OnboardingTourView(*shell.context(), nullptr, &shell,
                                                [] { return std::make_unique<NoTimer>(); });
        tourView->setGeometry(shell.rect());
        shell.setAttribute(Qt::WA_DontShowOnScreen);
        shell.show();
        // Lets the event loop lay out and show the shell before settle() brings the view to rest.
        test::spinFor(50);
        tourView->settle();
        EXPECT_EQ(tourView->model().currentStep(), step);
        // The walking steps show the page the sidebar walk selected.
        EXPECT_EQ(shell.selectedSidebarItem(), step == 4 ? QStringLiteral("AI Hardware") : QStringLiteral("History"));
        test::saveSnapshot(&shell, QStringLiteral("tour_step_%1").arg(step), QSize(960, 700));
        // Deleting the overlay here, while the shell is still alive, keeps each pass to one tour
        // view. A parent would otherwise delete it only when the shell itself goes.
        delete tourView;
    }
    // Restores the shared theme so later tests do not start in Cyberpunk.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}
