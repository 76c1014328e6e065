// The preset menu and the preset configurator page, driving the shared preset
// manager whose shell lines only reach a recording fake runner.
#include <QAction>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "services/PresetManager.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/PerformancePresetsView.h"
#include "ui/PresetMenuView.h"
#include "ui/kit/text.h"
#include "ui/snapshot_util.h"

using namespace vigil;

namespace {

// Shell lines succeed silently; process searches find nothing; lines that
// contain failWith fail with status 1 and that text as output.
struct FakeShell {
    // Every command goes to this recording fake for as long as the struct lives.
    std::shared_ptr<test::FakeCommandRunner> fake = test::FakeCommandRunner::install();
    // Empty means nothing fails; the responder captures this, so setting it after construction,
    // before a run, still takes effect.
    QString failWith;
    FakeShell() {
        // Matches any program whose path ends in zsh, while shellLines counts only calls to
        // /bin/zsh.
        fake->respond([](const QString& p, const QStringList&) { return p.endsWith(QLatin1String("zsh")); },
                      [this](const CommandRequest& r) {
                          // Argument 1 is taken as the shell line; value() gives an empty string
                          // when it is absent, which then neither fails nor counts as pgrep.
                          const QString line = r.arguments.value(1);
                          if (!failWith.isEmpty() && line.contains(failWith))
                              return test::FakeCommandRunner::result(QStringLiteral("not permitted"), 1);
                          // pgrep's exit status 1 means no match, so every process search reports
                          // no processes.
                          return line.startsWith(QLatin1String("pgrep")) ? test::FakeCommandRunner::result(QString(), 1)
                                                                          : test::FakeCommandRunner::result(QString());
                      });
    }
    // Counts the recorded /bin/zsh calls, the number of shell lines a preset ran.
    int shellLines() const { return int(fake->callsTo(QStringLiteral("/bin/zsh")).size()); }
};

// The 20 ms spin lets a queued run start before isExecuting is polled; without it the wait could
// end at once on a run not yet begun. Gives up after 10 s.
bool waitIdle(PresetManager& m) {
    test::spinFor(20);
    return test::waitUntil([&] { return !m.isExecuting(); }, 10000);
}

// Lays the page out at the size of a dashboard page and saves it.
void snapshot(QWidget* page, const QString& name) {
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(700, 620);
    page->show();
    test::spinFor(50);
    // Saved at the same 700 by 620 with a dark background colour behind the page.
    test::saveSnapshot(page, name, QSize(700, 620), kit::srgb(0.06, 0.07, 0.10));
}

// Menu items keep their plain text in the itemText property; text() holds the form with each &
// doubled.
QString itemText(QAction* a) { return a->property("itemText").toString(); }

}  // namespace

// Seven preset actions, a separator at index 7, then status and battery lines: ten actions in all.
TEST(PresetMenuView, ListsThePresetsWithTheCheckMarkAndTwoDisabledLines) {
    FakeShell shell;
    PresetMenuView menu(&PresetManager::shared());
    const QList<QAction*> all = menu.actions();
    ASSERT_EQ(all.size(), 10);
    EXPECT_TRUE(all[7]->isSeparator());

    const QStringList expected = {
        "Inference Max (Optimize VRAM & Max Fans)",
        "Local Training (Sleep Overrides & Core Boosting)",
        "Compile Max (Suspend Background Engines & Boost Build)",
        "Creative Max (Flush VRAM & Prioritize Renderers)",
        "Game Mode (Suspend Heavy Processes & Spool Fans)",
        "Eco Dev (Battery Saver & Pause Daemons)",
        "Vanilla Mac (Restore Defaults & Clean Helpers)",
    };
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(itemText(all[i]), expected[i]);
        // The "&" shows as itself, not as a keyboard mnemonic.
        EXPECT_EQ(all[i]->text(), QString(expected[i]).replace("&", "&&"));
        EXPECT_TRUE(all[i]->isEnabled());
        // Only the active preset carries an image: the check mark.
        EXPECT_EQ(!all[i]->icon().isNull(), i == 6) << i;
    }
    EXPECT_EQ(itemText(menu.statusAction()), QStringLiteral("Active State: Idle"));
    // Built from the manager's own batteryStatus so the test holds whatever the machine's battery
    // reports.
    EXPECT_EQ(itemText(menu.batteryAction()), QStringLiteral("Macbook Battery: ") + PresetManager::shared().batteryStatus());
    EXPECT_FALSE(menu.statusAction()->isEnabled());
    EXPECT_FALSE(menu.batteryAction()->isEnabled());
}

