// The dashboard shell's sidebar, routing and tour writes, and the tour's
// popover step.
#include <QLabel>
#include <gtest/gtest.h>

#include "core/notification_center.h"
#include "core/settings.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/PerformancePresetsView.h"
#include "ui/SettingsView.h"
#include "ui/app_style.h"
#include "ui/tour_popover_step.h"
#include "ui/snapshot_util.h"

using namespace vigil;

namespace {

QStringList titles(const QList<SidebarItem>& items) {
    QStringList out;
    for (const auto& i : items) out << i.title;
    return out;
}

struct Shell {
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    SettingsView view;
    explicit Shell(const QString& tab = QStringLiteral("AI Hardware")) : view(&ThemeManager::shared(), nullptr, tab) {}
    void show() {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
    }
    QString fallbackText() const {
        auto* label = view.currentPage() ? view.currentPage()->findChild<QLabel*>(QStringLiteral("comingSoon")) : nullptr;
        return label ? label->text() : QString();
    }
};

}  // namespace

TEST(SettingsView, SidebarSectionsFollowThePersona) {
    EXPECT_EQ(titles(SettingsView::suiteItems(QStringLiteral("AI Engineer"))),
              QStringList({"AI Hardware", "AI Models", "Performance Presets", "API Sentinel", "AI Co-Pilot"}));
    EXPECT_EQ(titles(SettingsView::monitorItems(QStringLiteral("AI Engineer"))),
              QStringList({"Sensors", "Memory", "Disk", "Network", "Fans", "Power", "History"}));
    EXPECT_EQ(SettingsView::suiteHeader(QStringLiteral("Gamer")), QStringLiteral("GAMER SUITE"));
    EXPECT_EQ(titles(SettingsView::suiteItems(QStringLiteral("Gamer"))), QStringList({"Performance Presets"}));
    EXPECT_EQ(titles(SettingsView::monitorItems(QStringLiteral("Gamer"))),
              QStringList({"Sensors", "Memory", "Game Caches", "Fans & Cooling", "Power"}));
    EXPECT_EQ(titles(SettingsView::suiteItems(QStringLiteral("Content Creator"))),
              QStringList({"Performance Presets", "VRAM Shield"}));
    EXPECT_EQ(titles(SettingsView::monitorItems(QStringLiteral("Software Developer")))[2], QStringLiteral("Developer Caches"));
    EXPECT_EQ(titles(SettingsView::utilityItems()), QStringList({"System Info", "Help Guide", "Settings"}));

    // No stored persona: three sections of 5, 7 and 3 rows.
    Shell shell;
    ASSERT_EQ(shell.view.sectionHeaders().size(), 3);
    EXPECT_EQ(shell.view.sectionHeaders()[0]->text(), QStringLiteral("AI INTELLIGENCE"));
    EXPECT_EQ(shell.view.sectionHeaders()[1]->text(), QStringLiteral("SYSTEM MONITOR"));
    EXPECT_EQ(shell.view.sectionHeaders()[2]->text(), QStringLiteral("PREFERENCES"));
    EXPECT_EQ(shell.view.sidebarButtons().size(), 15);

    // A stored persona that is none reads as the default; a change rebuilds the sections.
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("gamer"));
    EXPECT_EQ(SettingsView::currentPersona(), QStringLiteral("AI Engineer"));
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("Gamer"));
    EXPECT_EQ(shell.view.sectionHeaders()[0]->text(), QStringLiteral("GAMER SUITE"));
    EXPECT_EQ(shell.view.sidebarButtons().size(), 1 + 5 + 3);
}

TEST(SettingsView, RoutesTitlesToPages) {
    Shell shell(QStringLiteral("Foo"));
    EXPECT_EQ(shell.view.pageTitleLabel()->text(), QStringLiteral("Foo"));
    EXPECT_EQ(shell.fallbackText(), QStringLiteral("Foo settings coming soon."));
    for (SidebarButton* b : shell.view.sidebarButtons()) EXPECT_FALSE(b->isSelectedRow());

    // Pressing a row selects it and shows its page.
    SidebarButton* presets = nullptr;
    for (SidebarButton* b : shell.view.sidebarButtons())
        if (b->item().title == QLatin1String("Performance Presets")) presets = b;
    ASSERT_NE(presets, nullptr);
    presets->click();
    EXPECT_EQ(shell.view.selectedSidebarItem(), QStringLiteral("Performance Presets"));
    EXPECT_TRUE(presets->isSelectedRow());
    EXPECT_NE(qobject_cast<PerformancePresetsView*>(shell.view.currentPage()), nullptr);
    EXPECT_EQ(shell.view.pageTitleLabel()->text(), QStringLiteral("Performance Presets"));
    shell.show();
    shell.view.resize(960, 700);
    test::spinFor(50);
    test::saveSnapshot(&shell.view, QStringLiteral("dashboard_presets_page"), QSize(960, 700));

    // The sparkle goes to titles with "AI" in them, not to "API Sentinel".
    for (SidebarButton* b : shell.view.sidebarButtons())
        EXPECT_EQ(b->hasSparkle(), b->item().title.startsWith(QLatin1String("AI "))) << b->item().title.toStdString();
}

