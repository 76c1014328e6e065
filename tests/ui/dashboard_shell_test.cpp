// The dashboard shell's sidebar, routing and tour writes, and the tour's
// popover step.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/notification_center.h"
#include "core/settings.h"
#include "platform/desktop_services.h"
#include "services/AutoUpdater.h"
#include "services/BuildCacheService.h"
#include "services/LaunchAtLoginManager.h"
#include "services/SystemStatsProvider.h"
#include "ui/dashboard/DashboardContext.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/PerformancePresetsView.h"
#include "ui/SettingsView.h"
#include "ui/app_style.h"
#include "ui/kit/kit.h"
#include "ui/tour_popover_step.h"
#include "ui/snapshot_util.h"

using namespace vigil;

namespace {

// Titles in list order, so comparisons check both which items exist and their order.
QStringList titles(const QList<SidebarItem>& items) {
    QStringList out;
    for (const auto& i : items) out << i.title;
    return out;
}

// The runner member is declared before the view, and members are built in declaration order, so
// the fake command runner is installed before the view's constructor runs any command.
struct Shell {
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    SettingsView view;
    // The tab argument is the title first selected; the default is the first row of the default
    // persona's suite.
    explicit Shell(const QString& tab = QStringLiteral("AI Hardware")) : view(&ThemeManager::shared(), nullptr, tab) {}
    void show() {
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
    }
    // Returns the text of the page's "comingSoon" label, or an empty string when there is no page
    // or no such label, so tests can compare it without null checks.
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
    // The utility items take no persona and are the same for every one.
    EXPECT_EQ(titles(SettingsView::utilityItems()), QStringList({"System Info", "Help Guide", "Settings"}));

    // No stored persona: three sections of 5, 7 and 3 rows.
    Shell shell;
    ASSERT_EQ(shell.view.sectionHeaders().size(), 3);
    EXPECT_EQ(shell.view.sectionHeaders()[0]->text(), QStringLiteral("AI INTELLIGENCE"));
    EXPECT_EQ(shell.view.sectionHeaders()[1]->text(), QStringLiteral("SYSTEM MONITOR"));
    EXPECT_EQ(shell.view.sectionHeaders()[2]->text(), QStringLiteral("PREFERENCES"));
    // One button per row of the three sections: 5 + 7 + 3 = 15.
    EXPECT_EQ(shell.view.sidebarButtons().size(), 15);

    // A stored persona that is none reads as the default; a change rebuilds the sections.
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("gamer"));
    // "gamer" in lower case matches no persona, so the persona reads as "AI Engineer"; the match
    // is case-sensitive.
    EXPECT_EQ(SettingsView::currentPersona(), QStringLiteral("AI Engineer"));
    // Writing the stored persona is enough to rebuild the sidebar; no call on the view follows.
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("Gamer"));
    EXPECT_EQ(shell.view.sectionHeaders()[0]->text(), QStringLiteral("GAMER SUITE"));
    // Gamer: 1 suite row + 5 monitor rows + 3 utility rows = 9 buttons.
    EXPECT_EQ(shell.view.sidebarButtons().size(), 1 + 5 + 3);
}

TEST(SettingsView, RoutesTitlesToPages) {
    // "Foo" is no sidebar title: the heading shows it, the page is the fallback and no row is
    // selected.
    Shell shell(QStringLiteral("Foo"));
    EXPECT_EQ(shell.view.pageTitleLabel()->text(), QStringLiteral("Foo"));
    EXPECT_EQ(shell.fallbackText(), QStringLiteral("Foo settings coming soon."));
    for (SidebarButton* b : shell.view.sidebarButtons()) EXPECT_FALSE(b->isSelectedRow());

    // Pressing a row selects it and shows its page.
    SidebarButton* presets = nullptr;
    for (SidebarButton* b : shell.view.sidebarButtons())
        if (b->item().title == QLatin1String("Performance Presets")) presets = b;
    ASSERT_NE(presets, nullptr);
    // click() goes through the button's own signal, the same path as a press.
    presets->click();
    EXPECT_EQ(shell.view.selectedSidebarItem(), QStringLiteral("Performance Presets"));
    EXPECT_TRUE(presets->isSelectedRow());
    // qobject_cast gives nullptr unless the page built for this title is a PerformancePresetsView.
    EXPECT_NE(qobject_cast<PerformancePresetsView*>(shell.view.currentPage()), nullptr);
    EXPECT_EQ(shell.view.pageTitleLabel()->text(), QStringLiteral("Performance Presets"));
    shell.show();
    shell.view.resize(960, 700);
    test::spinFor(350);  // past the selection fade
    test::saveSnapshot(&shell.view, QStringLiteral("dashboard_presets_page"), QSize(960, 700));

    // The sparkle goes to titles with "AI" in them, not to "API Sentinel".
    for (SidebarButton* b : shell.view.sidebarButtons())
        EXPECT_EQ(b->hasSparkle(), b->item().title.startsWith(QLatin1String("AI "))) << b->item().title.toStdString();
}

