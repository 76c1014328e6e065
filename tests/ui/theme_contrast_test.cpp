// Every text of every dashboard page and every popover tab reads under every
// theme: each text is cut out of an image of the whole window, and its drawn
// pixels must reach 3:1 against what lies beneath them in that image.
// Disabled controls and the placeholders of empty fields are left out.
// Symbols drawn in a hue are read the same way, and every scroll handle
// against the track it moves on.
#include <QAbstractAnimation>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <gtest/gtest.h>
#include <iostream>

#include "core/settings.h"
#include "services/PerformancePreset.h"
#include "services/PresetManager.h"
#include "services/ThemeManager.h"
#include "services/WorkspacePersona.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/SettingsView.h"
#include "ui/ai/SubTabButton.h"
#include "ui/dashboard/dashboard_pages.h"
#include "ui/kit/kit.h"
#include "ui/popover_rig.h"
#include "ui/text_contrast.h"
#include "ui/ui_fixtures.h"

using namespace vigil;

namespace {

struct ThemeCase {
    AppTheme::Kind kind;
    const char* name;
};

void PrintTo(const ThemeCase& c, std::ostream* os) { *os << c.name; }

const ThemeCase kThemes[] = {
    {AppTheme::Standard, "Standard"}, {AppTheme::Cyberpunk, "Cyberpunk"}, {AppTheme::Nordic, "Nordic"},
    {AppTheme::Ink, "Ink"},           {AppTheme::Light, "Light"},
};

// The pages refresh from the shared telemetry about once a second: a page
// is read after a bit more than one refresh, once its animations and
// fades have come to rest.
constexpr int kRefreshMs = 1100;

bool atRest(QWidget* window) {
    for (kit::RingView* ring : window->findChildren<kit::RingView*>())
        if (ring->isVisible() && ring->isAnimating()) return false;
    // Fades and slides that are under way (a row kept faded on purpose is at rest).
    for (QAbstractAnimation* a : window->findChildren<QAbstractAnimation*>())
        if (a->state() == QAbstractAnimation::Running) return false;
    return true;
}

void settle(QWidget* window) {
    test::spinFor(kRefreshMs);
    test::waitUntil([window] { return atRest(window); }, 3000);
}

// A scroll handle stands out from the track it moves on by 2:1 or more: twice
// the light of it, or half. That is about what the page's own thin bar shows
// on the Light page, and a little less than the dark themes' handles show on
// their panels; a handle below it reads as part of the panel, and nothing
// tells that the list scrolls.
constexpr double kHandleContrast = 2.0;

// The scroll area a bar belongs to, and whether that area lies inside another
// one (a list inside the page).
bool isInnerBar(const QScrollBar* bar) {
    const QAbstractScrollArea* own = nullptr;
    for (const QWidget* w = bar->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(w);
        if (!area) continue;
        if (own) return true;
        own = area;
    }
    return false;
}

// What one window shows, read at each of its scroll positions from one image
// of the whole window: every text (3:1), every symbol drawn in a hue (3:1
// against what lies beneath it, its own tint where it sits on one) and, where
// asked, every scroll handle that can move (2:1 against its track). Each is
// read once, where it first shows whole.
struct WindowReading {
    int texts = 0;
    int symbols = 0;
    bool innerHandle = false;  // a list inside the page has a handle
};

WindowReading expectEverythingReads(QWidget* window, const QString& where, const char* theme, bool handles) {
    WindowReading out;
    QSet<QPair<QWidget*, int>> seenTexts;
    QSet<QWidget*> seenSymbols;
    QSet<QScrollBar*> seenBars;
    int position = 0;
    // VIGIL_CONTRAST_IMAGES names a folder for the images read, to look at.
    const QString images = qEnvironmentVariable("VIGIL_CONTRAST_IMAGES");
    test::forEachScrollPosition(window, [&](const QImage& image) {
        if (!images.isEmpty()) {
            QString name = QStringLiteral("%1 %2 %3.png").arg(QString::fromLatin1(theme), where).arg(position);
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]+")), QStringLiteral("-"));
            image.save(images + QLatin1Char('/') + name);
        }
        ++position;
        for (const test::DrawnText& t : test::drawnTexts(window)) {
            const QPair<QWidget*, int> key(t.widget.data(), t.part);
            if (seenTexts.contains(key)) continue;
            seenTexts.insert(key);
            ++out.texts;
            const test::TextContrast c = test::measureText(image, t.box);
            if (c.ratio >= kit::kBoldTextContrast) continue;
            ADD_FAILURE() << where.toStdString() << " under " << theme << ": \"" << t.text.left(60).toStdString()
                          << "\" (" << t.widget->metaObject()->className() << ") reaches "
                          << QString::number(c.ratio, 'f', 2).toStdString() << ":1, "
                          << c.text.name().toStdString() << " on " << c.beneath.name().toStdString();
        }
        for (const test::DrawnSymbol& sym : test::huedSymbols(window)) {
            if (seenSymbols.contains(sym.widget.data())) continue;
            seenSymbols.insert(sym.widget.data());
            ++out.symbols;
            const test::TextContrast c = test::measureText(image, sym.box);
            // VIGIL_CONTRAST_LOG lists every symbol read, to compare themes.
            if (qEnvironmentVariableIsSet("VIGIL_CONTRAST_LOG"))
                std::cout << theme << " | " << where.toStdString() << " | " << sym.name.toStdString() << " | "
                          << QString::number(c.ratio, 'f', 2).toStdString() << " | " << c.text.name().toStdString()
                          << " on " << c.beneath.name().toStdString() << '\n';
            if (c.ratio >= 3.0) continue;
            ADD_FAILURE() << where.toStdString() << " under " << theme << ": symbol \"" << sym.name.toStdString()
                          << "\" (" << sym.widget->metaObject()->className() << ") reaches "
                          << QString::number(c.ratio, 'f', 2).toStdString() << ":1, " << c.text.name().toStdString()
                          << " on " << c.beneath.name().toStdString();
        }
        if (!handles) return;
        for (const test::DrawnScrollHandle& h : test::scrollHandles(window)) {
            if (seenBars.contains(h.bar.data())) continue;
            seenBars.insert(h.bar.data());
            const bool inner = isInnerBar(h.bar);
            out.innerHandle = out.innerHandle || inner;
            const test::HandleContrast c = test::measureHandle(image, h);
            if (c.ratio >= kHandleContrast) continue;
            ADD_FAILURE() << where.toStdString() << " under " << theme << ": the " << (inner ? "list's" : "page's")
                          << " scroll handle reaches " << QString::number(c.ratio, 'f', 2).toStdString() << ":1, "
                          << c.handle.name().toStdString() << " on the track's " << c.track.name().toStdString();
        }
    });
    EXPECT_GT(out.texts, 0) << where.toStdString() << " under " << theme << ": no text found";
    return out;
}

