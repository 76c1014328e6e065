// The dashboard's AI Hardware and AI Models pages.
#include <QCoreApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "ui/ProcessRow.h"
#include "ui/ai/GraphicsCoresCard.h"
#include "ui/ai/LoadedModelList.h"
#include "ui/ai/MLProcessList.h"
#include "ui/ai/NeuralEngineCard.h"
#include "ui/ai/SuspendedProcessNotice.h"
#include "ui/ai/UnifiedMemoryBlock.h"
#include "ui/ai_fixtures.h"
#include "ui/dashboard/AIHardwareView.h"
#include "ui/dashboard/AIModelsView.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/dashboard_pages.h"

using namespace vigil;
using namespace vigil::kit;
using vigil::test::AIRig;
using namespace vigil::test;

namespace {

// The y position of a widget inside the page's scrolled content.
int yIn(QWidget* w, QWidget* content) { return w->mapTo(content, QPoint(0, 0)).y(); }
}  // namespace

// The hardware page is built from stats and theme alone, and the telemetry setters feed its three
// cards.
TEST(AIHardwareView, HeaderBadgeAndTheThreeCardsInOrder) {
    AIRig rig;
    rig.ai.setStatus(OllamaStatus::Offline);  // the badge does not depend on it
    rig.stats().setGpuCoreCount(16);
    rig.stats().setGpuUsage(100);
    // An ANE power draw of 0.02 W shows as "0.0 W" at one decimal.
    rig.stats().setAneUsage(0.3);
    rig.stats().setAnePowerDraw(0.02);
    AIHardwareView page(&rig.stats(), &ThemeManager::shared());
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(720, 300);  // shorter than the four blocks: the page scrolls
    page.show();
    settle();
    EXPECT_EQ(page.title()->text(), QStringLiteral("AI HARDWARE & NEURAL ENGINE"));
    EXPECT_EQ(page.headerSymbol()->symbolName(), QStringLiteral("cpu.fill"));
    // The badge reads Active, using the accent for its text and the accent at 15 % for its fill,
    // whatever the AI status set above.
    EXPECT_EQ(page.badge()->label()->text(), QStringLiteral("Active"));
    EXPECT_EQ(page.badge()->label()->color(), kStandardAccent);
    EXPECT_EQ(page.badge()->fill(), withOpacity(kStandardAccent, 0.15));
    EXPECT_EQ(page.neuralEngineCard()->powerLabel()->text(), QStringLiteral("0.0 W"));
    EXPECT_EQ(page.graphicsCard()->coresLabel()->text(), QStringLiteral("16 Cores"));
    // A core count of 16 gives "16 Cores", and GPU usage 100 is printed at the gauge centre as
    // "100%".
    EXPECT_EQ(page.graphicsCard()->gauge()->centerText(), QStringLiteral("100%"));
    ASSERT_NE(page.memoryBlock()->card(), nullptr);
    EXPECT_EQ(page.memoryBlock()->systemItem()->label()->font().weight(), QFont::Normal);

    // Positions are compared in the scrolled content's coordinates, so the order holds even for
    // parts scrolled out of the 300-pixel view.
    QWidget* content = page.scrollArea()->content();
    const int header = yIn(page.title(), content);
    const int ane = yIn(page.neuralEngineCard(), content);
    const int memory = yIn(page.memoryBlock(), content);
    const int gpu = yIn(page.graphicsCard(), content);
    EXPECT_LT(header, ane);
    EXPECT_LT(ane, memory);
    EXPECT_LT(memory, gpu);
    // The vertical bar is always off even though the content is taller than the viewport.
    EXPECT_EQ(page.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_GT(content->height(), page.scrollArea()->viewport()->height());

    // A theme change recolours the header symbol, the badge and the cards' accents.
    ThemeManager::shared().setCurrentTheme(AppTheme::Nordic);
    settle();
    // The Nordic accent reaches the header symbol, the badge text, the ANE power label and the GPU
    // ring arc.
    EXPECT_EQ(page.headerSymbol()->color(), kNordicAccent);
    EXPECT_EQ(page.badge()->label()->color(), kNordicAccent);
    EXPECT_EQ(page.neuralEngineCard()->powerLabel()->color(), kNordicAccent);
    EXPECT_EQ(page.graphicsCard()->gauge()->ring()->arcColor(), kNordicAccent);
    // Under "Light" the page's label colours follow the light scheme.
    ThemeManager::shared().setCurrentTheme(AppTheme::Light);
    settle();
    // Under Light, the title takes the light primary label colour and the memory block title the
    // light secondary one.
    EXPECT_EQ(page.title()->color(), primaryLabel(ColorScheme::Light));
    EXPECT_EQ(page.memoryBlock()->title()->color(), secondaryLabel(ColorScheme::Light));
}

// The router maps the page name "AI Hardware" to an AIHardwareView.
TEST(AIHardwareView, TheRouterBuildsIt) {
    AIRig rig;
    DashboardContext ctx;
    ctx.statsProvider = &rig.stats();
    ctx.themeManager = &ThemeManager::shared();
    std::unique_ptr<QWidget> page(buildDashboardPage(QStringLiteral("AI Hardware"), ctx));
    EXPECT_NE(qobject_cast<AIHardwareView*>(page.get()), nullptr);
    // A context without telemetry still gives a page that shows zeros.
    DashboardContext bare;
    // makeAIHardwarePage receives a context with no stats provider at all and must still return a
    // page whose figures read zero.
    std::unique_ptr<QWidget> empty(makeAIHardwarePage(bare));
    auto* hw = qobject_cast<AIHardwareView*>(empty.get());
    ASSERT_NE(hw, nullptr);
    EXPECT_EQ(hw->neuralEngineCard()->powerLabel()->text(), QStringLiteral("0.0 W"));
}

TEST(AIModelsView, EmptyWorkspaceShowsTheCardsInOrderWithoutANoticeGap) {
    AIRig rig;
    rig.ai.setStatus(OllamaStatus::Idle);
    rig.ai.setActiveModels({});
    // Only bash is running, so the process list shows its "nothing detected" placeholder.
    rig.monitorRig.publish({{800, 5, "/usr/bin/bash"}});
    AIModelsView page(rig.workspace());
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.resize(720, 800);
    page.show();
    settle();
    EXPECT_EQ(page.title()->text(), QStringLiteral("AI MODELS & SYSTEM CACHE"));
    EXPECT_EQ(page.headerSymbol()->symbolName(), QStringLiteral("shippingbox.fill"));
    // The page host shows the count even at zero models.
    EXPECT_EQ(page.modelList()->countLabel()->text(), QStringLiteral("0 Loaded"));
    EXPECT_TRUE(page.modelList()->countLabel()->isVisible());
    EXPECT_EQ(page.modelList()->emptyLabel()->text(), QStringLiteral("No active models loaded in memory"));
    EXPECT_TRUE(page.modelList()->emptyBox()->isVisible());
    EXPECT_FALSE(page.notice()->isVisible());
    EXPECT_EQ(page.processList()->placeholder()->name(), QStringLiteral("No running AI/ML backends detected"));
    EXPECT_EQ(page.processList()->placeholder()->value(), QStringLiteral("0.0% CPU"));
    // The notice takes no room: the two cards stand 18 pt apart.
    QWidget* content = page.scrollArea()->content();
    QWidget* modelsCard = page.modelList()->parentWidget();
    QWidget* processCard = page.processList()->parentWidget();
    // The gap is the top of the process card minus the bottom of the models card. The hidden
    // notice must add nothing to it, leaving only the 18-point spacing.
    EXPECT_EQ(yIn(processCard, content) - (yIn(modelsCard, content) + modelsCard->height()), 18);
    // The deduplicator sits below the process card.
    EXPECT_LT(yIn(processCard, content), yIn(page.deduplicateButton(), content));

    // A frozen AI/ML process brings the notice between the two cards.
    rig.monitorRig.publish({{801, 5, "/usr/bin/python3"}});
    rig.monitor().toggleSuspend(801);
    // The first publish brings pid 801 into the table, the toggle freezes it, and this second
    // publish carries the frozen state to the page.
    rig.monitorRig.publish({{801, 5, "/usr/bin/python3"}});
    settle();
    EXPECT_TRUE(page.notice()->isVisible());
    // The notice appears between the two cards in the content's coordinates.
    EXPECT_GT(yIn(page.notice(), content), yIn(modelsCard, content));
    EXPECT_LT(yIn(page.notice(), content), yIn(processCard, content));
    EXPECT_EQ(page.processList()->rowAt(0)->valueLabel()->text(), QStringLiteral("FROZEN"));
}

TEST(AIModelsView, DeduplicatorZeroesAtOnceAndStaysBusyForASecondAndAHalf) {
    // 12.4 + 18.2 = 30.6 at one decimal. The per-cache text uses the same single decimal with
    // "GB".
    EXPECT_EQ(AIModelsView::totalText(12.4, 18.2), QStringLiteral("30.6 GB Cached"));
    EXPECT_EQ(AIModelsView::totalText(0, 0), QStringLiteral("0.0 GB Cached"));
    EXPECT_EQ(AIModelsView::cacheSizeText(12.4), QStringLiteral("12.4 GB"));

    AIRig rig;
    AIModelsView page(rig.workspace());
    page.setAttribute(Qt::WA_DontShowOnScreen);
    page.show();
    settle();
    EXPECT_EQ(page.dedupTitle()->text(), QStringLiteral("LOCAL MODEL & CACHE DEDUPLICATOR"));
    // Without setup, the page shows 12.4 and 18.2 GB from the rig's cache service, which totals
    // 30.6 GB.
    EXPECT_EQ(page.totalLabel()->text(), QStringLiteral("30.6 GB Cached"));
    EXPECT_EQ(page.huggingFaceRow()->labelText()->text(), QStringLiteral("Hugging Face Hub Weights"));
    EXPECT_EQ(page.huggingFaceRow()->pathText()->text(), QStringLiteral("~/.cache/huggingface"));
    EXPECT_EQ(page.huggingFaceRow()->sizeText()->text(), QStringLiteral("12.4 GB"));
    EXPECT_EQ(page.ollamaRow()->labelText()->text(), QStringLiteral("Ollama Model Registries"));
    EXPECT_EQ(page.ollamaRow()->pathText()->text(), QStringLiteral("~/.ollama/models"));
    EXPECT_EQ(page.ollamaRow()->sizeText()->text(), QStringLiteral("18.2 GB"));
    EXPECT_EQ(page.deduplicateButton()->labelText(), QStringLiteral("Deduplicate"));
    EXPECT_EQ(page.deduplicateButton()->symbolName(), QStringLiteral("trash.fill"));
    EXPECT_EQ(page.deduplicateButton()->foreground(), red());
    EXPECT_FALSE(page.busySpinner()->isVisible());

    // The click zeroes the figures at once, on the page and in the cache service alike. It then
    // starts a busy period with the button disabled and the spinner shown.
    page.deduplicateButton()->click();
    settle();
    EXPECT_TRUE(page.isPurgingCache());
    EXPECT_FALSE(page.deduplicateButton()->isEnabled());
    EXPECT_TRUE(page.busySpinner()->isVisible());
    EXPECT_EQ(page.totalLabel()->text(), QStringLiteral("0.0 GB Cached"));
    EXPECT_EQ(page.huggingFaceRow()->sizeText()->text(), QStringLiteral("0.0 GB"));
    EXPECT_EQ(page.ollamaRow()->sizeText()->text(), QStringLiteral("0.0 GB"));
    EXPECT_DOUBLE_EQ(rig.cache.huggingfaceCacheSizeGB(), 0.0);
    EXPECT_DOUBLE_EQ(rig.cache.ollamaCacheSizeGB(), 0.0);
    // A second request during the busy period must change nothing.
    page.deduplicate();  // ignored while busy
    // After 1.2 s the page is still busy, and the wait below allows up to 1 s more. So the busy
    // period must end between 1.2 and 2.2 s.
    test::spinFor(1200);
    EXPECT_TRUE(page.isPurgingCache());
    ASSERT_TRUE(test::waitUntil([&] { return !page.isPurgingCache(); }, 1000));
    EXPECT_TRUE(page.deduplicateButton()->isEnabled());
    EXPECT_FALSE(page.busySpinner()->isVisible());

    // A page built later still shows the zeros.
    AIModelsView again(rig.workspace());
    settle();
    EXPECT_EQ(again.totalLabel()->text(), QStringLiteral("0.0 GB Cached"));
    // The new page reads the cache service's zeros and starts with no busy state of its own.
    EXPECT_FALSE(again.isPurgingCache());
}

// The page is deleted during its busy period. QPointer turns null once the object is destroyed.
TEST(AIModelsView, LeavingThePageDuringTheWaitIsSafe) {
    AIRig rig;
    QPointer<AIModelsView> page = new AIModelsView(rig.workspace());
    page->deduplicateButton()->click();
    EXPECT_TRUE(page->isPurgingCache());
    delete page.data();
    EXPECT_TRUE(page.isNull());
    test::spinFor(1700);  // the busy reset would have fired by now
    // After the wait, both cache figures are still zero.
    EXPECT_DOUBLE_EQ(rig.cache.huggingfaceCacheSizeGB(), 0.0);
    EXPECT_DOUBLE_EQ(rig.cache.ollamaCacheSizeGB(), 0.0);

    // Through the router, with the shell's context.
    DashboardContext ctx;
    // This context carries the cache service and the monitor but no AI service or stats provider.
    ctx.buildCache = &rig.cache;
    ctx.processMonitor = &rig.monitor();
    ctx.themeManager = &ThemeManager::shared();
    QPointer<QWidget> routed = buildDashboardPage(QStringLiteral("AI Models"), ctx);
    auto* models = qobject_cast<AIModelsView*>(routed.data());
    ASSERT_NE(models, nullptr);
    models->deduplicate();
    // deleteLater, followed by sending the DeferredDelete events, destroys the routed page now,
    // while its deduplication wait is still pending.
    routed->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(routed.isNull());
    // Spinning past 1.5 s again lets any pending reset run after the routed page is gone.
    test::spinFor(1700);
}

// In demo mode, eject and freeze act only on the in-memory model list and the monitor rig.
TEST(AIModelsView, ListsActThroughTheServices) {
    AIRig rig;
    rig.ai.setDemoMode(true);
    rig.ai.setActiveModels(LocalAIService::sampleModels());
    rig.monitorRig.publish({{810, 22.0, "/opt/ollama/ollama"}});
    AIModelsView page(rig.workspace());
    settle();
    EXPECT_EQ(page.modelList()->countLabel()->text(), QStringLiteral("2 Loaded"));
    // The eject lowers the page's count from 2 to 1.
    page.modelList()->rowAt(0)->ejectButton()->click();
    settle();
    EXPECT_EQ(page.modelList()->countLabel()->text(), QStringLiteral("1 Loaded"));
    ASSERT_EQ(page.processList()->rows()->keys(), QList<qint64>({810}));
    page.processList()->rowAt(0)->freezeButton()->click();
    EXPECT_EQ(rig.monitorRig.stopped, QList<qint32>({810}));
    // Neither action reached the recording runner.
    EXPECT_EQ(rig.runner->callCount(), 0);
}
