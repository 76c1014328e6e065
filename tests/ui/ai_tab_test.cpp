// The popover's AI tab: header and status pill, sub-tab selection, the
// sandbox switch, and the Optimizer, Caches and Servers sub-tabs with their
// buttons wired to recording or in-memory services.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/ai/CachesSubTab.h"
#include "ui/ai/EndpointLatencySection.h"
#include "ui/ai/LoadedModelList.h"
#include "ui/ai/MLProcessList.h"
#include "ui/ai/NeuralEngineCard.h"
#include "ui/ai/OptimizerSubTab.h"
#include "ui/ai/ServersSubTab.h"
#include "ui/ai/SubTabButton.h"
#include "ui/ai/TelemetrySubTab.h"
#include "ui/ai_fixtures.h"
#include "ui/snapshot_util.h"

using namespace vigil;
using namespace vigil::kit;
using vigil::test::AIRig;
using namespace vigil::test;
using vigil::test::model;

namespace {

// Each test gets a fresh rig and an AITabView over its workspace. The view is shown off-screen at
// 320×520 and settled once, so the sub-tabs are laid out before any check.
struct Tab {
    AIRig rig;
    std::unique_ptr<AITabView> view;
    Tab() {
        view = std::make_unique<AITabView>(rig.workspace());
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(320, 520);
        view->show();
        settle();
    }
    // This casts the shown sub-tab to T. A different sub-tab yields nullptr, which the tests use
    // to see which sub-tab is active.
    template <typename T>
    T* content() const {
        return qobject_cast<T*>(view->currentSubTab());
    }
};
}  // namespace

// The status mapping runs Offline to red, Idle to orange and Active to green, for both the pill
// text and its dot.
TEST(AITabView, HeaderAndStatusPill) {
    EXPECT_EQ(AITabView::statusText(OllamaStatus::Offline), QStringLiteral("Offline"));
    EXPECT_EQ(AITabView::statusText(OllamaStatus::Idle), QStringLiteral("Idle"));
    EXPECT_EQ(AITabView::statusText(OllamaStatus::Active), QStringLiteral("Active"));
    EXPECT_EQ(AITabView::statusDotColor(OllamaStatus::Offline), red());
    EXPECT_EQ(AITabView::statusDotColor(OllamaStatus::Idle), orange());
    EXPECT_EQ(AITabView::statusDotColor(OllamaStatus::Active), green());

    Tab t;
    EXPECT_EQ(t.view->title()->text(), QStringLiteral("LOCAL AI MONITOR"));
    EXPECT_EQ(t.view->titleSymbol()->symbolName(), QStringLiteral("sparkles"));
    EXPECT_EQ(t.view->title()->color(), kStandardAccent);
    // Before any status is set, the rig's service reports Offline.
    EXPECT_EQ(t.view->statusLabel()->text(), QStringLiteral("Offline"));
    EXPECT_EQ(t.view->statusDot()->color(), red());
    t.rig.ai.setStatus(OllamaStatus::Active);
    settle();
    EXPECT_EQ(t.view->statusLabel()->text(), QStringLiteral("Active"));
    EXPECT_EQ(t.view->statusDot()->color(), green());
    t.rig.ai.setStatus(OllamaStatus::Idle);
    settle();
    EXPECT_EQ(t.view->statusLabel()->text(), QStringLiteral("Idle"));
    EXPECT_EQ(t.view->statusDot()->color(), orange());
}

// There are four buttons in fixed order with their titles and icons. Only index 0 starts selected,
// drawn as white on the accent.
TEST(AITabView, SubTabSelection) {
    Tab t;
    const QList<SubTabButton*> buttons = t.view->subTabButtonList();
    ASSERT_EQ(buttons.size(), 4);
    const QStringList titles = {"Telemetry", "Optimizer", "Caches", "Servers"};
    const QStringList icons = {"chart.bar.xaxis", "bolt.fill", "trash.fill", "network"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->title(), titles[i]);
        EXPECT_EQ(buttons[i]->icon(), icons[i]);
        EXPECT_EQ(buttons[i]->isSelectedTab(), i == 0);
    }
    EXPECT_EQ(buttons[0]->background(), kStandardAccent);
    EXPECT_EQ(buttons[0]->foreground(), white());
    EXPECT_EQ(buttons[1]->foreground(), secondaryLabel());
    EXPECT_NE(t.content<TelemetrySubTab>(), nullptr);

    // Clicking a button sets selectedSubTab to its index and swaps in that sub-tab's content.
    buttons[2]->click();
    EXPECT_EQ(t.view->selectedSubTab(), 2);
    EXPECT_NE(t.content<CachesSubTab>(), nullptr);
    QWidget* caches = t.view->currentSubTab();
    buttons[2]->click();  // the shown sub-tab's button changes nothing
    EXPECT_EQ(t.view->currentSubTab(), caches);
    buttons[1]->click();
    EXPECT_NE(t.content<OptimizerSubTab>(), nullptr);
    buttons[3]->click();
    EXPECT_NE(t.content<ServersSubTab>(), nullptr);

    // Out of range: Telemetry's content, no button highlighted.
    for (int index : {7, -1, 4}) {
        // Out-of-range indices (7, -1 and 4) fall back to Telemetry's content and leave every
        // button unlit.
        t.view->setSelectedSubTab(index);
        EXPECT_NE(t.content<TelemetrySubTab>(), nullptr) << index;
        for (SubTabButton* b : buttons) EXPECT_FALSE(b->isSelectedTab()) << index;
    }
    // From an out-of-range value back to 0: the same content stays, the button lights up.
    QWidget* telemetry = t.view->currentSubTab();
    buttons[0]->click();
    EXPECT_EQ(t.view->currentSubTab(), telemetry);
    EXPECT_TRUE(buttons[0]->isSelectedTab());

    // A theme change recolours the title and the selected button at once.
    ThemeManager::shared().setCurrentTheme(AppTheme::Cyberpunk);
    settle();
    // Cyberpunk's accent reaches the title, its symbol and the selected button's background.
    EXPECT_EQ(t.view->title()->color(), kCyberpunkAccent);
    EXPECT_EQ(t.view->titleSymbol()->color(), kCyberpunkAccent);
    EXPECT_EQ(buttons[0]->background(), kCyberpunkAccent);
}

