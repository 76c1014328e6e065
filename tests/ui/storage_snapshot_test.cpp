// The storage, System Info, Help Guide and AI Co-Pilot pages in the dashboard
// window: each title routes to its page and none falls back.
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "services/AIService.h"
#include "services/BuildCacheService.h"
#include "services/LocalAIService.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/fake_desktop_services.h"
#include "support/test_env.h"
#include "ui/dashboard/AICoPilotView.h"
#include "ui/dashboard/AIGuideView.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/dashboard/DiskPage.h"
#include "ui/dashboard/SystemInfoView.h"
#include "ui/SettingsView.h"
#include "ui/snapshot_util.h"
#include "ui/storage_page_rig.h"
#include "ui/ui_fixtures.h"

using namespace vigil;

// Each row of the table opens its own SettingsView. The persona is stored in the shared settings
// before the view is built, so that view is constructed under that persona.
TEST(StoragePages, EachTitleOpensItsOwnPageInTheDashboardWindow) {
    // The result is held in a local until the end of the test, so the fake runner is installed
    // while every page is built.
    const auto quietTools = test::FakeCommandRunner::install();
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    const struct {
        const char* persona;
        const char* title;
    } pages[] = {{"AI Engineer", "Disk"},           {"Software Developer", "Developer Caches"},
                 {"Content Creator", "Creator Caches"}, {"Gamer", "Game Caches"},
                 {"AI Engineer", "System Info"},    {"AI Engineer", "Help Guide"},
                 {"AI Engineer", "AI Co-Pilot"}};
    for (const auto& p : pages) {
        Settings::shared().setValue(SettingKeys::WorkspacePersona, QString::fromLatin1(p.persona));
        SettingsView view(&ThemeManager::shared(), nullptr, QString::fromLatin1(p.title));
        // A page that falls back to a placeholder holds a label named "comingSoon". Finding no
        // such label in the current page means the title was routed to a real page.
        ASSERT_EQ(view.currentPage()->findChild<QLabel*>(QStringLiteral("comingSoon")), nullptr) << p.title;
        // The file name comes from the title, lower-cased with spaces turned into underscores:
        // "Developer Caches" is saved as dashboard_developer_caches.png.
        QString name = QString::fromLatin1(p.title).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        // The view is rendered at the window's fixed size rather than its size hint, so every
        // snapshot has the same dimensions.
        const QString path = test::saveSnapshot(&view, QStringLiteral("dashboard_") + name,
                                                QSize(SettingsView::Width, SettingsView::Height));
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

TEST(StoragePages, TheRouterBuildsThemForTheirTitles) {
    const auto quietTools = test::FakeCommandRunner::install();
    test::StoragePageRig r;
    // All four storage titles must resolve to the DiskPage class.
    for (const char* title : {"Disk", "Developer Caches", "Creator Caches", "Game Caches"}) {
        // Each page is owned by a unique_ptr, so it is deleted at the end of its own iteration
        // before the next title is built.
        std::unique_ptr<QWidget> page(buildDashboardPage(QString::fromLatin1(title), r.ctx));
        EXPECT_NE(qobject_cast<DiskPage*>(page.get()), nullptr) << title;
    }
    std::unique_ptr<QWidget> info(buildDashboardPage(QStringLiteral("System Info"), r.ctx));
    EXPECT_NE(qobject_cast<SystemInfoView*>(info.get()), nullptr);
    std::unique_ptr<QWidget> guide(buildDashboardPage(QStringLiteral("Help Guide"), r.ctx));
    EXPECT_NE(qobject_cast<AIGuideView*>(guide.get()), nullptr);
    std::unique_ptr<QWidget> copilot(buildDashboardPage(QStringLiteral("AI Co-Pilot"), r.ctx));
    auto* view = qobject_cast<AICoPilotView*>(copilot.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->messages().size(), 1);  // each visit starts with the greeting alone
}
