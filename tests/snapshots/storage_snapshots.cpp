// Renders the Disk page for each persona, System Info, Help Guide and the AI
// Co-Pilot page with fixed data to PNG files for a person to look at (run by
// scripts/snapshots.sh, not by ctest). Nothing here checks what the pictures
// show (tests/ui/disk_page_test.cpp, system_info_test.cpp, help_guide_test.cpp
// and copilot_page_test.cpp do); a render stops only when the state it is to
// picture was not reached.
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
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

namespace {

const QColor kContentBackground = QColor::fromRgbF(0.06f, 0.07f, 0.10f);
constexpr int kPageWidth = 670;  // the dashboard's content column

// Unlike the monitor pages' render loop, this lays out only once, with a single event pass, before
// measuring. The height comes from heightForWidth when positive, otherwise from sizeHint.
void save(QWidget* page, const QString& name, const QColor& background = kContentBackground) {
    page->resize(kPageWidth, 100);
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->show();
    QCoreApplication::processEvents();
    const QSize size(kPageWidth, page->heightForWidth(kPageWidth) > 0 ? page->heightForWidth(kPageWidth)
                                                                       : page->sizeHint().height());
    const QString path = test::saveSnapshot(page, name, size, background);
    EXPECT_TRUE(QFileInfo::exists(path));
}

}  // namespace

// The persona is stored in Settings before the rig and page are built, so the page is built for
// it. Persona names become file names in lowercase with underscores, for example "AI Engineer"
// becomes disk_page_ai_engineer. The last persona, "Gamer", stays in Settings after the loop.
TEST(StorageSnapshots, DiskPageForEachPersona) {
    for (const char* persona : {"AI Engineer", "Software Developer", "Content Creator", "Gamer"}) {
        Settings::shared().setValue(SettingKeys::WorkspacePersona, QString::fromLatin1(persona));
        test::StoragePageRig r;
        DiskPage page(r.ctx);
        QString name = QString::fromLatin1(persona).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        save(&page, QStringLiteral("disk_page_") + name);
    }
}