TEST(SettingsView, FallbackTextFollowsAThemeChangeAfterThePageWasBuilt) {
    Shell shell(QStringLiteral("Foo"));
    auto* label = shell.view.currentPage()->findChild<QLabel*>(QStringLiteral("comingSoon"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), style::named(QStringLiteral("secondary"), false));

    // On the light content background the dark scheme's grey would be all but invisible.
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), style::named(QStringLiteral("secondary"), true));
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), style::named(QStringLiteral("secondary"), false));
}

TEST(SettingsView, OpeningStartsTheTourUntilItWasCompleted) {
    auto& s = Settings::shared();
    s.setValue(SettingKeys::OnboardingTourStep, 3);
    {
        Shell shell;
        shell.show();
        EXPECT_TRUE(s.boolValue(SettingKeys::ShowOnboardingTour));
        EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 0);
    }
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    s.setValue(SettingKeys::OnboardingTourStep, 3);
    Shell shell;
    shell.show();
    EXPECT_FALSE(s.boolValue(SettingKeys::ShowOnboardingTour));
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 3);

    // "StartTour" restarts it whatever was completed; step first, then the flag.
    QStringList order;
    QObject::connect(&s, &Settings::valueChanged, &shell.view, [&](const QString& key, const QVariant&) { order << key; });
    NotificationCenter::defaultCenter().post(Notifications::StartTour);
    EXPECT_TRUE(s.boolValue(SettingKeys::ShowOnboardingTour));
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 0);
    EXPECT_EQ(order, QStringList({SettingKeys::OnboardingTourStep, SettingKeys::ShowOnboardingTour}));
    EXPECT_EQ(shell.view.selectedSidebarItem(), QStringLiteral("AI Hardware"));
}

TEST(TourPopoverStep, OpensThePopoverAndWalksItsTabsOnce) {
    QList<QPair<QString, QVariant>> posts;
    QObject context;
    for (const QString& name : {Notifications::OpenPopover, Notifications::ClosePopover, Notifications::TourUpdatePopoverTab})
        NotificationCenter::defaultCenter().addObserver(name, &context, [&, name](const QVariantMap& info) {
            posts.append({name, info.value(QStringLiteral("tabIndex"))});
        });
    TourPopoverStep step;
    auto& s = Settings::shared();
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    EXPECT_TRUE(posts.isEmpty());
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].first, Notifications::OpenPopover);
    EXPECT_EQ(posts[1], qMakePair(Notifications::TourUpdatePopoverTab, QVariant(0)));
    EXPECT_TRUE(step.isRunning());

    posts.clear();
    for (int i = 0; i < 6; ++i) step.tick();
    QStringList seen;
    for (const auto& p : posts)
        seen << (p.first == Notifications::ClosePopover ? QStringLiteral("close") : p.second.toString());
    // One close, when the walk first reaches the last tab; the walk goes on.
    EXPECT_EQ(seen, QStringList({"1", "2", "3", "close", "4", "0", "1"}));
    EXPECT_EQ(posts[4].second.typeId(), QMetaType::Int);

    // Leaving the step closes the popover and stops the walk; a stray firing
    // does nothing.
    posts.clear();
    s.setValue(SettingKeys::OnboardingTourStep, 6);
    EXPECT_FALSE(step.isRunning());
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].first, Notifications::ClosePopover);
    posts.clear();
    step.tick();
    EXPECT_TRUE(posts.isEmpty());

    // Ending the tour on the step (its stored step stays 5) closes it too.
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    posts.clear();
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    EXPECT_FALSE(step.isRunning());
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].first, Notifications::ClosePopover);
}