// The fallback label's colour must be recomputed on a theme change after the page exists, not only
// when it is built; style::named's second argument picks the light (true) or dark (false) variant.
TEST(SettingsView, FallbackTextFollowsAThemeChangeAfterThePageWasBuilt) {
    Shell shell(QStringLiteral("Foo"));
    auto* label = shell.view.currentPage()->findChild<QLabel*>(QStringLiteral("comingSoon"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), style::named(QStringLiteral("secondary"), false));

    // On the light content background the dark scheme's grey would be all but invisible.
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), style::named(QStringLiteral("secondary"), true));
    // ThemeManager::shared() lives for the whole process, so the theme goes back to Standard for
    // the tests that follow.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), style::named(QStringLiteral("secondary"), false));
}

TEST(SettingsView, OpeningStartsTheTourUntilItWasCompleted) {
    auto& s = Settings::shared();
    // A stale step with the tour never completed: opening must reset it to 0 and turn the flag on.
    s.setValue(SettingKeys::OnboardingTourStep, 3);
    {
        Shell shell;
        shell.show();
        EXPECT_TRUE(s.boolValue(SettingKeys::ShowOnboardingTour));
        EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 0);
        // The tour's overlay lies over the whole window.
        ASSERT_NE(shell.view.tourOverlay(), nullptr);
        // The overlay's geometry equals the view's rect, so it covers the whole window.
        EXPECT_EQ(shell.view.tourOverlay()->geometry(), shell.view.rect());
        test::spinFor(400);  // past the fade-in
        test::saveSnapshot(&shell.view, QStringLiteral("dashboard_first_opening_tour"), QSize(960, 700));
    }
    // Completed tour, flag off and a stale step: opening must leave all three as they are.
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    s.setValue(SettingKeys::OnboardingTourStep, 3);
    Shell shell;
    shell.show();
    EXPECT_FALSE(s.boolValue(SettingKeys::ShowOnboardingTour));
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 3);

    // "StartTour" restarts it whatever was completed; step first, then the flag.
    QStringList order;
    // Records the key of every settings write from now on; shell.view as context ties the
    // connection to the view's lifetime.
    QObject::connect(&s, &Settings::valueChanged, &shell.view, [&](const QString& key, const QVariant&) { order << key; });
    // The checks right after post expect the observers to have run before it returns.
    NotificationCenter::defaultCenter().post(Notifications::StartTour);
    EXPECT_TRUE(s.boolValue(SettingKeys::ShowOnboardingTour));
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 0);
    // The step is written first, so anything reacting to the flag already sees step 0.
    EXPECT_EQ(order, QStringList({SettingKeys::OnboardingTourStep, SettingKeys::ShowOnboardingTour}));
    EXPECT_EQ(shell.view.selectedSidebarItem(), QStringLiteral("AI Hardware"));
}

TEST(TourPopoverStep, OpensThePopoverAndWalksItsTabsOnce) {
    QList<QPair<QString, QVariant>> posts;
    QObject context;
    // One observer per name records the name and its "tabIndex" value; for posts without that key
    // the QVariant is invalid.
    for (const QString& name : {Notifications::OpenPopover, Notifications::ClosePopover, Notifications::TourUpdatePopoverTab})
        NotificationCenter::defaultCenter().addObserver(name, &context, [&, name](const QVariantMap& info) {
            posts.append({name, info.value(QStringLiteral("tabIndex"))});
        });
    TourPopoverStep step;
    // Without a shown overlay the step would not start, as the last section of this test shows.
    step.setOverlayShown(true);  // as the tour overlay does when it comes on screen
    auto& s = Settings::shared();
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    // Step 4 is not the popover step, so nothing is posted.
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    EXPECT_TRUE(posts.isEmpty());
    // Reaching step 5 opens the popover, then selects tab 0, in that order.
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].first, Notifications::OpenPopover);
    EXPECT_EQ(posts[1], qMakePair(Notifications::TourUpdatePopoverTab, QVariant(0)));
    EXPECT_TRUE(step.isRunning());

    posts.clear();
    // Six ticks give seven posts: 1, 2, 3, then the fourth tick posts a close and tab 4, then the
    // walk wraps to 0 and 1; the close comes only the first time tab 4 is reached.
    for (int i = 0; i < 6; ++i) step.tick();
    QStringList seen;
    for (const auto& p : posts)
        seen << (p.first == Notifications::ClosePopover ? QStringLiteral("close") : p.second.toString());
    // One close, when the walk first reaches the last tab; the walk goes on.
    EXPECT_EQ(seen, QStringList({"1", "2", "3", "close", "4", "0", "1"}));
    // posts[4] is the tab-4 post; its index must be carried as an int, not another numeric type.
    EXPECT_EQ(posts[4].second.typeId(), QMetaType::Int);

    // Leaving the step closes the popover and stops the walk; a stray firing
    // does nothing.
    posts.clear();
    // Moving off step 5 stops the walk and posts exactly one close.
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    EXPECT_FALSE(step.isRunning());
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].first, Notifications::ClosePopover);
    posts.clear();
    // A tick after stopping must post nothing.
    step.tick();
    EXPECT_TRUE(posts.isEmpty());

    // Ending the tour on the step (its stored step stays 5) closes it too.
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    posts.clear();
    // Turning the flag off while the stored step is still 5 must also stop the walk and close the
    // popover.
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    EXPECT_FALSE(step.isRunning());
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].first, Notifications::ClosePopover);

    // The overlay going away (the dashboard closed) stops the walk; while no
    // overlay shows, nothing starts it, not even the step coming round again.
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    // Turning the flag back on while on step 5 with the overlay shown starts the walk again.
    ASSERT_TRUE(step.isRunning());
    posts.clear();
    // Hiding the overlay stops the walk.
    step.setOverlayShown(false);
    EXPECT_FALSE(step.isRunning());
    step.tick();
    // Leaving and re-entering step 5 while no overlay shows must not start it.
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    EXPECT_FALSE(step.isRunning());
    EXPECT_TRUE(posts.isEmpty());
    // The next overlay on the step starts it afresh.
    step.setOverlayShown(true);
    EXPECT_TRUE(step.isRunning());
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].first, Notifications::OpenPopover);
}

namespace {

// Counts calls of the test overlay factories; OverlayFactoryScope resets it, so each test can
// check how many overlays the view asked for.
int g_overlaysMade = 0;
// Returns a plain child of host, so the host's widget tree owns and deletes it; the object name
// tells it apart from other children.
QWidget* makeTestOverlay(DashboardContext&, QWidget* host) {
    ++g_overlaysMade;
    auto* overlay = new QWidget(host);
    overlay->setObjectName(QStringLiteral("testTourOverlay"));
    return overlay;
}
// Counts the call but returns nullptr, so the view must cope with a factory that gives no overlay.
QWidget* makeNoOverlay(DashboardContext&, QWidget*) {
    ++g_overlaysMade;
    return nullptr;
}

// A store as on a first launch.
void freshTourSettings() {
    // The keys are removed rather than set, so the store reads as never written.
    auto& s = Settings::shared();
    for (const QString& key : {SettingKeys::HasCompletedOnboardingTour, SettingKeys::ShowOnboardingTour,
                               SettingKeys::OnboardingTourStep, SettingKeys::WorkspacePersona})
        s.remove(key);
}

// Clears the tour settings, resets the counter and installs the factory for one test; the
// destructor sets the factory back to nullptr so later tests do not use this one.
struct OverlayFactoryScope {
    explicit OverlayFactoryScope(SettingsView::TourOverlayFactory f) {
        freshTourSettings();
        g_overlaysMade = 0;
        SettingsView::setTourOverlayFactory(f);
    }
    ~OverlayFactoryScope() { SettingsView::setTourOverlayFactory(nullptr); }
};

// The first sidebar button whose title matches exactly, or nullptr.
SidebarButton* rowTitled(const SettingsView& view, const QString& title) {
    for (SidebarButton* b : view.sidebarButtons())
        if (b->item().title == title) return b;
    return nullptr;
}

}  // namespace

