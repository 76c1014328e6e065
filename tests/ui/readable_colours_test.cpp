// Fixed white texts on colours that come from the theme: kept where they read
// (3:1 for these bold labels), black (at the least opacity that reads)
// where they do not: the selected sub-tab, "Purge Orphaned Helpers", the
// accent buttons of the dashboard and the sidebar's white section headers.
#include <QLabel>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/SettingsView.h"
#include "ui/ai/ServersSubTab.h"
#include "ui/ai/SubTabButton.h"
#include "ui/ai_fixtures.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/DiskPage.h"
#include "ui/dashboard/FansPage.h"
#include "ui/ProcessRow.h"
#include "ui/dashboard/HistoryPage.h"
#include "ui/dashboard/MemoryPage.h"
#include "ui/dashboard/NetworkPage.h"
#include "ui/dashboard/PowerPage.h"
#include "ui/kit/kit.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using namespace vigil::kit;

// Each case gives the wanted label colour, the fill it sits on, the backdrop under that fill
// (which matters only when the fill is translucent) and the colour readableForeground must return.
// A passing opaque white comes back unchanged. A failing one comes back as black with at least the
// wanted alpha: white at 102/255 on grey becomes black at 108/255, while white at 204/255 becomes
// black at the same 204/255.
TEST(KitContrast, ReadableForegroundKeepsWhatReadsAndOtherwiseTakesTheLeastBlackThatDoes) {
    const struct {
        // The backdrop is listed apart from the fill because the last two cases share a
        // half-transparent red fill, and only the page under it decides between black and white.
        QColor wanted, fill, backdrop, expected;
    } cases[] = {
        // The dark scheme's system blue: white reads (3.6:1) and stays.
        {QColor(255, 255, 255), QColor(10, 132, 255), QColor(0, 0, 0), QColor(255, 255, 255)},
        // A bright cyan: white does not (1.4:1); black does.
        {QColor(255, 255, 255), QColor(0, 242, 255), QColor(0, 0, 0), QColor(0, 0, 0)},
        // White at 40 % on a light grey: black, at 108/255 rather than 102/255.
        {QColor(255, 255, 255, 102), QColor(240, 240, 245), QColor(240, 240, 245), QColor(0, 0, 0, 108)},
        // White at 80 % on red at 50 % over a light page: black at 80 % reads.
        {QColor(255, 255, 255, 204), QColor(255, 69, 58, 128), QColor(250, 250, 255), QColor(0, 0, 0, 204)},
        // The same over a dark page: white at 80 % reads.
        {QColor(255, 255, 255, 204), QColor(255, 69, 58, 128), QColor(15, 18, 26), QColor(255, 255, 255, 204)},
    };
    // Each case is checked on its own, so one wrong colour does not hide the rest.
    for (const auto& c : cases) {
        // HexArgb keeps the alpha in the trace, so translucent fills are told apart from opaque
        // ones in a failure message.
        SCOPED_TRACE(c.fill.name(QColor::HexArgb).toStdString());
        EXPECT_EQ(readableForeground(c.wanted, c.fill, c.backdrop), c.expected);
    }
    // 21 equals (1 + 0.05) / (0 + 0.05), the relative-luminance ratio of pure white to pure black,
    // so this pins the top of the scale.
    EXPECT_NEAR(contrastRatio(QColor(255, 255, 255), QColor(0, 0, 0)), 21.0, 1e-9);
    // 3.64 is the ratio behind the first case's 3.6:1, above the 3:1 these bold labels need, which
    // is why white stays on that blue.
    EXPECT_NEAR(contrastRatio(QColor(255, 255, 255), QColor(10, 132, 255)), 3.64, 0.01);
}

namespace {

// The two opaque colours that label colours are compared against exactly, alpha included.
const QColor kWhite(255, 255, 255), kBlack(0, 0, 0);

// What one theme is expected to produce for the two kinds of fixed white text the tests below look
// at.
struct ThemeCase {
    AppTheme::Kind theme;
    const char* name;
    QColor onAccent;       // a white label on the theme's accent
    QColor sidebarHeader;  // "SYSTEM MONITOR" and "PREFERENCES"
};

// Standard and Light keep white on their accent; Cyberpunk, Nordic and Ink need black. The sidebar
// headers stay white at 102/255 on the four dark themes and become black at 108/255 under Light,
// which is the same result as the third readableForeground case.
const ThemeCase kThemes[] = {
    {AppTheme::Standard, "Standard", kWhite, QColor(255, 255, 255, 102)},
    {AppTheme::Cyberpunk, "Cyberpunk", kBlack, QColor(255, 255, 255, 102)},
    {AppTheme::Nordic, "Nordic", kBlack, QColor(255, 255, 255, 102)},
    {AppTheme::Ink, "Ink", kBlack, QColor(255, 255, 255, 102)},
    {AppTheme::Light, "Light", kWhite, QColor(0, 0, 0, 108)},
};

}  // namespace