// The sandbox switch writes the service's demo flag and nothing else.
TEST(AITabView, SandboxSwitchWritesOnlyTheDemoFlag) {
    Tab t;
    auto* telemetry = t.content<TelemetrySubTab>();
    ASSERT_NE(telemetry, nullptr);
    SandboxSwitchRow* sw = telemetry->sandboxSwitch();
    EXPECT_EQ(sw->label()->text(), QStringLiteral("Offline Developer Sandbox"));
    // The rig's service starts in demo mode, so the switch starts checked with the desktop symbol.
    EXPECT_TRUE(t.rig.ai.demoMode());
    EXPECT_TRUE(sw->toggle()->isChecked());
    EXPECT_EQ(sw->symbol()->symbolName(), QStringLiteral("play.desktopcomputer"));
    EXPECT_EQ(sw->fill(), withOpacity(kStandardAccent, 0.08));

    // The samples are loaded before the spies exist, so the spies count only what the toggle
    // itself causes.
    t.rig.fillSamples();
    QSignalSpy demo(&t.rig.ai, &LocalAIService::demoModeChanged);
    QSignalSpy models(&t.rig.ai, &LocalAIService::activeModelsChanged);
    QSignalSpy ports(&t.rig.ai, &LocalAIService::activeLocalPortsChanged);
    sw->toggle()->click();
    settle();
    EXPECT_FALSE(t.rig.ai.demoMode());
    EXPECT_EQ(demo.count(), 1);
    // With demo off, the symbol changes to the shield variant.
    EXPECT_EQ(sw->symbol()->symbolName(), QStringLiteral("network.badge.shield.half.filled"));
    // Nothing else moves: no scan, no clearing; the samples stay until the next cycle.
    EXPECT_EQ(models.count(), 0);
    EXPECT_EQ(ports.count(), 0);
    EXPECT_EQ(t.rig.ai.activeModels().size(), 2);
    EXPECT_EQ(t.rig.runner->callCount(), 0);
    // The flag is not persisted: no "demoMode" key appears in Settings.
    EXPECT_FALSE(Settings::shared().contains(QStringLiteral("demoMode")));

    // The value it already shows: nobody is told.
    SandboxSwitchRow::apply(&t.rig.ai, false);
    // Applying the value already in place emits nothing, so the count stays at one signal.
    EXPECT_EQ(demo.count(), 1);
    // The flag changed elsewhere: the switch follows.
    t.rig.ai.setDemoMode(true);
    settle();
    EXPECT_TRUE(sw->toggle()->isChecked());
    EXPECT_EQ(sw->symbol()->symbolName(), QStringLiteral("play.desktopcomputer"));
}

TEST(AITabView, TelemetryRowsSurviveRefreshesAndKeepTheScrollPosition) {
    Tab t;
    // At 300 pixels high, the telemetry content is tall enough to scroll past 40.
    t.view->resize(320, 300);
    t.rig.ai.setStatus(OllamaStatus::Active);
    t.rig.ai.setActiveModels(LocalAIService::sampleModels());
    t.rig.monitorRig.publish({{700, 30, "/usr/bin/python3"}, {701, 20, "/usr/local/bin/ollama"}});
    settle();
    auto* telemetry = t.content<TelemetrySubTab>();
    ASSERT_NE(telemetry, nullptr);
    EXPECT_EQ(telemetry->modelList()->countLabel()->text(), QStringLiteral("2 Loaded"));
    QWidget* modelRow = telemetry->modelList()->rowAt(0);
    QWidget* processRow = telemetry->processList()->rows()->rowAt(0);
    QScrollBar* bar = t.view->scrollArea()->verticalScrollBar();
    // The maximum must exceed 40, or setValue would clamp and the check below would prove nothing.
    ASSERT_GT(bar->maximum(), 40);
    bar->setValue(40);
    // Three cycles reassign the same models, republish the same pids with new CPU values, and set
    // ANE usage to 40, 41 and 42.
    for (int i = 0; i < 3; ++i) {
        t.rig.ai.setActiveModels(LocalAIService::sampleModels());
        t.rig.monitorRig.publish({{700, 31, "/usr/bin/python3"}, {701, 21, "/usr/local/bin/ollama"}});
        t.rig.stats().setAneUsage(40 + i);
        settle();
    }
    // Rows rebuilt or content relaid from scratch would move the bar; it must stay at 40.
    EXPECT_EQ(bar->value(), 40);
    EXPECT_EQ(telemetry->modelList()->rowAt(0), modelRow);
    EXPECT_EQ(telemetry->processList()->rows()->rowAt(0), processRow);
    // The last cycle set ANE usage to 42, shown as "42.0%".
    EXPECT_EQ(telemetry->neuralEngineCard()->loadLabel()->text(), QStringLiteral("42.0%"));
}