class EveryTextReads : public ::testing::TestWithParam<ThemeCase> {
protected:
    void SetUp() override { ThemeManager::shared().setCurrentTheme(GetParam().kind); }
    void TearDown() override { ThemeManager::shared().setCurrentTheme(AppTheme::Standard); }
};

QStringList titlesOf(const QList<SidebarItem>& items) {
    QStringList out;
    for (const SidebarItem& i : items) out << i.title;
    return out;
}

// Every page of every persona, each once, with a process list long enough
// for the Sensors page's list to scroll; visit(view, where) reads it.
void forEveryDashboardPage(const std::function<void(SettingsView&, const QString& title, const QString& where)>& visit) {
    auto runner = test::FakeCommandRunner::install();
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    test::MonitorRig monitor;
    QList<test::ProcessLine> processes;
    for (int i = 0; i < 12; ++i)
        processes.push_back({501 + i, 40.0 - 3 * i, QStringLiteral("/usr/bin/worker%1").arg(i)});
    monitor.publish(processes);
    QStringList shown;
    for (const WorkspacePersona& persona : WorkspacePersona::allCases()) {
        Settings::shared().setValue(SettingKeys::WorkspacePersona, persona.rawValue());
        QStringList titles = titlesOf(SettingsView::suiteItems(persona.rawValue())) +
                             titlesOf(SettingsView::monitorItems(persona.rawValue())) +
                             titlesOf(SettingsView::utilityItems());
        titles.removeIf([&](const QString& t) { return shown.contains(t); });
        if (titles.isEmpty()) continue;
        SettingsView view(&ThemeManager::shared(), monitor.monitor.get(), titles.first());
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(SettingsView::Width, SettingsView::Height);
        view.show();
        for (const QString& title : titles) {
            view.setSelectedSidebarItem(title);
            settle(&view);
            visit(view, title, persona.rawValue() + QStringLiteral(" / ") + title);
            shown << title;
        }
    }
}

}  // namespace

// Every sidebar title of every persona, each page once: its texts, its hued
// symbols and its scroll handles, the page's own and the lists inside it
// (the Sensors page's top processes, the co-pilot's audit cards).
TEST_P(EveryTextReads, OnEveryDashboardPage) {
    QStringList shown;
    QStringList withInnerList;
    int symbols = 0;
    bool sawPresetIcons = false;
    forEveryDashboardPage([&](SettingsView& view, const QString& title, const QString& where) {
        const WindowReading r = expectEverythingReads(&view, where, GetParam().name, true);
        shown << title;
        symbols += r.symbols;
        if (r.innerHandle) withInnerList << title;
        // Seven preset icons, the header's shield and the banner's icon.
        if (title == QStringLiteral("Performance Presets")) sawPresetIcons = r.symbols >= 9;
    });
    // Every page of the routing table was shown.
    QStringList routed = routedTitles();
    routed.sort();
    shown.sort();
    EXPECT_EQ(shown, routed);
    EXPECT_GT(symbols, 0);
    EXPECT_TRUE(sawPresetIcons);
    EXPECT_TRUE(withInnerList.contains(QStringLiteral("Sensors"))) << withInnerList.join(u',').toStdString();
    EXPECT_TRUE(withInnerList.contains(QStringLiteral("AI Co-Pilot"))) << withInnerList.join(u',').toStdString();
}