TEST(SettingsView, TourOverlayComesOncePerShowingAndCoversTheWindow) {
    OverlayFactoryScope scope(&makeTestOverlay);
    auto& s = Settings::shared();
    Shell shell;
    // Nothing is made before showing; the overlay comes with the first showing.
    EXPECT_EQ(shell.view.tourOverlay(), nullptr);
    shell.show();
    shell.view.resize(960, 700);
    // First opening with the tour never completed: the overlay shows, on top.
    ASSERT_NE(shell.view.tourOverlay(), nullptr);
    EXPECT_EQ(g_overlaysMade, 1);
    QWidget* overlay = shell.view.tourOverlay();
    EXPECT_EQ(overlay->parentWidget(), &shell.view);
    // The overlay covers the whole 960×700 view.
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 960, 700));
    // Being the last child puts it above its sibling widgets in stacking order.
    EXPECT_EQ(shell.view.children().last(), overlay);
    EXPECT_TRUE(overlay->isVisible());

    // Writing the flag again asks for nothing new; page switches keep it on top.
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    // Switching pages must neither make a second overlay nor bury this one.
    shell.view.setSelectedSidebarItem(QStringLiteral("Settings"));
    EXPECT_EQ(g_overlaysMade, 1);
    EXPECT_EQ(shell.view.tourOverlay(), overlay);
    shell.view.resize(1000, 720);
    // The overlay follows the window's new size.
    EXPECT_EQ(overlay->geometry(), QRect(0, 0, 1000, 720));

    // Closing the tour removes it (after its fade, on a later pass).
    QPointer<QWidget> gone = overlay;
    // Clearing the flag detaches the overlay at once, while the widget itself is deleted later;
    // waitUntil allows up to 3000 ms for the QPointer to go null.
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    EXPECT_EQ(shell.view.tourOverlay(), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return gone.isNull(); }, 3000));

    // "StartTour" brings a new one.
    NotificationCenter::defaultCenter().post(Notifications::StartTour);
    // The restart asks the factory again, so the count reaches 2.
    EXPECT_NE(shell.view.tourOverlay(), nullptr);
    EXPECT_EQ(g_overlaysMade, 2);
    // Settings are shared by all tests, so the flag is left off.
    s.setValue(SettingKeys::ShowOnboardingTour, false);
}

TEST(SettingsView, AFlagLeftOnShowsTheTourAgainWithoutResettingTheStepOnceCompleted) {
    OverlayFactoryScope scope(&makeTestOverlay);
    auto& s = Settings::shared();
    // Completed, but the flag left on: the overlay shows, while the step stays at 3 instead of
    // going back to 0.
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    s.setValue(SettingKeys::OnboardingTourStep, 3);
    Shell shell;
    shell.show();
    EXPECT_NE(shell.view.tourOverlay(), nullptr);
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 3);
    s.setValue(SettingKeys::ShowOnboardingTour, false);
}

TEST(SettingsView, NoOverlayYetLeavesTheShellUsable) {
    OverlayFactoryScope scope(&makeNoOverlay);
    Shell shell;
    shell.show();
    // The factory is still asked once, on showing.
    EXPECT_EQ(g_overlaysMade, 1);
    EXPECT_EQ(shell.view.tourOverlay(), nullptr);
    // Navigation must still work with no overlay present.
    rowTitled(shell.view, QStringLiteral("Settings"))->click();
    EXPECT_EQ(shell.view.pageTitleLabel()->text(), QStringLiteral("Settings"));
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
}

// The context hands pages the process-wide service instances and passes their selection requests
// on to the view.
TEST(SettingsView, ContextCarriesTheSharedServicesAndRoutesPageRequests) {
    Shell shell(QStringLiteral("Memory"));
    DashboardContext* ctx = shell.view.context();
    EXPECT_EQ(ctx->themeManager, &ThemeManager::shared());
    EXPECT_EQ(ctx->statsProvider, &SystemStatsProvider::shared());
    EXPECT_EQ(ctx->buildCache, &BuildCacheService::shared());
    EXPECT_EQ(ctx->desktop, &DesktopServices::shared());
    EXPECT_EQ(ctx->launchManager, &LaunchAtLoginManager::shared());
    EXPECT_EQ(ctx->updater, &AutoUpdater::shared());
    EXPECT_EQ(ctx->selectedSidebarItem(), QStringLiteral("Memory"));
    QPointer<QWidget> first = shell.view.currentPage();
    // A selection made through the context must update the view's selection, heading and page.
    ctx->setSelectedSidebarItem(QStringLiteral("VRAM Shield"));
    EXPECT_EQ(shell.view.selectedSidebarItem(), QStringLiteral("VRAM Shield"));
    EXPECT_EQ(shell.view.pageTitleLabel()->text(), QStringLiteral("VRAM Shield"));
    EXPECT_NE(shell.view.currentPage(), first.data());
    // Selecting the same title again builds nothing.
    QWidget* page = shell.view.currentPage();
    // Selecting the title already shown keeps the same page object.
    shell.view.setSelectedSidebarItem(QStringLiteral("VRAM Shield"));
    EXPECT_EQ(shell.view.currentPage(), page);
}