TEST(OptimizerSubTab, CardsBindTheSwitchesAndTheSetting) {
    // The smart-pause setting is cleared first so card 4 starts unchecked; it is removed again at
    // the end.
    Settings::shared().remove(SettingKeys::SmartPauseEnabled);
    Tab t;
    t.view->setSelectedSubTab(1);
    auto* opt = t.content<OptimizerSubTab>();
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(opt->header()->text(), QStringLiteral("DEVELOPER WORKSPACE SUITE"));
    ASSERT_EQ(opt->cards().size(), 5);
    const auto& texts = OptimizerSubTab::cardTexts();
    EXPECT_EQ(texts[0].title, QStringLiteral("Xcode Compiler VRAM Shield"));
    EXPECT_EQ(texts[0].badge, QStringLiteral("AUTO-PAUSE"));
    EXPECT_EQ(texts[1].badge, QStringLiteral("PRIMING"));
    EXPECT_EQ(texts[2].title, QStringLiteral("Docker / Colima VM Auto-Sleep"));
    EXPECT_EQ(texts[3].description, QStringLiteral("Auto-ejects models and hibernates VM containers on battery below 30%"));
    EXPECT_EQ(texts[4].title, QStringLiteral("Smart Pause Thermal Protector"));
    EXPECT_TRUE(texts[4].badge.isEmpty());
    // Only four badges exist, because the fifth card's badge text is empty.
    EXPECT_EQ(opt->badges().size(), 4);
    EXPECT_EQ(helpText(opt->cards()[1]),
              QStringLiteral("Instantly primes and spins up fans to 100% when active builds start to prevent thermal CPU "
                             "throttling"));
    // Every card starts unchecked, with an empty square in secondaryLabel.
    for (CheckboxToggle* c : opt->cards()) {
        EXPECT_FALSE(c->isChecked());
        EXPECT_EQ(c->box()->symbolName(), QStringLiteral("square"));
        EXPECT_EQ(c->box()->color(), secondaryLabel());
    }

    // A click on the card's text (not only its box) toggles it.
    CheckboxToggle* first = opt->cards()[0];
    // The target is the first child widget of the card's label. The press and release are mapped
    // into the card's coordinates and sent to the card itself.
    QWidget* textChild = first->label()->findChildren<QWidget*>().value(0);
    ASSERT_NE(textChild, nullptr);
    const QPoint at = textChild->mapTo(first, textChild->rect().center());
    QSignalSpy compile(&t.rig.ai, &LocalAIService::compileAutoSuspendEnabledChanged);
    QMouseEvent press(QEvent::MouseButtonPress, at, first->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, first->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(first, &press);
    QCoreApplication::sendEvent(first, &release);
    settle();
    // The click sets the service's compile flag, with exactly one signal, and turns the box into
    // an accent checkmark.
    EXPECT_TRUE(t.rig.ai.compileAutoSuspendEnabled());
    EXPECT_EQ(compile.count(), 1);
    EXPECT_EQ(first->box()->symbolName(), QStringLiteral("checkmark.square.fill"));
    EXPECT_EQ(first->box()->color(), kStandardAccent);

    // Cards 1–3 set three more service flags. Card 4 writes the SmartPauseEnabled setting instead
    // of a service flag.
    opt->cards()[1]->click();
    opt->cards()[2]->click();
    opt->cards()[3]->click();
    EXPECT_TRUE(t.rig.ai.buildTurboEnabled());
    EXPECT_TRUE(t.rig.ai.vmAutoSleepEnabled());
    EXPECT_TRUE(t.rig.ai.batteryShieldEnabled());
    opt->cards()[4]->click();
    EXPECT_TRUE(Settings::shared().boolValue(SettingKeys::SmartPauseEnabled));
    // A second click on card 2 clears vmAutoSleep again.
    opt->cards()[2]->click();
    EXPECT_FALSE(t.rig.ai.vmAutoSleepEnabled());

    // The shield's status row appears with the held processes and goes with them.
    EXPECT_FALSE(opt->shieldStatusRow()->isVisibleTo(opt));
    // The status row tracks the count of suspended pids: one, then two, and it hides at zero.
    t.rig.ai.setSuspendedPIDs({4711});
    settle();
    EXPECT_TRUE(opt->shieldStatusRow()->isVisibleTo(opt));
    EXPECT_EQ(opt->shieldStatusLabel()->text(), QStringLiteral("VRAM Shield Active: Suspending 1 local AI process(es)"));
    t.rig.ai.setSuspendedPIDs({4711, 4712});
    settle();
    EXPECT_EQ(opt->shieldStatusLabel()->text(), QStringLiteral("VRAM Shield Active: Suspending 2 local AI process(es)"));
    t.rig.ai.setSuspendedPIDs({});
    settle();
    EXPECT_FALSE(opt->shieldStatusRow()->isVisibleTo(opt));

    ThemeManager::shared().setCurrentTheme(AppTheme::Cyberpunk);
    settle();
    // After the theme change, the checked first box takes the new accent, while card 2, unchecked
    // again, stays secondaryLabel.
    EXPECT_EQ(first->box()->color(), kCyberpunkAccent);
    EXPECT_EQ(opt->cards()[2]->box()->color(), secondaryLabel());
    EXPECT_EQ(opt->headerSymbol()->color(), kCyberpunkAccent);
    // The setting is left as it was found for later tests.
    Settings::shared().remove(SettingKeys::SmartPauseEnabled);
}

TEST(OptimizerSubTab, DividersAreTheStandardLineOnAFaintWhiteBackground) {
    Tab t;
    t.view->setSelectedSubTab(1);
    auto* opt = t.content<OptimizerSubTab>();
    ASSERT_NE(opt, nullptr);
    settle();
    // Dividers are found by their object name among the optimizer's children.
    const auto dividers = opt->findChildren<kit::Divider*>(QStringLiteral("policyDivider"));
    ASSERT_EQ(dividers.size(), 4);  // between the five cards, none after the last
    for (kit::Divider* d : dividers) {
        // The popover's standard divider line, as visible as everywhere else...
        EXPECT_EQ(d->lineColor(), QColor(255, 255, 255, 38));
        // ...drawn over white at 5 %.
        EXPECT_EQ(d->background(), kit::withOpacity(kit::white(), 0.05));
        EXPECT_EQ(d->height(), 1);
    }
    // Rendered over black, the line is brighter than a lone 5 % white line.
    QImage img(dividers[0]->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    dividers[0]->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_GE(qRed(img.pixel(img.width() / 2, 0)), 45);
    // A 320×620 snapshot of the whole tab is stored under this name.
    test::saveSnapshot(t.view.get(), QStringLiteral("ai_tab_optimizer_dividers"), QSize(320, 620));
}

TEST(CachesSubTab, FiguresAndChipColours) {
    const QColor accent = kCyberpunkAccent;
    ModelCacheFile a, b;
    a.size = 4724464640LL;
    b.size = 4664066544LL;
    EXPECT_EQ(CachesSubTab::modelTotalText({}), QStringLiteral("0.0 GB Total"));
    // 4724464640 + 4664066544 = 9388531184 bytes, and 9388531184 / 1073741824 ≈ 8.74, which shows
    // as 8.7 at one decimal.
    EXPECT_EQ(CachesSubTab::modelTotalText({a, b}), QStringLiteral("8.7 GB Total"));
    ModelCacheFile huge;
    huge.size = std::numeric_limits<qint64>::max();
    // The sum of two maxima is expected to stop at the qint64 maximum, 2^63 − 1 bytes, whose
    // quotient by 2^30 shows as 8589934592.0. A wrapped sum would have turned negative.
    EXPECT_EQ(CachesSubTab::modelTotalText({huge, huge}), QStringLiteral("8589934592.0 GB Total"));  // held, not wrapped
    // Per-file sizes use two decimals. One MiB is about 0.00098 GB and shows as 0.00.
    EXPECT_EQ(CachesSubTab::modelFileSizeText(4724464640LL), QStringLiteral("4.40 GB"));
    EXPECT_EQ(CachesSubTab::modelFileSizeText(1048576), QStringLiteral("0.00 GB"));
    // Build caches use the same 2^30 divisor: 42450000000 bytes ≈ 39.535 gives "39.53", and
    // 8210000000 ≈ 7.646 gives "7.65".
    EXPECT_EQ(CachesSubTab::buildCacheSizeText(42450000000LL), QStringLiteral("39.53 GB"));
    EXPECT_EQ(CachesSubTab::buildCacheSizeText(8210000000LL), QStringLiteral("7.65 GB"));
    EXPECT_EQ(CachesSubTab::buildCacheSizeText(0), QStringLiteral("0.00 GB"));
    // Toolchain sizes use MB of 1048576 bytes, so 188743680 = 180 × 1048576 gives "180.0 MB".
    EXPECT_EQ(CachesSubTab::toolchainSizeText(188743680), QStringLiteral("180.0 MB"));
    EXPECT_EQ(CachesSubTab::toolchainSizeText(1048576), QStringLiteral("1.0 MB"));
    // Type chips compare exactly and with case. Only "Ollama" is blue; "ollama" and anything else
    // fall back to the accent.
    EXPECT_EQ(CachesSubTab::typeChipColor(QStringLiteral("Ollama"), accent), blue());
    EXPECT_EQ(CachesSubTab::typeChipColor(QStringLiteral("HuggingFace"), accent), accent);
    EXPECT_EQ(CachesSubTab::typeChipColor(QStringLiteral("ollama"), accent), accent);
    // Manager chips map exact "mise" to the accent and exact "nvm" to blue. Anything else, "NVM"
    // and "Mise" included, is green.
    EXPECT_EQ(CachesSubTab::managerChipColor(QStringLiteral("mise"), accent), accent);
    EXPECT_EQ(CachesSubTab::managerChipColor(QStringLiteral("nvm"), accent), blue());
    EXPECT_EQ(CachesSubTab::managerChipColor(QStringLiteral("asdf"), accent), green());
    EXPECT_EQ(CachesSubTab::managerChipColor(QStringLiteral("NVM"), accent), green());
    EXPECT_EQ(CachesSubTab::managerChipColor(QStringLiteral("Mise"), accent), green());
}

TEST(CachesSubTab, EmptyStates) {
    Tab t;
    // An empty file list is set before the Caches sub-tab is selected.
    t.rig.ai.setCachedModelFiles({});
    t.view->setSelectedSubTab(2);
    auto* caches = t.content<CachesSubTab>();
    ASSERT_NE(caches, nullptr);
    EXPECT_EQ(caches->modelTotal()->text(), QStringLiteral("0.0 GB Total"));
    EXPECT_TRUE(caches->modelEmptyLine()->isVisibleTo(caches));
    // Only a substring is checked, so the empty line may carry more text around it.
    EXPECT_NE(caches->modelEmptyLine()->findChild<Text*>()->text().indexOf(QStringLiteral("Model cache is completely clean")),
              -1);
    EXPECT_TRUE(caches->toolchainEmptyLine()->isVisibleTo(caches));
    EXPECT_EQ(caches->toolchainEmptyLine()->findChild<Text*>()->text(),
              QStringLiteral("No redundant developer toolchains found"));
    // Both tiles show, 0 bytes included, with enabled buttons.
    EXPECT_EQ(caches->derivedDataTile().label->text(), QStringLiteral("Xcode DerivedData"));
    EXPECT_EQ(caches->derivedDataTile().figure->text(), QStringLiteral("0.00 GB"));
    EXPECT_EQ(caches->packagesTile().label->text(), QStringLiteral("Swift Packages"));
    EXPECT_EQ(caches->derivedDataTile().purge->labelText(), QStringLiteral("Purge Xcode"));
    EXPECT_EQ(caches->packagesTile().purge->labelText(), QStringLiteral("Purge SPM"));
    EXPECT_TRUE(caches->derivedDataTile().purge->isEnabled());
}

TEST(CachesSubTab, SampleRowsAndTheirButtons) {
    Tab t;
    t.rig.ai.setCachedModelFiles(SampleData::modelFiles());
    t.view->setSelectedSubTab(2);
    auto* caches = t.content<CachesSubTab>();
    ASSERT_NE(caches, nullptr);
    EXPECT_EQ(caches->modelTotal()->text(), QStringLiteral("8.7 GB Total"));
    ASSERT_EQ(caches->modelRows()->keys().size(), 4);
    QStringList sizes, chips;
    for (int i = 0; i < 4; ++i) {
        sizes << caches->modelRowAt(i)->sizeLabel()->text();
        chips << caches->modelRowAt(i)->typeChip()->label()->text();
    }
    // The sample sizes shown at two decimals; the last two files are below 0.005 GB.
    EXPECT_EQ(sizes, QStringList({"4.40 GB", "4.34 GB", "0.00 GB", "0.00 GB"}));
    for (int i = 0; i < 4; ++i) {
        // Chip colours follow typeChipColor with the Standard accent: blue for "Ollama", the
        // accent otherwise.
        const QColor expected = chips[i] == QStringLiteral("Ollama") ? blue() : kStandardAccent;
        EXPECT_EQ(caches->modelRowAt(i)->typeChip()->label()->color(), expected) << chips[i].toStdString();
        EXPECT_EQ(caches->modelRowAt(i)->deleteButton()->size(), QSize(22, 22));
        EXPECT_EQ(caches->modelRowAt(i)->deleteButton()->symbolName(), QStringLiteral("trash.fill"));
        EXPECT_EQ(caches->modelRowAt(i)->nameLabel()->elideMode(), Qt::ElideRight);
        EXPECT_EQ(caches->modelRowAt(i)->pathLabel()->elideMode(), Qt::ElideRight);
    }
    EXPECT_EQ(chips.count(QStringLiteral("Ollama")), 2);

    // Demo mode: the delete drops that row at once and lowers the total.
    const QString secondPath = caches->modelRowAt(1)->path();
    // The rig's service is still in demo mode here, so the delete only edits the in-memory list.
    caches->modelRowAt(1)->deleteButton()->click();
    settle();
    ASSERT_EQ(caches->modelRows()->keys().size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_NE(caches->modelRowAt(i)->path(), secondPath);
    // With the 4.34 GB file gone, 4.40 GB plus the two near-zero files shows as "4.4 GB Total".
    EXPECT_EQ(caches->modelTotal()->text(), QStringLiteral("4.4 GB Total"));

    // Demo off, a sample row left from demo mode: the file on disk stays.
    const QString fakeFile = test::temporaryHome() + QStringLiteral("/.ollama/models/blobs/sha256-sample");
    QDir().mkpath(QFileInfo(fakeFile).path());
    QFile f(fakeFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("weights");
    f.close();
    ModelCacheFile sample;
    sample.name = QStringLiteral("sample.gguf");
    sample.path = fakeFile;
    sample.size = 7;
    sample.type = QStringLiteral("Ollama");
    // The entry is marked as sample data. With demo off, deleting it must drop the entry from the
    // list but leave the file on disk.
    sample.isSample = true;
    t.rig.ai.setDemoMode(false);
    t.rig.ai.setCachedModelFiles({sample});
    settle();
    caches->modelRowAt(0)->deleteButton()->click();
    settle();
    EXPECT_TRUE(QFile::exists(fakeFile));
    EXPECT_TRUE(t.rig.ai.cachedModelFiles().isEmpty());
    // Removes the file written above.
    QFile::remove(fakeFile);
}

TEST(CachesSubTab, BuildCacheTilesAndToolchainsThroughTheCacheService) {
    Tab t;
    // The cache service reads the shared AI service's demo flag, not the rig's, so the shared one
    // is switched here.
    LocalAIService::shared().setDemoMode(true);  // the cache service reads the shared flag
    t.view->setSelectedSubTab(2);
    auto* caches = t.content<CachesSubTab>();
    ASSERT_NE(caches, nullptr);
    bool scanned = false;
    t.rig.cache.scanCaches([&] { scanned = true; });
    t.rig.cache.scanSDKVersions();
    // The wait holds until the cache scan's callback has fired and four SDK versions are found.
    ASSERT_TRUE(test::waitUntil([&] { return scanned && t.rig.cache.foundSDKVersions().size() == 4; }));
    settle();
    // These match buildCacheSizeText checked earlier: 39.53 and 7.65 GB.
    EXPECT_EQ(caches->derivedDataTile().figure->text(), QStringLiteral("39.53 GB"));
    EXPECT_EQ(caches->packagesTile().figure->text(), QStringLiteral("7.65 GB"));
    // Each purge zeroes only its own tile; the packages tile keeps 7.65 GB until its own button is
    // pressed.
    caches->derivedDataTile().purge->click();
    settle();
    EXPECT_EQ(caches->derivedDataTile().figure->text(), QStringLiteral("0.00 GB"));
    EXPECT_EQ(caches->packagesTile().figure->text(), QStringLiteral("7.65 GB"));
    caches->packagesTile().purge->click();
    settle();
    EXPECT_EQ(caches->packagesTile().figure->text(), QStringLiteral("0.00 GB"));
    EXPECT_EQ(caches->derivedDataTile().purge->foreground(), kStandardAccent);

    ASSERT_EQ(caches->toolchainRows()->keys().size(), 4);
    QStringList titles, managers, sizes;
    for (int i = 0; i < 4; ++i) {
        titles << caches->toolchainRowAt(i)->titleLabel()->text();
        managers << caches->toolchainRowAt(i)->managerChip()->label()->text();
        sizes << caches->toolchainRowAt(i)->sizeLabel()->text();
    }
    // Toolchains appear in the service's order, with their manager and MB size.
    EXPECT_EQ(titles, QStringList({"node v18.16.0", "node v20.9.0", "python 3.11.4", "golang 1.20.5"}));
    EXPECT_EQ(managers, QStringList({"nvm", "nvm", "mise", "asdf"}));
    EXPECT_EQ(sizes, QStringList({"180.0 MB", "190.0 MB", "300.0 MB", "400.0 MB"}));
    // Chip colours follow managerChipColor: nvm blue, mise the accent, asdf green.
    EXPECT_EQ(caches->toolchainRowAt(0)->managerChip()->label()->color(), blue());
    EXPECT_EQ(caches->toolchainRowAt(2)->managerChip()->label()->color(), kStandardAccent);
    EXPECT_EQ(caches->toolchainRowAt(3)->managerChip()->label()->color(), green());
    EXPECT_EQ(caches->toolchainRowAt(0)->deleteButton()->symbolName(), QStringLiteral("trash"));

    // Two quick presses of one delete button end like one.
    ToolchainRow* row = caches->toolchainRowAt(2);
    row->deleteButton()->click();
    row->deleteButton()->click();
    settle();
    // A second removal would leave two rows. With three, golang has moved up to index 2, where
    // python was.
    ASSERT_EQ(caches->toolchainRows()->keys().size(), 3);
    EXPECT_EQ(caches->toolchainRowAt(2)->titleLabel()->text(), QStringLiteral("golang 1.20.5"));
}

TEST(ServersSubTab, EmptyStates) {
    Tab t;
    t.view->setSelectedSubTab(3);
    auto* servers = t.content<ServersSubTab>();
    ASSERT_NE(servers, nullptr);
    // The listener count shows even at zero, while the database count stays hidden when there are
    // none.
    EXPECT_EQ(servers->listenersCount()->text(), QStringLiteral("0 Listeners"));
    EXPECT_TRUE(servers->listenersCount()->isVisibleTo(servers));
    EXPECT_EQ(servers->portsEmptyLine()->findChild<Text*>()->text(), QStringLiteral("No active local listeners found"));
    EXPECT_TRUE(servers->portsEmptyLine()->isVisibleTo(servers));
    EXPECT_FALSE(servers->databasesCount()->isVisibleTo(servers));
    EXPECT_EQ(servers->databasesEmptyLine()->findChild<Text*>()->text(),
              QStringLiteral("No active local vector databases found"));
    // With no companions, the clean line shows and both the list and its purge button stay hidden.
    EXPECT_TRUE(servers->companionsCleanLine()->isVisibleTo(servers));
    EXPECT_FALSE(servers->companionList()->isVisibleTo(servers));
    EXPECT_FALSE(servers->purgeButton()->isVisibleTo(servers));
}

TEST(ServersSubTab, RowsCountsAndButtons) {
    Tab t;
    t.rig.fillSamples();
    t.view->setSelectedSubTab(3);
    auto* servers = t.content<ServersSubTab>();
    ASSERT_NE(servers, nullptr);
    servers->setOwnPid(8815);  // redis stands in for this application's own listener
    // The five sample ports give "5 Listeners".
    EXPECT_EQ(servers->listenersCount()->text(), QStringLiteral("5 Listeners"));
    ASSERT_EQ(servers->portRows()->keys().size(), 5);
    QStringList chips;
    for (int i = 0; i < 5; ++i) chips << servers->portRowAt(i)->portChip()->label()->text();
    // Port chips keep the order of the sample port list.
    EXPECT_EQ(chips, QStringList({"Port 11434", "Port 5432", "Port 6379", "Port 3000", "Port 8000"}));
    PortRow* postgres = servers->portRowAt(1);
    EXPECT_EQ(postgres->nameLabel()->text(), QStringLiteral("postgres"));
    EXPECT_EQ(postgres->pidLabel()->text(), QStringLiteral("PID: 8812"));
    EXPECT_EQ(helpText(postgres->killButton()),
              QStringLiteral("Instantly terminate (kill -9) the conflicting process running on this port to free it up."));
    EXPECT_TRUE(postgres->hasKillButton());
    // Row 2 is redis, whose pid 8815 matches the own pid set above. So the row reports no kill
    // button, and its button is not visible.
    EXPECT_FALSE(servers->portRowAt(2)->hasKillButton());
    EXPECT_FALSE(servers->portRowAt(2)->killButton()->isVisibleTo(servers));

    // Demo mode: the kill drops the row at once; the count follows.
    postgres->killButton()->click();
    settle();
    // In demo mode the kill drops postgres, taking the count from 5 to 4 listeners, with no
    // command run.
    EXPECT_EQ(servers->listenersCount()->text(), QStringLiteral("4 Listeners"));
    EXPECT_EQ(t.rig.runner->callCount(), 0);

    // Containers: count, texts and "Hibernate" whatever their status.
    EXPECT_EQ(servers->databasesCount()->text(), QStringLiteral("2 Active"));
    VectorDatabaseRow* db = servers->databaseRowAt(0);
    EXPECT_EQ(db->hibernateButton()->labelText(), QStringLiteral("Hibernate"));
    EXPECT_TRUE(db->containerLabel()->text().startsWith(QStringLiteral("Container ID: ")));
    EXPECT_TRUE(db->portLabel()->text().startsWith(QStringLiteral("Port ")));
    auto dbs = t.rig.ai.activeVectorDBs();
    // A database marked SuspendedByBatteryShield still shows its Hibernate button.
    t.rig.ai.setVectorDatabaseStatus(1, VectorDatabaseStatus::SuspendedByBatteryShield);
    settle();
    EXPECT_TRUE(servers->databaseRowAt(1)->hibernateButton()->isVisibleTo(servers));
    // Hibernating row 0 lowers the active count from 2 to 1.
    db->hibernateButton()->click();
    settle();
    EXPECT_EQ(servers->databasesCount()->text(), QStringLiteral("1 Active"));

    // Companions: orange outline, rows, one purge button that empties the list after 1.5 s.
    EXPECT_TRUE(servers->companionList()->isVisibleTo(servers));
    ASSERT_EQ(servers->companionRows()->keys().size(), 2);
    EXPECT_TRUE(servers->companionRowAt(0)->pidLabel()->text().startsWith(QStringLiteral("PID ")));
    EXPECT_TRUE(servers->companionRowAt(0)->parentLabel()->text().startsWith(QStringLiteral("Parent IDE: ")));
    // Companion names are drawn in orange.
    EXPECT_EQ(servers->companionRowAt(0)->nameLabel()->color(), orange());
    EXPECT_EQ(servers->purgeButton()->labelText(), QStringLiteral("Purge Orphaned Helpers"));
    EXPECT_EQ(servers->purgeButton()->fill(), kStandardAccent);
    servers->purgeButton()->click();
    // One second after the purge both rows are still there. The wait then allows up to 2 s more
    // for the clean line to appear.
    test::spinFor(1000);
    EXPECT_EQ(servers->companionRows()->keys().size(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return servers->companionsCleanLine()->isVisibleTo(servers); }, 2000));
    EXPECT_FALSE(servers->purgeButton()->isVisibleTo(servers));
    // The purge also runs no command.
    EXPECT_EQ(t.rig.runner->callCount(), 0);
}

// Outside demo mode, a kill reaches the recording runner as kill -9 with the row's pid.
TEST(ServersSubTab, RealPortKillGoesThroughTheRecordingRunner) {
    Tab t;
    LocalPortInfo real{5173, QStringLiteral("vite"), 31337, false};
    t.rig.ai.setDemoMode(false);
    // The service checks, just before the signal, that the pid still listens there.
    QList<QPair<qint32, qint64>> checked;
    // The injected check records each (pid, port) pair it is asked about and always reports the
    // listener present.
    t.rig.ai.setListenerCheck([&](qint32 pid, qint64 port) {
        checked << qMakePair(pid, port);
        return true;
    });
    t.rig.ai.setActiveLocalPorts({real});
    t.view->setSelectedSubTab(3);
    auto* servers = t.content<ServersSubTab>();
    ASSERT_NE(servers, nullptr);
    ASSERT_EQ(servers->portRows()->keys().size(), 1);
    servers->portRowAt(0)->killButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return !t.rig.runner->calls().empty(); }));
    const auto calls = t.rig.runner->calls();
    bool killed = false;
    for (const auto& c : calls)
        if (c.program.endsWith(QStringLiteral("/kill")) && c.arguments == QStringList({"-9", "31337"})) killed = true;
    EXPECT_TRUE(killed);
    // The check ran once, with pid 31337 first and port 5173 second.
    EXPECT_EQ(checked, (QList<QPair<qint32, qint64>>{{31337, 5173}}));
}