// The five tabs and the AI tab's four sub-tabs: texts and hued symbols.
TEST_P(EveryTextReads, OnEveryPopoverTab) {
    test::Popover popover;
    popover.show();
    const QStringList names = {QStringLiteral("CPU"), QStringLiteral("Network"), QStringLiteral("Disk"),
                               QStringLiteral("Memory"), QStringLiteral("AI")};
    ASSERT_EQ(popover.tabs().size(), names.size());
    int symbols = 0;
    for (int i = 0; i < names.size(); ++i) {
        popover.tabs()[i]->click();
        settle(&popover.window);
        if (names[i] != QStringLiteral("AI")) {
            symbols += expectEverythingReads(&popover.window, QStringLiteral("Popover ") + names[i], GetParam().name,
                                             false)
                           .symbols;
            continue;
        }
        auto* ai = qobject_cast<AITabView*>(popover.view->currentTabView());
        ASSERT_NE(ai, nullptr);
        ASSERT_EQ(ai->subTabButtonList().size(), 4);
        for (SubTabButton* sub : ai->subTabButtonList()) {
            sub->click();
            settle(&popover.window);
            symbols += expectEverythingReads(&popover.window, QStringLiteral("Popover AI / ") + sub->text(),
                                             GetParam().name, false)
                           .symbols;
        }
    }
    EXPECT_GT(symbols, 0);
}

// The copy button's passing "Copied Spec Report!" state: its green label on
// the green tint reads under every theme.
TEST_P(EveryTextReads, OnTheCopiedSpecReport) {
    auto runner = test::FakeCommandRunner::install();
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    test::MonitorRig monitor;
    SettingsView view(&ThemeManager::shared(), monitor.monitor.get(), QStringLiteral("System Info"));
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(SettingsView::Width, SettingsView::Height);
    view.show();
    settle(&view);
    auto* copy = view.findChild<kit::FilledButton*>(QStringLiteral("copySpecReport"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    ASSERT_EQ(copy->text(), QStringLiteral("Copied Spec Report!"));
    test::waitUntil([&view] { return atRest(&view); }, 1000);
    ASSERT_EQ(copy->text(), QStringLiteral("Copied Spec Report!"));
    int measured = 0;
    test::forEachScrollPosition(&view, [&](const QImage& image) {
        for (const test::DrawnText& t : test::drawnTexts(&view)) {
            if (t.widget != copy || measured > 0 || t.text != QStringLiteral("Copied Spec Report!")) continue;
            ++measured;
            const test::TextContrast c = test::measureText(image, t.box);
            EXPECT_GE(c.ratio, kit::kBoldTextContrast) << GetParam().name << ": " << c.text.name().toStdString()
                                                      << " on " << c.beneath.name().toStdString();
        }
    });
    EXPECT_EQ(measured, 1);
}

// Each preset in turn is the active one: its icon on the banner's tint and
// on the active card's stronger tint, and every other card's icon on its
// faint one.
TEST_P(EveryTextReads, OnThePresetsPageWithEachPresetActive) {
    auto runner = test::FakeCommandRunner::install();
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    test::MonitorRig monitor;
    PresetManager& presets = PresetManager::shared();
    SettingsView view(&ThemeManager::shared(), monitor.monitor.get(), QStringLiteral("Performance Presets"));
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(SettingsView::Width, SettingsView::Height);
    view.show();
    for (const PerformancePreset& preset : PerformancePreset::allCases()) {
        presets.applyPreset(preset);
        ASSERT_TRUE(test::waitUntil([&] { return !presets.isExecuting(); }, 10000)) << preset.rawValue().toStdString();
        settle(&view);
        const int n = expectEverythingReads(&view, QStringLiteral("Presets with ") + preset.rawValue() +
                                                        QStringLiteral(" active"),
                                            GetParam().name, false)
                          .symbols;
        EXPECT_GE(n, 9) << preset.rawValue().toStdString();
    }
    presets.applyPreset(PerformancePreset::vanillaMac);
    test::waitUntil([&] { return !presets.isExecuting(); }, 10000);
}

INSTANTIATE_TEST_SUITE_P(Themes, EveryTextReads, ::testing::ValuesIn(kThemes),
                         [](const ::testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });
