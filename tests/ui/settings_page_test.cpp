// The dashboard's Settings page: what each control writes, the persona's
// page change, the tour button, the launch-at-login switch and the five
// forms of the Updates block; renders of each.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "services/AutoUpdater.h"
#include "services/LaunchAtLoginManager.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/fake_desktop_services.h"
#include "support/fake_model_server.h"
#include "support/test_env.h"
#include "ui/SettingsView.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/SettingsPage.h"
#include "ui/kit/kit.h"
#include "ui/layout_checks.h"
#include "ui/snapshot_util.h"

using namespace vigil;
using test::FakeModelServer;
using test::ServerScript;

namespace {

// A login item that only remembers what it was told.
struct MemoryLoginItem : LoginItemService {
    // Starts unregistered, so every default PageRig shows the launch-at-login switch off.
    LoginItemStatus current = LoginItemStatus::NotRegistered;
    LoginItemStatus status() const override { return current; }
    // Registration always succeeds and leaves the error out-parameter untouched; only the
    // remembered status changes.
    bool registerItem(QString*) override {
        current = LoginItemStatus::Enabled;
        return true;
    }
    bool unregisterItem(QString*) override {
        current = LoginItemStatus::NotRegistered;
        return true;
    }
};

// Removes every defined key so each test starts from the defaults, then marks the tour completed
// and resets the shared theme.
void resetSettings() {
    auto& s = Settings::shared();
    for (const SettingDefinition& d : Settings::definitions()) s.remove(d.key);
    s.setValue(SettingKeys::HasCompletedOnboardingTour, true);  // no tour over the page
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

// A Settings page on its own context, with its own checker on a loopback server.
struct PageRig {
    // Member initialisers run in declaration order, so the fake runner is installed before the
    // page is built in the constructor body.
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    test::FakeDesktopServices desktop;
    FakeModelServer server;
    std::unique_ptr<AutoUpdater> updater;
    std::unique_ptr<LaunchAtLoginManager> launch;
    // Points into the item owned by launch; it stays nullptr when the caller passes in its own
    // LoginItemService.
    MemoryLoginItem* loginItem = nullptr;
    DashboardContext ctx;
    std::unique_ptr<SettingsPage> page;

    // With no item given, a MemoryLoginItem is used and remembered in loginItem so tests can
    // inspect what the page registered.
    explicit PageRig(std::unique_ptr<LoginItemService> item = nullptr) {
        resetSettings();
        // EXPECT, not ASSERT, because gtest's fatal assertions cannot return out of a constructor;
        // a failed start still lets construction finish.
        EXPECT_TRUE(server.start());
        // The updater points at the local fake server and reports "1.0.0" as the running version,
        // so an offer of 1.0.0 reads as up to date.
        updater = std::make_unique<AutoUpdater>(server.baseUrl().toString(), 3000, QStringLiteral("1.0.0"));
        if (!item) {
            auto memory = std::make_unique<MemoryLoginItem>();
            // The raw pointer is taken before ownership moves into item and then into the manager.
            loginItem = memory.get();
            item = std::move(memory);
        }
        launch = std::make_unique<LaunchAtLoginManager>(std::move(item));
        ctx.themeManager = &ThemeManager::shared();
        ctx.updater = updater.get();
        ctx.launchManager = launch.get();
        ctx.desktop = &desktop;
        // The sidebar selection is set to Settings before the page is constructed from this
        // context.
        ctx.setSelectedSidebarItem(QStringLiteral("Settings"));
        page = std::make_unique<SettingsPage>(ctx);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->resize(840, 900);
        page->show();
        // Lets the show and layout events run before a test touches the page.
        QCoreApplication::processEvents();
    }
    // Queues one scripted server reply, then clicks the page's own check button. The spy exists
    // before the click so a fast reply is not missed, and the final processEvents lets the page
    // update from the finished check.
    void check(const ServerScript& script) {
        server.enqueue(script);
        QSignalSpy done(updater.get(), &AutoUpdater::checkFinished);
        page->checkButton()->click();
        EXPECT_TRUE(test::waitUntil([&] { return done.count() == 1; }));
        QCoreApplication::processEvents();
    }
    void clickSegment(kit::SegmentedPicker* picker, int index) {
        // Clicks the centre of one segment's rectangle, so segment indexes follow the order of the
        // picker's options.
        QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(index).center());
    }
};

// Joins the visible update texts with " | ". The offer box comes first (heading, notes when shown,
// button); then the check row, written as "[text]" or "[disabled text]", with "spinner" in place
// of the text while the spinner shows. A check in flight therefore reads "[disabled spinner]".
QString visibleUpdateTexts(const SettingsPage& page) {
    QStringList out;
    // isVisibleTo(&page) asks about visibility relative to the page, so the answer does not depend
    // on the page's own window state.
    if (page.offerBox()->isVisibleTo(&page)) {
        out << page.offerTitle()->text();
        if (page.releaseNotesText()->isVisibleTo(&page)) out << page.releaseNotesText()->text();
        out << page.downloadButton()->text();
    }
    if (page.checkRow()->isVisibleTo(&page)) {
        out << (page.checkButton()->isEnabled() ? QStringLiteral("[") : QStringLiteral("[disabled ")) +
                   (page.checkSpinner()->isVisibleTo(&page) ? QStringLiteral("spinner") : page.checkButton()->text()) +
                   QStringLiteral("]");
        if (page.upToDateText()->isVisibleTo(&page)) out << page.upToDateText()->text();
        if (page.errorText()->isVisibleTo(&page)) out << page.errorText()->text();
    }
    return out.join(QStringLiteral(" | "));
}

// What a file holds (nothing when it does not exist).
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened for reading gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds the JSON body of an update offer. notes is inserted verbatim, so callers pass a quoted
// JSON string or a bare null. offer("1.2.0") yields version "1.2.0" and a download_url ending in
// "vigilometer-1.2.0.tar.gz".
QByteArray offer(const QByteArray& version, const QByteArray& notes = "\"Quieter fans and a faster Sensors page.\"") {
    return "{\"version\": \"" + version + "\", \"download_url\": \"https://downloads.example.com/vigilometer-" + version +
           ".tar.gz\", \"release_notes\": " + notes + "}";
}

}  // namespace