TEST(PresetMenuView, ChoosingAPresetRunsItAndMovesTheCheckMark) {
    FakeShell shell;
    auto& manager = PresetManager::shared();
    PresetMenuView menu(&manager);
    menu.presetActions()[5]->trigger();  // Eco Dev
    // The run starts as a task on the main thread, not inside the click.
    EXPECT_EQ(manager.activePreset(), PerformancePreset(PerformancePreset::vanillaMac));
    ASSERT_TRUE(test::waitUntil([&] { return manager.activePreset() == PerformancePreset::ecoDev; }));
    ASSERT_TRUE(waitIdle(manager));
    // At least one shell line of the run reached the fake runner.
    EXPECT_GT(shell.shellLines(), 0);

    int checked = 0;
    // Counting the checks as well means a second mark fails the test even when index 5 has one.
    for (int i = 0; i < 7; ++i) {
        const bool hasCheck = !menu.presetActions()[i]->icon().isNull();
        checked += hasCheck;
        EXPECT_EQ(hasCheck, i == 5) << i;
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(itemText(menu.statusAction()), QStringLiteral("Active State: ") + manager.currentStatus());
    // After the run the status is no longer Idle, and the disabled status line shows it.
    EXPECT_NE(manager.currentStatus(), QStringLiteral("Idle"));
}

TEST(PerformancePresetsView, ANewPageShowsTheActivePresetAndTheSeedLog) {
    FakeShell shell;
    PerformancePresetsView page(&PresetManager::shared(), &ThemeManager::shared());
    // A new page shows Vanilla Mac, the preset active at the start, with no spinner.
    EXPECT_EQ(page.badgeText(), QStringLiteral("Active Profile: Vanilla Mac"));
    EXPECT_FALSE(page.isSpinnerShown());
    EXPECT_EQ(page.bannerName(), QStringLiteral("VANILLA MAC"));
    EXPECT_EQ(page.bannerDescription(), PerformancePreset(PerformancePreset::vanillaMac).description());
    EXPECT_EQ(page.bannerBorderColor().name(QColor::HexArgb), "#400a84ff");  // the drawn border: blue at a quarter
    EXPECT_EQ(page.batteryChipText(), QStringLiteral("\U0001F50B ") + PresetManager::shared().batteryStatus());

    ASSERT_EQ(page.cards().size(), 7);
    for (PresetCard* card : page.cards())
        EXPECT_EQ(card->isActiveCard(), card->preset() == PerformancePreset::vanillaMac) << card->preset().rawValue().toStdString();

    QStringList values;
    for (TelemetryRow* row : page.modifierRows()) values << row->value();
    // Four modifier rows, here with the Vanilla Mac values.
    EXPECT_EQ(values, QStringList({"AUTO", "AUTO", "NORMAL", "DEFAULT"}));
    EXPECT_EQ(page.modifierRows()[0]->label(), QStringLiteral("Turbofan Maximum Override"));

    // A new page starts with three seed lines, the third naming the active profile.
    EXPECT_EQ(page.executionLogs(), QStringList({"macOS vigilor kernel daemon active.",
                                                 "Awaiting target performance selection...",
                                                 "Current profile: Vanilla Mac"}));
    EXPECT_EQ(page.logRows().size(), 3);
    snapshot(&page, QStringLiteral("presets_page_vanilla"));
}

TEST(PerformancePresetsView, ModifierValuesFollowThePresetAlone) {
    struct Case {
        PerformancePreset preset;
        QStringList values;
    };
    // Only Inference Max, Local Training and Eco Dev differ from the all-default row, each in a
    // different position.
    const Case cases[] = {
        {PerformancePreset::inferenceMax, {"ACTIVE (SMC KEY)", "AUTO", "NORMAL", "DEFAULT"}},
        {PerformancePreset::localTraining, {"AUTO", "ACTIVE (NO SHUTDOWN)", "NORMAL", "HIGH (NICE -5)"}},
        {PerformancePreset::compileMax, {"AUTO", "AUTO", "NORMAL", "DEFAULT"}},
        {PerformancePreset::creativeMax, {"AUTO", "AUTO", "NORMAL", "DEFAULT"}},
        {PerformancePreset::gameMode, {"AUTO", "AUTO", "NORMAL", "DEFAULT"}},
        {PerformancePreset::ecoDev, {"AUTO", "AUTO", "SUSPENDED (SIGSTOP)", "DEFAULT"}},
        {PerformancePreset::vanillaMac, {"AUTO", "AUTO", "NORMAL", "DEFAULT"}},
    };
    // Static and called with no page, so the values depend on the preset alone.
    for (const Case& c : cases) EXPECT_EQ(PerformancePresetsView::modifierValues(c.preset), c.values);
}

// Card 1 logs an Applying line as entry 3 and, after the run, a closing line equal to the
// manager's final status, five lines in all.
TEST(PerformancePresetsView, ATapLogsTheRunAndItsClosingStatus) {
    FakeShell shell;
    auto& manager = PresetManager::shared();
    PerformancePresetsView page(&manager, &ThemeManager::shared());
    bool sawSpinner = false;
    // Samples the spinner on each isExecuting change; once seen shown, the flag stays true.
    QObject::connect(&manager, &PresetManager::isExecutingChanged, &page,
                     [&] { sawSpinner = sawSpinner || page.isSpinnerShown(); });

    page.cards()[1]->click();  // Local Training
    ASSERT_TRUE(test::waitUntil([&] { return page.executionLogs().size() >= 4; }));
    EXPECT_EQ(page.executionLogs()[3], QStringLiteral("Applying Local Training system properties..."));
    ASSERT_TRUE(waitIdle(manager));
    // The closing line comes after the manager goes idle; exactly 5 means one Applying line and
    // one closing line were added.
    ASSERT_TRUE(test::waitUntil([&] { return page.executionLogs().size() == 5; }));
    EXPECT_TRUE(sawSpinner);
    EXPECT_EQ(page.executionLogs()[4], manager.currentStatus());
    // The closing line holds the final status, not the initializing one.
    EXPECT_FALSE(page.executionLogs()[4].startsWith(QLatin1String("Initializing")));
    EXPECT_EQ(page.badgeText(), QStringLiteral("Active Profile: Local Training"));
    EXPECT_TRUE(page.cards()[1]->isActiveCard());
    EXPECT_EQ(page.modifierRows()[1]->value(), QStringLiteral("ACTIVE (NO SHUTDOWN)"));
    EXPECT_EQ(page.modifierRows()[3]->value(), QStringLiteral("HIGH (NICE -5)"));
    EXPECT_EQ(page.logRows().size(), 5);

    // The active card again: runs again, two more lines.
    page.cards()[1]->click();
    ASSERT_TRUE(test::waitUntil([&] { return page.executionLogs().size() == 7; }, 10000));
    EXPECT_EQ(page.executionLogs()[5], QStringLiteral("Applying Local Training system properties..."));
}

TEST(PerformancePresetsView, AFailingRunEndsWithTheErrorLine) {
    FakeShell shell;
    // Any shell line containing "purge" fails with status 1 and "not permitted".
    shell.failWith = QStringLiteral("purge");
    auto& manager = PresetManager::shared();
    PerformancePresetsView page(&manager, &ThemeManager::shared());
    page.cards()[0]->click();  // Inference Max purges first
    ASSERT_TRUE(test::waitUntil([&] { return page.executionLogs().size() == 5; }, 10000));
    // The run ends on an error line naming the failed command, and the manager's status holds the
    // same text.
    EXPECT_TRUE(page.executionLogs()[4].startsWith(QLatin1String("Error: Command [")));
    EXPECT_EQ(page.executionLogs()[4], manager.currentStatus());
}

TEST(PerformancePresetsView, APresetAppliedFromTheMenuShowsOnANewPageButNotInItsLog) {
    FakeShell shell;
    auto& manager = PresetManager::shared();
    // Started on the manager with no page in existence, so no page could have logged it.
    manager.applyPreset(PerformancePreset::ecoDev);
    // Waits until the run finishes so the page is built after Eco Dev is active.
    ASSERT_TRUE(waitIdle(manager));
    PerformancePresetsView page(&manager, &ThemeManager::shared());
    EXPECT_EQ(page.badgeText(), QStringLiteral("Active Profile: Eco Dev"));
    EXPECT_EQ(page.bannerName(), QStringLiteral("ECO DEV"));
    // Same quarter alpha as the Vanilla Mac border, with the colour following the preset.
    EXPECT_EQ(page.bannerBorderColor().name(QColor::HexArgb), "#4032d74b");  // green at a quarter
    EXPECT_EQ(page.modifierRows()[2]->value(), QStringLiteral("SUSPENDED (SIGSTOP)"));
    EXPECT_EQ(page.executionLogs().size(), 3);
    // The log keeps its three seed lines, and the third still reads Vanilla Mac even though badge,
    // banner and rows show Eco Dev.
    EXPECT_EQ(page.executionLogs()[2], QStringLiteral("Current profile: Vanilla Mac"));
    for (PresetCard* card : page.cards()) EXPECT_EQ(card->isActiveCard(), card->preset() == PerformancePreset::ecoDev);
    snapshot(&page, QStringLiteral("presets_page_ecodev"));
}