TEST(SidebarButton, LooksFollowSelectionThemeAndTourStep) {
    // A fresh store, then a factory without an overlay, so only the sidebar rows react to the tour
    // settings.
    freshTourSettings();
    // The rows alone: no tour walk moves the selection under them.
    OverlayFactoryScope noTour(&makeNoOverlay);
    auto& s = Settings::shared();
    // Tour completed and off at step 0: the rows are at rest.
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    s.setValue(SettingKeys::OnboardingTourStep, 0);
    Shell shell(QStringLiteral("AI Hardware"));
    shell.show();
    SidebarButton* selected = rowTitled(shell.view, QStringLiteral("AI Hardware"));
    SidebarButton* other = rowTitled(shell.view, QStringLiteral("Memory"));
    ASSERT_TRUE(selected && other);
    EXPECT_TRUE(selected->isSelectedRow());
    EXPECT_EQ(selected->font().weight(), QFont::DemiBold);
    EXPECT_EQ(other->font().weight(), QFont::Medium);
    // The resting border of a selected row: width 1, opacity 0.4, scale 1.
    EXPECT_EQ(selected->borderWidth(), 1.0);
    EXPECT_DOUBLE_EQ(selected->borderOpacity(), 0.4);
    EXPECT_EQ(selected->borderScale(), 1.0);
    EXPECT_FALSE(selected->pulsate());

    // The tour reaches its sidebar step: the selected row swings between 97 % and 103 %.
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    // Flag on, then step 4: every row pulsates, but only the selected one animates.
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    EXPECT_TRUE(selected->pulsate());
    EXPECT_TRUE(other->pulsate());
    EXPECT_TRUE(selected->isPulseAnimating());
    EXPECT_FALSE(other->isPulseAnimating());  // unselected rows draw no border at all
    // During the step the border is drawn at width 2 and full opacity.
    EXPECT_EQ(selected->borderWidth(), 2.0);
    EXPECT_EQ(selected->borderOpacity(), 1.0);
    // lo starts above and hi below any possible scale, so the first sample replaces both.
    double lo = 2, hi = 0;
    QElapsedTimer t;
    t.start();
    // Samples the border scale for 1.9 s, running events in slices of at most 5 ms; the expected
    // extremes need the animation to reach both 0.97 and 1.03 inside that window, each within
    // 0.006.
    while (t.elapsed() < 1900) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        lo = std::min(lo, selected->borderScale());
        hi = std::max(hi, selected->borderScale());
    }
    EXPECT_NEAR(lo, 0.97, 0.006);
    EXPECT_NEAR(hi, 1.03, 0.006);
    test::saveSnapshot(&shell.view, QStringLiteral("dashboard_sidebar_tour_pulse"), QSize(960, 700));
    // After the snapshot the scale is still inside the pulse range.
    EXPECT_GE(selected->borderScale(), 0.97);
    EXPECT_LE(selected->borderScale(), 1.03);

    // A row selected during the step pulses; the one left stops animating.
    other->click();
    // The pulse animation moves with the selection.
    EXPECT_TRUE(other->isPulseAnimating());
    EXPECT_FALSE(selected->isPulseAnimating());

    // Step 5 stops every pulse.
    s.setValue(SettingKeys::OnboardingTourStep, 5);
    // At step 5 the pulsate flag goes off and the border returns to width 1 and scale 1.
    EXPECT_FALSE(other->pulsate());
    EXPECT_FALSE(other->isPulseAnimating());
    EXPECT_EQ(other->borderWidth(), 1.0);
    EXPECT_EQ(other->borderScale(), 1.0);

    // Closing the overlay at step 4 shows the normal border at once.
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    // Back on step 4 the selected row animates again.
    EXPECT_TRUE(other->isPulseAnimating());
    s.setValue(SettingKeys::ShowOnboardingTour, false);
    // Turning the flag off at step 4 stops the pulse and restores the resting border straight
    // away.
    EXPECT_FALSE(other->isPulseAnimating());
    EXPECT_EQ(other->borderWidth(), 1.0);
    EXPECT_DOUBLE_EQ(other->borderOpacity(), 0.4);
    EXPECT_EQ(other->borderScale(), 1.0);
    // The step moving to 4 while the overlay is hidden sets no pulse.
    s.setValue(SettingKeys::OnboardingTourStep, 2);
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    // With the flag off, reaching step 4 does not set the pulsate flag.
    EXPECT_FALSE(other->pulsate());
}