// Checks the labels and order of everything the page shows, then its defaults on a fresh settings
// store.
TEST(SettingsPage, ShowsItsSectionsAndControls) {
    PageRig rig;
    SettingsPage& page = *rig.page;
    // The five headings in their top-to-bottom order.
    EXPECT_EQ(page.sectionHeadings(),
              QStringList({"General", "Alerts & Notifications", "Workspace Persona", "Theme", "Updates"}));
    EXPECT_EQ(page.launchAtLoginToggle()->text(), QStringLiteral("Launch at Login"));
    EXPECT_EQ(page.fullPathToggle()->text(), QStringLiteral("Show Full Process Paths"));
    EXPECT_EQ(page.tourButton()->text(), QStringLiteral("Start Guided Onboarding Tour"));
    EXPECT_EQ(page.advancedModeToggle()->text(), QStringLiteral("Enable Advanced Mode"));
    QStringList alerts;
    for (LabeledToggle* t : page.alertToggles()) alerts << t->text();
    EXPECT_EQ(alerts, QStringList({"High CPU Alerts", "New Network Connection Alerts", "Disk Space Low Alerts"}));
    EXPECT_EQ(page.personaPicker()->options(), QStringList({"AI Engineer", "Software Developer", "Content Creator", "Gamer"}));
    EXPECT_EQ(page.themePicker()->options(), QStringList({"Standard", "Cyberpunk", "Nordic", "Ink", "Light"}));
    QStringList texts;
    // Collects the text of every kit::Text on the page, so the two texts below are found wherever
    // they sit.
    for (const kit::Text* t : page.findChildren<kit::Text*>()) texts << t->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Unlocks Fan RPMs, Diode Temperatures, Swap Memory, and Deep Network Stats.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("CPU Threshold:")));
    // Defaults: off, off, 90 %, the first persona and theme, the bare check row.
    EXPECT_FALSE(page.launchAtLoginToggle()->isChecked());
    EXPECT_FALSE(page.fullPathToggle()->isChecked());
    EXPECT_FALSE(page.advancedModeToggle()->isChecked());
    EXPECT_EQ(page.thresholdLabel()->text(), QStringLiteral("90%"));
    EXPECT_EQ(page.personaPicker()->currentText(), QStringLiteral("AI Engineer"));
    EXPECT_EQ(page.themePicker()->currentText(), QStringLiteral("Standard"));
    // Before any check, only the enabled check button shows.
    EXPECT_EQ(visibleUpdateTexts(page), QStringLiteral("[Check for Updates]"));
}

// Drives each control the way a user would and reads the key it writes from the shared settings.
TEST(SettingsPage, EveryControlWritesItsKey) {
    PageRig rig;
    SettingsPage& page = *rig.page;
    auto& s = Settings::shared();

    page.fullPathToggle()->toggle()->click();
    EXPECT_EQ(s.value(SettingKeys::ShowFullProcessPath), QVariant(true));
    // Advanced mode is flipped twice to show that both true and false are written.
    page.advancedModeToggle()->toggle()->click();
    EXPECT_EQ(s.value(SettingKeys::AdvancedMode), QVariant(true));
    page.advancedModeToggle()->toggle()->click();
    EXPECT_EQ(s.value(SettingKeys::AdvancedMode), QVariant(false));
    // Pressing the text flips the switch too.
    QTest::mouseClick(page.fullPathToggle(), Qt::LeftButton, {}, page.fullPathToggle()->label()->geometry().center());
    EXPECT_EQ(s.value(SettingKeys::ShowFullProcessPath), QVariant(false));

    // The slider counts hundredths of a percent: 7550 stores 75.5, and the label truncates that to
    // "75%".
    page.thresholdSlider()->setValue(7550);
    EXPECT_DOUBLE_EQ(s.doubleValue(SettingKeys::CpuAlertThreshold), 75.5);
    EXPECT_EQ(page.thresholdLabel()->text(), QStringLiteral("75%"));

    // Segment 2 is Nordic in the picker's order Standard, Cyberpunk, Nordic, Ink, Light.
    rig.clickSegment(page.themePicker(), 2);
    EXPECT_EQ(ThemeManager::shared().currentTheme(), AppTheme(AppTheme::Nordic));
    EXPECT_EQ(s.stringValue(SettingKeys::AppTheme), QStringLiteral("Nordic"));
    // The tour button's accent follows the theme just picked.
    EXPECT_EQ(page.tourButton()->accent(), AppTheme(AppTheme::Nordic).accentColor());

    // Segment 1 is "Software Developer" in the persona picker's order.
    rig.clickSegment(page.personaPicker(), 1);
    EXPECT_EQ(s.stringValue(SettingKeys::WorkspacePersona), QStringLiteral("Software Developer"));

    // The switch goes through LaunchAtLoginManager to the MemoryLoginItem, so both the manager and
    // the item's remembered status are checked.
    page.launchAtLoginToggle()->toggle()->click();
    EXPECT_TRUE(rig.launch->isEnabled());
    EXPECT_EQ(rig.loginItem->current, LoginItemStatus::Enabled);
    page.launchAtLoginToggle()->toggle()->click();
    EXPECT_FALSE(rig.launch->isEnabled());
    EXPECT_EQ(rig.loginItem->current, LoginItemStatus::NotRegistered);

    // Controls follow values written elsewhere.
    s.setValue(SettingKeys::AdvancedMode, true);
    EXPECT_TRUE(page.advancedModeToggle()->isChecked());
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    EXPECT_EQ(page.themePicker()->currentText(), QStringLiteral("Light"));
    // Enabling through the manager, not the switch, must still check the switch.
    rig.launch->setEnabled(true);
    EXPECT_TRUE(page.launchAtLoginToggle()->isChecked());
    // Restores the shared theme changed above.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

// The label truncates rather than rounds: 90.7 and 99.99 show 90% and 99%, and 100 shows "100%".
TEST(SettingsPage, ThresholdLabelTruncates) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{90, "90%"}, {90.7, "90%"}, {50, "50%"}, {100, "100%"}, {99.99, "99%"}, {50.5, "50%"}};
    for (const auto& c : cases) EXPECT_EQ(cpuThresholdText(c.value), QString::fromUtf8(c.text)) << c.value;

    PageRig rig;
    QSlider* slider = rig.page->thresholdSlider();
    // Minimum and maximum give 50 and 100, so the slider covers 5000 to 10000 in its hundredths.
    slider->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(rig.page->thresholdLabel()->text(), QStringLiteral("50%"));
    EXPECT_DOUBLE_EQ(Settings::shared().doubleValue(SettingKeys::CpuAlertThreshold), 50.0);
    slider->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(rig.page->thresholdLabel()->text(), QStringLiteral("100%"));
    EXPECT_DOUBLE_EQ(Settings::shared().doubleValue(SettingKeys::CpuAlertThreshold), 100.0);
    // A value written elsewhere moves the slider too: 90.7 becomes 9070.
    Settings::shared().setValue(SettingKeys::CpuAlertThreshold, 90.7);
    EXPECT_EQ(rig.page->thresholdLabel()->text(), QStringLiteral("90%"));
    EXPECT_EQ(slider->value(), 9070);
    // Flushing puts 90.7 into the file, so the checks below have a known starting line.
    ASSERT_TRUE(Settings::shared().flush());
    // The threshold line of the settings file as it stands.
    const auto storedLine = [] {
        QFile f(Settings::shared().filePath());
        if (!f.open(QIODevice::ReadOnly)) return QByteArray();
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("cpuAlertThreshold=")) return line;
        return QByteArray();
    };

    // Dragging the handle: every step is readable at once, the file holds the
    // value once the handle is let go.
    slider->setSliderDown(true);
    // Two steps while the handle is held down; the second, 6150, is what the settings and the
    // label must already reflect.
    slider->setValue(6020);
    slider->setValue(6150);
    const double dragged = Settings::shared().doubleValue(SettingKeys::CpuAlertThreshold);
    EXPECT_DOUBLE_EQ(dragged, 61.5);
    EXPECT_EQ(rig.page->thresholdLabel()->text(), QStringLiteral("61%"));
    // After 100 ms of held drag the file still holds the value flushed before it.
    test::spinFor(100);
    EXPECT_EQ(storedLine(), QByteArray("cpuAlertThreshold=90.7"));
    slider->setSliderDown(false);  // let go
    // Waits up to 3000 ms for the released value to reach the file.
    EXPECT_TRUE(test::waitUntil([&] { return storedLine() == QByteArray("cpuAlertThreshold=61.5"); }, 3000))
        << storedLine().toStdString();
}

// The three alert switches start on, stay on whichever way they are clicked, and write no settings
// key.
TEST(SettingsPage, AlertTogglesStayOnAndStoreNothing) {
    PageRig rig;
    QStringList written;
    // Every key written while the switches are clicked is recorded; the page is the connection's
    // context, so it ends with the page.
    QObject::connect(&Settings::shared(), &Settings::valueChanged, rig.page.get(),
                     [&](const QString& key, const QVariant&) { written << key; });
    for (LabeledToggle* t : rig.page->alertToggles()) {
        EXPECT_TRUE(t->isChecked());
        t->toggle()->click();
        // A click on the text is tried as well as on the switch, since the text also flips other
        // toggles on this page.
        QTest::mouseClick(t, Qt::LeftButton, {}, t->label()->geometry().center());
        EXPECT_TRUE(t->isChecked()) << t->text().toStdString();
    }
    EXPECT_TRUE(written.isEmpty()) << written.join(',').toStdString();
}

// Starts the tour from the page and checks which keys are written and in what order.
TEST(SettingsPage, TourButtonWritesTheStepThenShowsTheTour) {
    PageRig rig;
    auto& s = Settings::shared();
    // A nonzero starting step makes the reset to 0 visible.
    s.setValue(SettingKeys::OnboardingTourStep, 6);
    QStringList order;
    QObject::connect(&s, &Settings::valueChanged, rig.page.get(), [&](const QString& key, const QVariant&) { order << key; });
    rig.page->tourButton()->click();
    // The step is reset before the tour is asked to show.
    EXPECT_EQ(order, QStringList({SettingKeys::OnboardingTourStep, SettingKeys::ShowOnboardingTour}));
    EXPECT_EQ(s.intValue(SettingKeys::OnboardingTourStep), 0);
    EXPECT_TRUE(s.boolValue(SettingKeys::ShowOnboardingTour));
    // A tour finished before stays finished.
    EXPECT_TRUE(s.boolValue(SettingKeys::HasCompletedOnboardingTour));
}