// Runs once per entry of kThemes, rebuilding the whole AI tab each time so no widget keeps colours
// from the previous theme.
TEST(ReadableColours, AITabLabelsOnTheAccentUnderEveryTheme) {
    for (const ThemeCase& c : kThemes) {
        SCOPED_TRACE(c.name);
        // A fresh rig per theme, so sample data and workspace state do not carry over between
        // iterations.
        test::AIRig rig;
        // The theme is set before the samples are filled and the tab is built, so the widgets are
        // created under it rather than repainted into it.
        ThemeManager::shared().setCurrentTheme(c.theme);
        rig.fillSamples();
        AITabView tab(rig.workspace());
        // WA_DontShowOnScreen lets show() run layout and polishing without putting a window on
        // screen.
        tab.setAttribute(Qt::WA_DontShowOnScreen);
        tab.resize(320, 520);
        tab.show();
        // test::settle lets the events queued by show() run before any colour is read.
        test::settle();
        const QList<SubTabButton*> buttons = tab.subTabButtonList();
        // The loop below indexes 0, 1 and 3, so fewer than four buttons would read out of range;
        // hence ASSERT, not EXPECT.
        ASSERT_EQ(buttons.size(), 4);
        // Selecting the first and then the last tab covers both ends. After selecting 0, button 1
        // is the unselected one checked; after selecting 3, it is button 0.
        for (int selected : {0, 3}) {
            buttons[selected]->click();
            test::settle();
            EXPECT_EQ(buttons[selected]->foreground(), c.onAccent) << selected;
            EXPECT_EQ(buttons[selected]->background(), AppTheme(c.theme).accentColor());
            // An unselected button takes the plain secondary label colour, not the accent rule.
            EXPECT_EQ(buttons[selected == 0 ? 1 : 0]->foreground(), secondaryLabel());  // not selected
        }
        // The last click selected index 3, so the current sub-tab is expected to be the servers
        // one; the order of {0, 3} above matters for this cast.
        auto* servers = qobject_cast<ServersSubTab*>(tab.currentSubTab());
        ASSERT_NE(servers, nullptr);
        // The purge button's colours are only meaningful once it is shown inside the sub-tab, so
        // its visibility is asserted first.
        ASSERT_TRUE(servers->purgeButton()->isVisibleTo(servers));
        EXPECT_EQ(servers->purgeButton()->fill(), AppTheme(c.theme).accentColor());
        EXPECT_EQ(servers->purgeButton()->foreground(), c.onAccent);
    }
    // ThemeManager::shared() is process-wide, so Standard is restored for the tests that run after
    // this one.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

// Checks the sidebar headers of the settings shell and the accent-filled buttons of three
// dashboard pages under each theme.
TEST(ReadableColours, DashboardLabelsOnTheAccentAndTheSidebarHeadersUnderEveryTheme) {
    // The returned handle keeps the fake command runner installed until the test ends, so the
    // pages built below run no real commands.
    auto runner = test::FakeCommandRunner::install();
    // These three settings stop the onboarding tour from covering the view and fix the persona,
    // which decides which sidebar sections appear.
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
    for (const ThemeCase& c : kThemes) {
        SCOPED_TRACE(c.name);
        ThemeManager::shared().setCurrentTheme(c.theme);

        // A full SettingsView, opened on its Settings page, supplies the sidebar whose headers are
        // read below.
        SettingsView view(&ThemeManager::shared(), nullptr, QStringLiteral("Settings"));
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        test::settle();
        const QList<QLabel*> headers = view.sectionHeaders();
        // Three headers are expected; only the second and third are checked because those are the
        // white ones this test is about.
        ASSERT_EQ(headers.size(), 3);
        EXPECT_EQ(headers[1]->text(), QStringLiteral("SYSTEM MONITOR"));
        // Header colour is read from the label's palette, WindowText role, which is where the
        // readable colour is expected to land.
        EXPECT_EQ(headers[1]->palette().color(QPalette::WindowText), c.sidebarHeader);
        EXPECT_EQ(headers[2]->text(), QStringLiteral("PREFERENCES"));
        EXPECT_EQ(headers[2]->palette().color(QPalette::WindowText), c.sidebarHeader);

        test::StatsRig stats;
        test::MonitorRig monitor;
        stats.stats->setHuggingFaceCacheSizeInGB(0);  // the accent-filled "Scan HF Cache"
        // The context only borrows raw pointers. The rigs are declared before the pages, so they
        // are destroyed after them and stay valid for the pages' whole lifetime.
        DashboardContext ctx;
        ctx.statsProvider = stats.stats.get();
        ctx.processMonitor = monitor.monitor.get();
        ctx.themeManager = &ThemeManager::shared();
        DiskPage disk(ctx);
        test::settle();
        EXPECT_EQ(disk.modelHubButton()->text(), QStringLiteral("Scan HF Cache"));
        EXPECT_EQ(disk.modelHubButton()->tint(), AppTheme(c.theme).accentColor());
        EXPECT_EQ(disk.modelHubButton()->textColor(), c.onAccent);
        // MemoryPage and HistoryPage are read right after construction with no settle, so their
        // label colours must already be set when they are built.
        MemoryPage memory(ctx);
        EXPECT_EQ(memory.purgeButton()->labelColor(), c.onAccent);
        HistoryPage history(ctx);
        EXPECT_EQ(history.healthReport()->button()->textColor(), c.onAccent);
    }
    // Restores the process-wide theme, as in the previous test.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}

namespace {

// Searches all descendants recursively and returns the first kit::Text whose text matches exactly,
// or nullptr when none does, which callers assert against.
kit::Text* textNamed(QWidget* page, const QString& text) {
    for (kit::Text* t : page->findChildren<kit::Text*>())
        if (t->text() == text) return t;
    return nullptr;
}

}  // namespace

// The white titles of the monitoring pages and the labels of their process
// rows stay white on the dark pages and turn dark on the light page, also
// after a change of theme while the page shows.
TEST(ReadableColours, PageTitlesAndProcessRowsReadOnTheLightPageAndBack) {
    auto runner = test::FakeCommandRunner::install();
    test::StatsRig stats;
    test::MonitorRig monitor;
    DashboardContext ctx;
    ctx.statsProvider = stats.stats.get();
    ctx.processMonitor = monitor.monitor.get();
    ctx.themeManager = &ThemeManager::shared();
    // The Light theme is set before the pages are built, and the host below also gets the Light
    // colour scheme; both are switched together later.
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);

    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen);
    setColorScheme(&host, ColorScheme::Light);
    // addWidget reparents each page to host, so host owns and deletes them; the raw pointers stay
    // valid for the test.
    auto* column = new QVBoxLayout(&host);
    auto* memory = new MemoryPage(ctx);
    auto* fans = new FansPage(ctx);
    auto* power = new PowerPage(ctx);
    auto* network = new NetworkPage(ctx);
    for (QWidget* page : {static_cast<QWidget*>(memory), static_cast<QWidget*>(fans), static_cast<QWidget*>(power),
                          static_cast<QWidget*>(network)})
        column->addWidget(page);
    // 2400 pixels of height leaves room for all four pages stacked in one column.
    host.resize(700, 2400);
    host.show();
    // One published process with pid 501 and 30.0 as its value. Its row is expected to show only
    // the last part of the path, "builder".
    monitor.publish({{501, 30.0, QStringLiteral("/usr/bin/builder")}});
    test::settle();

    // Each title is paired with the page it is searched in, so a title turning up on the wrong
    // page is not matched.
    const QList<std::pair<QWidget*, QString>> titles = {
        {memory, "Memory Management & Optimization"},
        {memory, "Deep Memory Cleaner"},
        {memory, "Memory Intensive Processes"},
        {fans, "Thermal Management & Fan Controller"},
        {power, "Power & Efficiency Booster"},
        {network, "Active Connections & Privacy"},
    };
    const QColor lightPage = AppTheme(AppTheme::Light).contentBackground();
    // The lambda queries the rows afresh each time, so rows rebuilt after the theme change are the
    // ones checked later.
    auto rows = [&] { return memory->findChildren<ProcessRow*>(); };
    // Without rows the two loops over them would pass vacuously.
    ASSERT_FALSE(rows().isEmpty());
    for (const auto& [page, title] : titles) {
        SCOPED_TRACE(title.toStdString());
        kit::Text* t = textNamed(page, title);
        ASSERT_NE(t, nullptr);
        // On the light page the titles are checked for a ratio of at least 3:1, not for an exact
        // colour; the colour is printed on failure.
        EXPECT_GE(contrastRatio(t->color(), lightPage), 3.0) << t->color().name(QColor::HexArgb).toStdString();
    }
    for (ProcessRow* row : rows()) {
        EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("builder"));
        EXPECT_EQ(row->nameLabel()->color(), primaryLabel(ColorScheme::Light));
        EXPECT_EQ(row->valueLabel()->color(), primaryLabel(ColorScheme::Light));
    }

    // Back to a dark theme while the pages show: white again, as drawn there.
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    // Both the theme and the host's colour scheme go back to dark, mirroring how they were set to
    // light.
    setColorScheme(&host, ColorScheme::Dark);
    test::settle();
    for (const auto& [page, title] : titles) {
        SCOPED_TRACE(title.toStdString());
        // After the switch back the titles must be exactly opaque white again, not merely
        // readable.
        EXPECT_EQ(textNamed(page, title)->color(), kWhite);
    }
    for (ProcessRow* row : rows()) {
        // On the dark page the row labels return to white with alpha 217, not to opaque white.
        EXPECT_EQ(row->nameLabel()->color(), QColor(255, 255, 255, 217));
        EXPECT_EQ(row->valueLabel()->color(), QColor(255, 255, 255, 217));
    }
}