TEST(SidebarButton, RowsShownDuringTheSidebarStepPulseFromTheStart) {
    freshTourSettings();
    // The rows alone: no tour walk moves the selection under them.
    OverlayFactoryScope noTour(&makeNoOverlay);
    auto& s = Settings::shared();
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);
    s.setValue(SettingKeys::ShowOnboardingTour, true);
    // The tour is already on step 4 when the shell is built, so the rows must pulse from their
    // creation.
    s.setValue(SettingKeys::OnboardingTourStep, 4);
    Shell shell(QStringLiteral("Sensors"));
    shell.show();
    SidebarButton* sensors = rowTitled(shell.view, QStringLiteral("Sensors"));
    ASSERT_NE(sensors, nullptr);
    EXPECT_TRUE(sensors->pulsate());
    EXPECT_TRUE(sensors->isPulseAnimating());
    // A new sidebar (persona change) starts its rows the same way.
    s.setValue(SettingKeys::WorkspacePersona, QStringLiteral("Gamer"));
    // The persona change rebuilds the sidebar, so the row is looked up again instead of using the
    // old pointer.
    sensors = rowTitled(shell.view, QStringLiteral("Sensors"));
    // Gives the new rows 20 ms of event processing before the check.
    test::spinFor(20);
    EXPECT_TRUE(sensors->isPulseAnimating());
    s.setValue(SettingKeys::ShowOnboardingTour, false);
}

// The table implies a case-sensitive match on the letters "AI" anywhere in the title: "MAIN"
// contains them, while "ai lowercase" and "API Sentinel" do not.
TEST(SidebarButton, SparkleGoesToTitlesWithAIOnly) {
    const struct {
        const char* title;
        bool sparkle;
    } cases[] = {{"AI Hardware", true}, {"AI Models", true}, {"AI Co-Pilot", true},
                 {"API Sentinel", false}, {"Settings", false}, {"ai lowercase", false}, {"MAIN", true}};
    for (const auto& c : cases) {
        // A button built straight from an item, with no view around it, whose title is the case's
        // string.
        SidebarButton b({QStringLiteral("cpu"), QString::fromUtf8(c.title)}, &ThemeManager::shared());
        EXPECT_EQ(b.hasSparkle(), c.sparkle) << c.title;
    }
}

namespace {

// The first QLabel under root whose text matches exactly, or nullptr.
QLabel* labelWithText(const QWidget& root, const QString& text) {
    for (QLabel* l : root.findChildren<QLabel*>())
        if (l->text() == text) return l;
    return nullptr;
}

}  // namespace

TEST(SettingsView, QuitEndsTheApplicationAndKeepsTheSettings) {
    freshTourSettings();
    auto& s = Settings::shared();
    Shell shell;
    shell.show();
    // A fresh store, so opening has started the tour.
    EXPECT_TRUE(s.boolValue(SettingKeys::ShowOnboardingTour));
    QAbstractButton* quit = shell.view.quitButton();
    EXPECT_EQ(quit->text(), QStringLiteral("Quit"));
    EXPECT_EQ(quit->toolTip(), QStringLiteral("Quit Vigilometer"));
    // The application's event loop ends at once (exit code 0); a loop that
    // still runs after 3 s ends with 1.
    QTimer::singleShot(0, quit, [quit] { quit->click(); });
    // The guard ends the loop with 1 after 3 s, so a quit button that does nothing fails the test
    // instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(3000);
    // The zero-delay click fires only once exec() is running; exit code 0 shows that the quit
    // button ended this loop.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    guard.stop();
    // Quitting leaves the tour settings as opening wrote them: flag on, step 0.
    EXPECT_TRUE(s.boolValue(SettingKeys::ShowOnboardingTour));
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 0);
}