// Uses the whole SettingsView, since changing the persona navigates the sidebar, not just the
// page.
TEST(SettingsPage, PersonaChangeSelectsThatPersonasFirstPage) {
    resetSettings();
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    SettingsView view(&ThemeManager::shared(), nullptr, QStringLiteral("Settings"));
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(960, 700);
    view.show();
    QCoreApplication::processEvents();
    // The view opened on Settings, so its current page should be the SettingsPage.
    auto* page = qobject_cast<SettingsPage*>(view.currentPage());
    ASSERT_NE(page, nullptr);

    // The persona already chosen: nothing happens.
    QTest::mouseClick(page->personaPicker(), Qt::LeftButton, {}, page->personaPicker()->segmentRect(0).center());
    EXPECT_EQ(view.selectedSidebarItem(), QStringLiteral("Settings"));
    EXPECT_EQ(view.currentPage(), page);

    // Segment 3 is Gamer; the view moves to Performance Presets and its first sidebar header
    // becomes "GAMER SUITE".
    QTest::mouseClick(page->personaPicker(), Qt::LeftButton, {}, page->personaPicker()->segmentRect(3).center());
    EXPECT_EQ(Settings::shared().stringValue(SettingKeys::WorkspacePersona), QStringLiteral("Gamer"));
    EXPECT_EQ(view.selectedSidebarItem(), QStringLiteral("Performance Presets"));
    EXPECT_EQ(view.pageTitleLabel()->text(), QStringLiteral("Performance Presets"));
    EXPECT_EQ(view.sectionHeaders()[0]->text(), QStringLiteral("GAMER SUITE"));

    // A change stored by anything else while the page shows navigates the same way.
    view.setSelectedSidebarItem(QStringLiteral("Settings"));
    QCoreApplication::processEvents();
    // Written straight to the settings, not through the picker, and still navigates, to AI
    // Hardware for AI Engineer.
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
    EXPECT_EQ(view.selectedSidebarItem(), QStringLiteral("AI Hardware"));

    // Away from the Settings page a persona change leaves the selection alone.
    view.setSelectedSidebarItem(QStringLiteral("Memory"));
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("Content Creator"));
    EXPECT_EQ(view.selectedSidebarItem(), QStringLiteral("Memory"));

    // Only the AI Engineer persona starts on AI Hardware; the other three start on Performance
    // Presets.
    const struct {
        WorkspacePersona persona;
        const char* page;
    } table[] = {{WorkspacePersona::aiEngineer, "AI Hardware"},
                 {WorkspacePersona::developer, "Performance Presets"},
                 {WorkspacePersona::creator, "Performance Presets"},
                 {WorkspacePersona::gamer, "Performance Presets"}};
    for (const auto& c : table) EXPECT_EQ(firstPageOf(c.persona), QString::fromUtf8(c.page));
}

// updateBlockState turns the updater's flags into four parts: whether the offer shows, whether
// checking shows, whether the up-to-date line shows, and which error to show. An offer needs both
// available and a version, and an offer suppresses the error. "available without version"
// therefore shows nothing at all.
TEST(SettingsPage, UpdateBlockStatesAsATable) {
    const std::optional<QString> none;
    const struct {
        const char* name;
        bool checking, hasChecked, available;
        std::optional<QString> latest, error;
        UpdateBlockState expected;
    } cases[] = {
        {"no check yet", false, false, false, none, none, {false, false, false, none}},
        {"checking", true, false, false, none, none, {false, true, false, none}},
        {"checking after an up-to-date check", true, true, false, none, none, {false, true, true, none}},
        {"up to date", false, true, false, none, none, {false, false, true, none}},
        {"failed", false, false, false, none, QStringLiteral("Invalid server response"),
         {false, false, false, QStringLiteral("Invalid server response")}},
        {"failed after success", false, true, false, none, QStringLiteral("x"), {false, false, true, QStringLiteral("x")}},
        {"update found", false, true, true, QStringLiteral("2.0"), none, {true, false, false, none}},
        {"update found, later failure", false, true, true, QStringLiteral("2.0"), QStringLiteral("x"), {true, false, false, none}},
        {"available without version", false, true, true, none, none, {false, false, false, none}},
    };
    // The case name is streamed on failure, since many rows share the same flag pattern.
    for (const auto& c : cases)
        EXPECT_TRUE(updateBlockState(c.checking, c.hasChecked, c.available, c.latest, c.error) == c.expected) << c.name;
}

// Walks one page through no check, checking, up to date, failed and update found, saving a render
// of each state.
TEST(SettingsPage, TheFiveUpdateStates) {
    PageRig rig;
    SettingsPage& page = *rig.page;
    // A common prefix for the five render names.
    const QString dir = QStringLiteral("settings_update_");
    EXPECT_EQ(visibleUpdateTexts(page), QStringLiteral("[Check for Updates]"));
    test::saveSnapshot(&page, dir + QStringLiteral("1_no_check"), QSize(840, 900));

    // Checking: a slow answer keeps the button disabled with its spinner.
    rig.server.enqueue(ServerScript::reply(200, offer("1.0.0"), 400));
    // The spy is created before the click so the delayed reply's finish signal is counted.
    QSignalSpy done(rig.updater.get(), &AutoUpdater::checkFinished);
    page.checkButton()->click();
    // Read straight after the click, while the slow reply is still pending.
    EXPECT_EQ(visibleUpdateTexts(page), QStringLiteral("[disabled spinner]"));
    EXPECT_TRUE(page.checkSpinner()->isAnimating());
    test::saveSnapshot(&page, dir + QStringLiteral("2_checking"), QSize(840, 900));
    // ASSERT, since the following states depend on this check having finished.
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 1; }));

    // An offer of 1.0.0 matches the updater's own version, so the check row reports up to date.
    EXPECT_EQ(visibleUpdateTexts(page), QStringLiteral("[Check for Updates] | You are on the latest version."));
    test::saveSnapshot(&page, dir + QStringLiteral("3_up_to_date"), QSize(840, 900));

    // A 500 adds the error under the up-to-date line kept from the previous success, as in the
    // table's "failed after success" row.
    rig.check(ServerScript::reply(500, "{}"));
    EXPECT_EQ(visibleUpdateTexts(page),
              QStringLiteral("[Check for Updates] | You are on the latest version. | Update server returned code 500"));
    // The error text takes the kit red.
    EXPECT_EQ(page.errorText()->color(), kit::red());
    test::saveSnapshot(&page, dir + QStringLiteral("4_failed"), QSize(840, 900));

    // A newer version replaces the check row with the offer heading, notes and button.
    rig.check(ServerScript::reply(200, offer("1.2.0")));
    EXPECT_EQ(visibleUpdateTexts(page), QStringLiteral("Update Available: Version 1.2.0 | Quieter fans and a faster "
                                                       "Sensors page. | Download & Install"));
    test::saveSnapshot(&page, dir + QStringLiteral("5_update_found"), QSize(840, 900));

    // The download button hands the offer's download_url to the desktop services fake, which
    // records it.
    page.downloadButton()->click();
    ASSERT_EQ(rig.desktop.openedUrls.size(), 1);
    EXPECT_EQ(rig.desktop.openedUrls[0], QUrl(QStringLiteral("https://downloads.example.com/vigilometer-1.2.0.tar.gz")));
}