// Every persona's Disk page under "Light" and "Ink", on the theme's own
// content background; one with its busy labels on the accent.
TEST(StorageSnapshots, DiskPageUnderLightAndInk) {
    // Each picture uses the theme's own content background instead of the default dark colour.
    // File names combine the lowercased theme rawValue with the persona name.
    for (AppTheme theme : {AppTheme(AppTheme::Light), AppTheme(AppTheme::Ink)}) {
        ThemeManager::shared().setCurrentTheme(theme);
        for (const char* persona : {"AI Engineer", "Software Developer", "Content Creator", "Gamer"}) {
            Settings::shared().setValue(SettingKeys::WorkspacePersona, QString::fromLatin1(persona));
            test::StoragePageRig r;
            DiskPage page(r.ctx);
            const QString name = QString::fromLatin1(persona).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
            save(&page, QStringLiteral("disk_page_%1_%2").arg(theme.rawValue().toLower(), name),
                 theme.contentBackground());
        }
        // The busy picture sets both scanning flags before the page is constructed, so it is built
        // already in that state.
        Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
        test::StoragePageRig r;
        r.ctx.isScanningJunk = true;
        r.ctx.isScanningHF = true;
        DiskPage page(r.ctx);
        save(&page, QStringLiteral("disk_page_%1_busy").arg(theme.rawValue().toLower()), theme.contentBackground());
    }
    // ThemeManager is shared, so the standard theme is restored for later tests.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

// The first picture combines junk cleaning in progress, with 5.85 GB found, alongside the HF
// success banner. The flags are then swapped, announced, and refresh() is called before the second
// picture.
TEST(StorageSnapshots, DiskPageBusyAndSuccess) {
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
    test::StoragePageRig r;
    r.ctx.isCleaningJunk = true;
    r.ctx.junkFoundInGB = 5.85;
    r.ctx.showHFSuccess = true;
    DiskPage page(r.ctx);
    save(&page, QStringLiteral("disk_page_busy_and_success"));
    r.ctx.isCleaningJunk = false;
    r.ctx.showJunkSuccess = true;
    r.ctx.showHFSuccess = false;
    r.ctx.isScanningHF = true;
    r.ctx.notifyPageStateChanged();
    page.refresh();
    save(&page, QStringLiteral("disk_page_scanning_and_junk_success"));
}

TEST(StorageSnapshots, SystemInfoPage) {
    test::StoragePageRig r;
    SystemInfoView page(r.stats.get(), &ThemeManager::shared(), &r.desktop);
    // A fixed identifier source makes the page show the same string on every run.
    page.setUniqueStringSource([] { return QStringLiteral("0B3A6F2C-9D41-4E7B-A2C5-1F6E3D9B8A70"); });
    save(&page, QStringLiteral("system_info_page"));
}

TEST(StorageSnapshots, HelpGuidePage) {
    AIGuideView page(&ThemeManager::shared());
    save(&page, QStringLiteral("help_guide_page"));
}

TEST(StorageSnapshots, AICoPilotPage) {
    test::StoragePageRig r;
    LocalAIService& ai = LocalAIService::shared();
    // Two identical qdrant entries give the page two vector databases. A 10 ms chat delay keeps
    // the wait short.
    ai.setActiveModels(LocalAIService::sampleModels());
    VectorDatabaseInfo db;
    db.name = QStringLiteral("qdrant");
    ai.setActiveVectorDBs({db, db});
    AIService::shared().setChatDelayMs(10);
    AICoPilotView page(r.stats.get(), &ai, &r.cache, &AIService::shared(), &ThemeManager::shared());
    page.inputField()->setText(QStringLiteral("Why is my <b>fan</b> loud?"));
    page.sendMessage();
    // The picture is taken only after messages() holds exactly three entries.
    ASSERT_TRUE(test::waitUntil([&] { return page.messages().size() == 3; }));
    save(&page, QStringLiteral("ai_copilot_page"));
}

// The page in the dashboard at its default 960 x 700, after several polling
// cycles of the shared services, then scrolled to its end after two questions,
// under the standard and the "Light" theme.
TEST(StorageSnapshots, AICoPilotInTheDashboard) {
    // The onboarding flags mark the tour as done and not to be shown, so the dashboard opens
    // straight onto the requested page.
    auto runner = test::FakeCommandRunner::install();
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    LocalAIService& ai = LocalAIService::shared();
    ai.setDemoMode(true);
    // A 300 ms chat delay applies to every question asked in both theme passes.
    AIService::shared().setChatDelayMs(300);
    for (const AppTheme theme : {AppTheme(AppTheme::Standard), AppTheme(AppTheme::Light)}) {
        ThemeManager::shared().setCurrentTheme(theme);
        const QString suffix = theme == AppTheme(AppTheme::Light) ? QStringLiteral("_light") : QString();
        SettingsView shell(&ThemeManager::shared(), nullptr, QStringLiteral("AI Co-Pilot"));
        shell.setAttribute(Qt::WA_DontShowOnScreen);
        shell.resize(SettingsView::Width, SettingsView::Height);
        shell.show();
        int cycles = 0;
        // The connection's context object is shell, so it is dropped when shell is destroyed at
        // the end of each pass. That keeps the lambda from touching the cycles local afterwards.
        // The wait needs three finished polling cycles within 10 seconds.
        QObject::connect(&ai, &LocalAIService::cycleFinished, &shell, [&] { ++cycles; });
        ASSERT_TRUE(test::waitUntil([&] { return cycles >= 3; }, 10000));
        test::spinFor(50);
        auto* page = qobject_cast<AICoPilotView*>(shell.currentPage());
        ASSERT_NE(page, nullptr);
        // The picture background is taken from the shell's own palette, so it follows the current
        // theme.
        const QColor background = shell.palette().color(QPalette::Window);
        test::saveSnapshot(&shell, QStringLiteral("ai_copilot_dashboard_refreshed") + suffix,
                           QSize(SettingsView::Width, SettingsView::Height), background);
        for (const char* question : {"Why is my Mac hot?", "How much memory is in use?"}) {
            page->inputField()->setText(QString::fromLatin1(question));
            page->sendMessage();
            // Each question must finish typing before the next one is sent, so the two answers do
            // not overlap.
            ASSERT_TRUE(test::waitUntil([&] { return !page->isTyping(); }));
        }
        test::spinFor(50);
        QScrollArea* pageArea = nullptr;
        // This walks up from the page to the nearest enclosing QScrollArea, the one the dashboard
        // scrolls the page in.
        for (QWidget* w = page->parentWidget(); w && !pageArea; w = w->parentWidget())
            pageArea = qobject_cast<QScrollArea*>(w);
        ASSERT_NE(pageArea, nullptr);
        // The view is scrolled to the maximum so the picture shows the end of the conversation.
        pageArea->verticalScrollBar()->setValue(pageArea->verticalScrollBar()->maximum());
        test::spinFor(50);
        test::saveSnapshot(&shell, QStringLiteral("ai_copilot_dashboard_two_questions") + suffix,
                           QSize(SettingsView::Width, SettingsView::Height), background);
    }
    // The shared theme is set back to standard after the Light pass.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}