TEST(SettingsView, LightThemeColoursTheShell) {
    freshTourSettings();
    // Marks the tour completed, so nothing covers the pixels sampled below.
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    Shell shell(QStringLiteral("Foo"));
    QImage image(960, 700, QImage::Format_ARGB32);
    shell.view.resize(960, 700);
    shell.show();
    shell.view.render(&image);
    // y 690 lies near the bottom of the window; x 100 samples the sidebar and x 600 the content
    // area.
    EXPECT_EQ(image.pixelColor(100, 690).rgb(), qRgb(240, 240, 245));  // sRGB (0.94, 0.94, 0.96)
    EXPECT_EQ(image.pixelColor(600, 690).rgb(), qRgb(250, 250, 255));  // sRGB (0.98, 0.98, 1.0)
    EXPECT_EQ(labelWithText(shell.view, QStringLiteral("Vigilometer"))->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(shell.view.pageTitleLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
    // White at 40 % would not read on the light sidebar: the monitor and
    // preferences headers turn black at 108/255 (3:1 against it).
    EXPECT_EQ(shell.view.sectionHeaders()[1]->palette().color(QPalette::WindowText), QColor(0, 0, 0, 108));
    EXPECT_EQ(shell.view.sectionHeaders()[2]->palette().color(QPalette::WindowText), QColor(0, 0, 0, 108));
    // The current page takes the light scheme from the shell.
    EXPECT_EQ(kit::colorScheme(shell.view.currentPage()), kit::ColorScheme::Light);

    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    // Rendering again after the switch gives the dark colours without rebuilding the shell; the
    // theme is also left at its default for later tests.
    shell.view.render(&image);
    EXPECT_EQ(image.pixelColor(100, 690).rgb(), qRgb(10, 10, 15));   // sRGB (0.04, 0.04, 0.06)
    EXPECT_EQ(image.pixelColor(600, 690).rgb(), qRgb(15, 18, 26));   // sRGB (0.06, 0.07, 0.10)
    EXPECT_EQ(shell.view.pageTitleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST(SettingsView, APageLeftBehindNeverOutlivesTheShell) {
    QPointer<QWidget> left;
    {
        Shell shell(QStringLiteral("Settings"));
        left = shell.view.currentPage();
        shell.view.setSelectedSidebarItem(QStringLiteral("Memory"));
        ASSERT_FALSE(left.isNull());  // goes on a later pass of the event loop
        EXPECT_FALSE(left->isVisible());
    }
    // No event loop has run since the switch, so the old page is deleted by the shell's
    // destruction itself, not by a later pass.
    EXPECT_TRUE(left.isNull());
}

TEST(SettingsView, TitlesFromOutsideShowAsPlainText) {
    Shell shell(QStringLiteral("<b>Bold</b> & <i>more</i>"));
    // PlainText makes the tags show as written instead of being rendered as markup.
    EXPECT_EQ(shell.view.pageTitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shell.view.pageTitleLabel()->text(), QStringLiteral("<b>Bold</b> & <i>more</i>"));
    EXPECT_EQ(shell.fallbackText(), QStringLiteral("<b>Bold</b> & <i>more</i> settings coming soon."));
    auto* fallback = shell.view.currentPage()->findChild<QLabel*>(QStringLiteral("comingSoon"));
    EXPECT_EQ(fallback->textFormat(), Qt::PlainText);
}

TEST(SettingsView, ARowSelectedFromElsewhereScrollsIntoSight) {
    freshTourSettings();
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Shell shell(QStringLiteral("AI Hardware"));
    shell.view.resize(960, 700);
    shell.show();
    QCoreApplication::processEvents();
    SidebarButton* settings = rowTitled(shell.view, QStringLiteral("Settings"));
    ASSERT_NE(settings, nullptr);
    // The row's grandparent is taken as the scrolled sidebar's viewport.
    QWidget* viewport = settings->parentWidget()->parentWidget();
    auto inSight = [&] {
        // The row's rect mapped into viewport coordinates must lie wholly inside the viewport's
        // rect.
        const QRect r(settings->mapTo(viewport, QPoint(0, 0)), settings->size());
        return viewport->rect().contains(r);
    };
    // Fifteen rows do not fit in 700 points: the last one starts out of sight.
    EXPECT_FALSE(inSight());
    // A selection made through the context, not a press on the row, must scroll the row into view.
    shell.view.context()->setSelectedSidebarItem(QStringLiteral("Settings"));
    EXPECT_TRUE(inSight());
}

TEST(SidebarButton, APressFadesTheSelectionOverAndOtherSelectionsShowAtOnce) {
    freshTourSettings();
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Shell shell(QStringLiteral("Memory"));
    shell.show();
    SidebarButton* memory = rowTitled(shell.view, QStringLiteral("Memory"));
    SidebarButton* power = rowTitled(shell.view, QStringLiteral("Power"));
    ASSERT_TRUE(memory && power);
    EXPECT_EQ(memory->selectionOpacity(), 1.0);
    EXPECT_EQ(power->selectionOpacity(), 0.0);

    power->click();
    EXPECT_TRUE(power->isSelectedRow());
    // Right after the click both rows are mid-fade: the new one below half opacity, the old one
    // above.
    EXPECT_LT(power->selectionOpacity(), 0.5);
    EXPECT_GT(memory->selectionOpacity(), 0.5);
    // Within 1 s the fade must reach full opacity on the new row and zero on the old one.
    EXPECT_TRUE(test::waitUntil([&] { return power->selectionOpacity() == 1.0 && memory->selectionOpacity() == 0.0; }, 1000));

    // The tour's walk (or any selection from outside a row) shows it at once.
    shell.view.context()->setSelectedSidebarItem(QStringLiteral("Memory"));
    // A selection from outside a row skips the fade: the opacities are at their end values at
    // once.
    EXPECT_EQ(memory->selectionOpacity(), 1.0);
    EXPECT_EQ(power->selectionOpacity(), 0.0);
}

TEST(SettingsView, OpeningOnARowBelowTheFoldScrollsThatRowIntoSight) {
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
    for (const QString& title : {QStringLiteral("Settings"), QStringLiteral("Help Guide"), QStringLiteral("AI Hardware")}) {
        // A new shell at the standard size for each title, the last of them on the first row as a
        // baseline.
        Shell shell(title);
        shell.view.resize(SettingsView::Width, SettingsView::Height);
        shell.show();
        // 100 ms of events lets the opening layout and scroll finish before the check.
        test::spinFor(100);
        SidebarButton* row = nullptr;
        for (SidebarButton* b : shell.view.sidebarButtons())
            if (b->isSelectedRow()) row = b;
        ASSERT_NE(row, nullptr) << title.toStdString();
        // The whole row shows in the sidebar's scrolled sections.
        EXPECT_EQ(row->visibleRegion().boundingRect(), row->rect()) << title.toStdString();
    }
    // The last row really lies below the fold of an unscrolled sidebar.
    Shell shell(QStringLiteral("AI Hardware"));
    shell.view.resize(SettingsView::Width, SettingsView::Height);
    shell.show();
    test::spinFor(100);
    SidebarButton* settings = shell.view.sidebarButtons().last();
    ASSERT_EQ(settings->item().title, QStringLiteral("Settings"));
    // The Settings row is not wholly visible in an unscrolled sidebar, so the passes in the loop
    // above come from scrolling.
    EXPECT_NE(settings->visibleRegion().boundingRect(), settings->rect());
}

TEST(SettingsView, APageTitleFromOutsideNeverWidensTheContent) {
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    // 400 characters with no space after "Page-", so the title cannot wrap at word breaks.
    const QString title = QStringLiteral("Page-") + QString(395, QLatin1Char('x'));
    Shell shell(title);
    shell.view.resize(SettingsView::Width, SettingsView::Height);
    shell.show();
    test::spinFor(100);
    // The long title must not widen the window beyond its standard width.
    EXPECT_EQ(shell.view.width(), SettingsView::Width);
    QLabel* heading = shell.view.pageTitleLabel();
    // The heading's right edge stays at least 30 inside the window's right edge.
    EXPECT_LE(heading->mapTo(&shell.view, QPoint(heading->width(), 0)).x(), SettingsView::Width - 30);
    // The full title stays available through kit::helpText even when the heading cannot show all
    // of it.
    EXPECT_EQ(kit::helpText(heading), title);
    QWidget* page = shell.view.currentPage();
    ASSERT_NE(page, nullptr);
    // The page must not be wider than the area that holds it.
    EXPECT_LE(page->width(), page->parentWidget()->width());
    EXPECT_TRUE(shell.fallbackText().startsWith(title));
    auto* fallback = page->findChild<QLabel*>(QStringLiteral("comingSoon"));
    ASSERT_NE(fallback, nullptr);
    // The fallback label's right edge stays inside the page's parent.
    EXPECT_LE(fallback->mapTo(page->parentWidget(), QPoint(fallback->width(), 0)).x(), page->parentWidget()->width());
    EXPECT_GT(fallback->height(), 3 * fallback->fontMetrics().height());  // it wraps, nothing is lost
    test::saveSnapshot(&shell.view, QStringLiteral("dashboard_long_page_title"), QSize(960, 700));
}