// A null release_notes hides the notes line but keeps the heading and the button.
TEST(SettingsPage, AnOfferWithoutNotesShowsTheHeadingAndTheButtonOnly) {
    PageRig rig;
    rig.check(ServerScript::reply(200, offer("3.1", "null")));
    EXPECT_EQ(visibleUpdateTexts(*rig.page), QStringLiteral("Update Available: Version 3.1 | Download & Install"));
    // Notes that look like markup stay plain text.
    PageRig other;
    // A second rig, so this check does not follow the first rig's offer.
    other.check(ServerScript::reply(200, offer("3.2", "\"<b>bold</b> & <a href='x'>link</a>\"")));
    EXPECT_EQ(other.page->releaseNotesText()->text(), QStringLiteral("<b>bold</b> & <a href='x'>link</a>"));
    // PlainText keeps the markup characters as they are rather than rendering them.
    EXPECT_EQ(other.page->releaseNotesText()->textFormat(), Qt::PlainText);
}

// Uses the real XDG autostart item inside a temporary config directory, so the switch's state
// comes from the desktop entry on disk.
TEST(SettingsPage, LaunchAtLoginReflectsTheEntryOnDisk) {
    QTemporaryDir root;
    const QString config = root.path() + QStringLiteral("/cfg");
    QDir().mkpath(config + QStringLiteral("/autostart"));
    // The previous XDG_CONFIG_HOME is kept so it can be restored at the end.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    {
        QFile f(config + QStringLiteral("/autostart/vigilometer.desktop"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // An entry whose Exec names the same binary the item is created with reads as on.
        f.write("[Desktop Entry]\nType=Application\nExec=\"/usr/bin/vigilometer\"\n");
    }
    {
        // The inner scope destroys this rig before the entry is rewritten below.
        PageRig rig(std::make_unique<XdgAutostartLoginItem>(QStringLiteral("/usr/bin/vigilometer")));
        EXPECT_TRUE(rig.page->launchAtLoginToggle()->isChecked());
        // Switching off is expected to print exactly one confirmation line on standard output.
        testing::internal::CaptureStdout();
        rig.page->launchAtLoginToggle()->toggle()->click();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Successfully unregistered Launch at Login\n");
        // Unregistering removes the desktop entry file itself.
        EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("/autostart/vigilometer.desktop")));
        EXPECT_FALSE(rig.page->launchAtLoginToggle()->isChecked());
    }
    {
        // A switched-off entry reads as off.
        QFile f(config + QStringLiteral("/autostart/vigilometer.desktop"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The same file name with Hidden=true must read as off.
        f.write("[Desktop Entry]\nType=Application\nHidden=true\n");
    }
    PageRig rig(std::make_unique<XdgAutostartLoginItem>(QStringLiteral("/usr/bin/vigilometer")));
    EXPECT_FALSE(rig.page->launchAtLoginToggle()->isChecked());
    // Restores the environment for the tests that follow.
    qputenv("XDG_CONFIG_HOME", previous);
}

// Renders the whole shell for four persona, page and theme combinations and checks the title and
// sidebar size of each.
TEST(SettingsPage, ShellRendersForEachPersonaAndTheme) {
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    const struct {
        const char* persona;
        const char* page;
        AppTheme theme;
        const char* file;
    } shots[] = {
        {"AI Engineer", "Settings", AppTheme::Standard, "shell_ai_engineer_settings"},
        {"Software Developer", "Developer Caches", AppTheme::Cyberpunk, "shell_developer"},
        {"Content Creator", "VRAM Shield", AppTheme::Nordic, "shell_creator"},
        {"Gamer", "Settings", AppTheme::Light, "shell_gamer_light_settings"},
    };
    // Settings are reset per shot so one shot's persona and theme do not leak into the next.
    for (const auto& shot : shots) {
        resetSettings();
        Settings::shared().setValue(SettingKeys::WorkspacePersona, QString::fromUtf8(shot.persona));
        ThemeManager::shared().setCurrentTheme(shot.theme);
        SettingsView view(&ThemeManager::shared(), nullptr, QString::fromUtf8(shot.page));
        test::saveSnapshot(&view, QString::fromUtf8(shot.file), QSize(960, 700));
        EXPECT_EQ(view.pageTitleLabel()->text(), QString::fromUtf8(shot.page));
        // The sidebar holds the persona's suite items, its monitor items and three more buttons.
        EXPECT_EQ(view.sidebarButtons().size(),
                  SettingsView::suiteItems(QString::fromUtf8(shot.persona)).size() +
                      SettingsView::monitorItems(QString::fromUtf8(shot.persona)).size() + 3);
    }
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

// A wheel over the unfocused slider must scroll the page and leave the threshold, the label, the
// slider and the settings file unchanged; once focused, the slider takes the wheel.
TEST(SettingsPage, TheWheelOverTheUnfocusedSliderScrollsThePageAndChangesNothing) {
    resetSettings();
    auto runner = test::FakeCommandRunner::install();
    SettingsView view(&ThemeManager::shared(), nullptr, QStringLiteral("Settings"));
    view.resize(SettingsView::Width, SettingsView::Height);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // The layout must be settled before the scroll range and the slider's position are read.
    test::settleLayout();
    auto* page = qobject_cast<SettingsPage*>(view.currentPage());
    ASSERT_NE(page, nullptr);
    QScrollArea* area = test::scrollAreaOf(page);
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);  // the page is taller than its area
    ASSERT_EQ(bar->value(), 0);
    QSlider* slider = page->thresholdSlider();
    ASSERT_FALSE(slider->hasFocus());
    // The slider's centre lies inside the visible viewport, so the wheel events land on the slider
    // itself.
    ASSERT_TRUE(area->viewport()->rect().contains(test::rectIn(slider, area->viewport()).center()));
    const QString file = Settings::shared().filePath();
    // The file's bytes before the wheel; any write caused by the wheel would change them.
    const QByteArray before = fileBytes(file);

    // Five notches down with the pointer on the slider: the page scrolls.
    test::turnWheel(slider, -5);
    EXPECT_GT(bar->value(), 0);
    EXPECT_DOUBLE_EQ(Settings::shared().doubleValue(SettingKeys::CpuAlertThreshold), 90.0);
    EXPECT_EQ(page->thresholdLabel()->text(), QStringLiteral("90%"));
    // 9000 is the default 90 % in the slider's hundredths.
    EXPECT_EQ(slider->value(), 9000);
    EXPECT_EQ(fileBytes(file), before);
    EXPECT_FALSE(slider->hasFocus());  // the wheel gives it no focus either

    // Clicked (focused), the slider takes the wheel: one notch down lowers the threshold.
    bar->setValue(0);
    test::settleLayout(2);
    // QWidget::hasFocus is only true inside the active window, so the view is made active before
    // focusing.
    QApplication::setActiveWindow(&view);
    slider->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(slider->hasFocus());
    // Read after focusing, so the scroll position focus leaves behind is the baseline the wheel
    // must not move.
    const int scrolled = bar->value();
    test::turnWheel(slider, -1);
    EXPECT_LT(Settings::shared().doubleValue(SettingKeys::CpuAlertThreshold), 90.0);
    EXPECT_EQ(bar->value(), scrolled);
    // Renders the view after the focused wheel turn.
    test::saveSnapshot(&view, QStringLiteral("settings_page_after_wheel"), QSize(SettingsView::Width, SettingsView::Height));
}