// Only the exact status "Online" prints the time with two decimals and a green pill. Every other
// spelling, empty or "Offline", prints "Offline" in red whatever the time.
TEST(EndpointLatencySection, LatencyTextAndColour) {
    struct Case {
        const char* status;
        double ms;
        const char* text;
        bool green;
    };
    const Case cases[] = {
        {"Online", 2.4, "2.40 ms", true},   {"Online", 12.1, "12.10 ms", true}, {"Online", 0, "0.00 ms", true},
        {"Offline", 0, "Offline", false},   {"online", 2.4, "Offline", false},  {"ONLINE", 3, "Offline", false},
        {"", 1, "Offline", false},          {"Offline", 5.5, "Offline", false},
    };
    for (const Case& c : cases) {
        const QString status = QString::fromUtf8(c.status);
        EXPECT_EQ(EndpointLatencySection::latencyText(status, c.ms), QString::fromUtf8(c.text)) << c.status;
        EXPECT_EQ(EndpointLatencySection::pillColor(status), c.green ? green() : red()) << c.status;
    }
}

TEST(EndpointLatencySection, SampleListInItsOrderAndAKillTriggersNoMeasurement) {
    Tab t;
    t.rig.fillSamples();
    t.rig.ai.setDemoMode(true);
    t.view->setSelectedSubTab(3);
    auto* servers = t.content<ServersSubTab>();
    ASSERT_NE(servers, nullptr);
    EndpointLatencySection* section = servers->latencySection();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->title()->text(), QStringLiteral("LOCAL WORKSPACE ENDPOINT LATENCY"));
    EXPECT_EQ(section->headerSymbol()->symbolName(), QStringLiteral("waveform.path.ecg"));
    // Before any measurement the section shows its empty line, even though the sample ports are
    // filled.
    EXPECT_TRUE(section->emptyLine()->isVisibleTo(section));
    EXPECT_EQ(section->emptyLine()->findChild<Text*>()->text(),
              QStringLiteral("No active local development servers to profile"));

    // One measurement run over the sample ports, waited for through its completion callback.
    t.rig.measure();
    settle();
    ASSERT_EQ(section->rows()->keys().size(), 5);
    QStringList names, ports, texts;
    for (int i = 0; i < 5; ++i) {
        names << section->rowAt(i)->nameLabel()->text();
        ports << section->rowAt(i)->portLabel()->text();
        texts << section->rowAt(i)->latencyLabel()->text();
        // Every sample endpoint reports online, so each text is green on a 12 % green pill, and
        // the port labels take the accent.
        EXPECT_EQ(section->rowAt(i)->latencyLabel()->color(), green());
        EXPECT_EQ(section->rowAt(i)->pill()->fill(), withOpacity(green(), 0.12));
        EXPECT_EQ(section->rowAt(i)->portLabel()->color(), kStandardAccent);
    }
    // Rows follow the sample list's order.
    EXPECT_EQ(names, QStringList({"ollama", "postgres", "redis-server", "node (next-dev)", "uvicorn (python)"}));
    EXPECT_EQ(ports, QStringList({":11434", ":5432", ":6379", ":3000", ":8000"}));
    EXPECT_EQ(texts, QStringList({"2.40 ms", "0.80 ms", "0.50 ms", "8.50 ms", "12.10 ms"}));

    // The kill edits the port list only; the latency list waits for the service's next run.
    QSignalSpy runs(&t.rig.latency, &LocalAPILatencyService::measurementFinished);
    // Killing postgres (row 1) lowers the listener count, but the latency list keeps its five rows
    // and no run finishes.
    servers->portRowAt(1)->killButton()->click();
    settle();
    EXPECT_EQ(servers->listenersCount()->text(), QStringLiteral("4 Listeners"));
    EXPECT_EQ(section->rows()->keys().size(), 5);
    EXPECT_EQ(runs.count(), 0);
}

TEST(EndpointLatencySection, LoopbackProbesShowOnlineAndOfflineInPortOrder) {
    Tab t;
    QTcpServer listening;
    // Port 0 lets the system pick a free loopback port.
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    // The closed server's port was bound and then released, so nothing listens there when it is
    // probed.
    closed.close();
    const quint16 openPort = listening.serverPort();
    t.rig.ai.setDemoMode(false);
    // The list is given in descending port order, and the section is expected to sort ascending,
    // which puts "low" first.
    t.rig.ai.setActiveLocalPorts({{qMax(openPort, closedPort), QStringLiteral("high"), 4001, false},
                                  {qMin(openPort, closedPort), QStringLiteral("low"), 4002, false}});
    t.view->setSelectedSubTab(3);
    auto* servers = t.content<ServersSubTab>();
    ASSERT_NE(servers, nullptr);
    t.rig.measure();
    settle();
    EndpointLatencySection* section = servers->latencySection();
    ASSERT_EQ(section->rows()->keys().size(), 2);
    EXPECT_EQ(section->rowAt(0)->nameLabel()->text(), QStringLiteral("low"));  // ascending ports
    for (int i = 0; i < 2; ++i) {
        LatencyRow* row = section->rowAt(i);
        // Rows are told apart by the port in their label, because which of the two ports is lower
        // depends on the system's choice.
        const bool open = row->portLabel()->text() == QStringLiteral(":") + QString::number(openPort);
        if (open) {
            EXPECT_TRUE(row->latencyLabel()->text().endsWith(QStringLiteral(" ms")));
            EXPECT_EQ(row->pillDot()->color(), green());
        } else {
            EXPECT_EQ(row->latencyLabel()->text(), QStringLiteral("Offline"));
            EXPECT_EQ(row->pillDot()->color(), red());
        }
    }
}

// Built without a workspace, the tab falls back to the shared services and creates the shared
// latency service.
TEST(AITabView, BuildingTheTabStartsTheLatencyProbes) {
    auto runner = test::FakeCommandRunner::install();
    test::StatsRig stats;
    test::MonitorRig monitor;
    // hasShared is read before the view exists, so the test shows that building the view is what
    // creates the service and starts its polling.
    const bool before = LocalAPILatencyService::hasShared();
    AITabView view(stats.stats.get(), monitor.monitor.get());
    EXPECT_FALSE(before);
    EXPECT_TRUE(LocalAPILatencyService::hasShared());
    EXPECT_TRUE(LocalAPILatencyService::shared().isPolling());
    EXPECT_EQ(view.services().latency, &LocalAPILatencyService::shared());
    EXPECT_EQ(view.services().ai, &LocalAIService::shared());
    EXPECT_EQ(view.services().buildCache, &BuildCacheService::shared());
    // Measuring goes on while Telemetry is shown; Servers shows the result when opened.
    ASSERT_TRUE(test::waitUntil([] { return LocalAPILatencyService::shared().activePortLatencies().size() == 5; }));
    view.setSelectedSubTab(3);
    auto* servers = qobject_cast<ServersSubTab*>(view.currentSubTab());
    ASSERT_NE(servers, nullptr);
    // Opening Servers afterwards shows those five results at once.
    EXPECT_EQ(servers->latencySection()->rows()->keys().size(), 5);
}
