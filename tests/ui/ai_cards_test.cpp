// The Neural Engine card, the unified-memory block and the graphics-cores
// card: their texts, widths and colours, including figures out of range.
#include <QCoreApplication>
#include <QPalette>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/ThemeManager.h"
#include "support/frame_clock.h"
#include "support/test_env.h"
#include "ui/ai/GraphicsCoresCard.h"
#include "ui/ai/NeuralEngineCard.h"
#include "ui/ai/UnifiedMemoryBlock.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using namespace vigil::kit;
using vigil::test::StatsRig;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
void settle() { QCoreApplication::processEvents(); }
// The accent of the "Standard" theme: the system blue of the dark scheme.
const QColor kStandardAccent = QColor::fromRgbF(0.039f, 0.518f, 1.0f);

struct ThemeReset {
    ~ThemeReset() { ThemeManager::shared().setCurrentTheme(AppTheme::Standard); }
};
}  // namespace

TEST(NeuralEngineCard, TextsAndHaloFollowTheLoad) {
    struct Case {
        double watts;
        double usage;
        const char* power;
        const char* load;
        bool busy;
    };
    const Case cases[] = {
        {0.02, 0.3, "0.0 W", "0.3%", false},   {3.46, 1.0, "3.5 W", "1.0%", false},
        {2.1, 1.01, "2.1 W", "1.0%", true},    {4.8, 150, "4.8 W", "150.0%", true},
        {0.5, -5, "0.5 W", "-5.0%", false},    {kNaN, kNaN, "nan W", "nan%", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeuralEngineCard::powerText(c.watts), QString::fromUtf8(c.power));
        EXPECT_EQ(NeuralEngineCard::loadText(c.usage), QString::fromUtf8(c.load));
        EXPECT_EQ(NeuralEngineCard::isBusy(c.usage), c.busy) << c.usage;
        EXPECT_DOUBLE_EQ(NeuralEngineCard::haloScale(c.usage), c.busy ? 1.2 : 1.0);
        EXPECT_DOUBLE_EQ(NeuralEngineCard::haloOpacity(c.usage), c.busy ? 0.2 : 0.05);
    }
    // The pulse: an ease-in-out second up, a second down, repeated.
    EXPECT_DOUBLE_EQ(NeuralEngineCard::pulsePhase(0), 0.0);
    EXPECT_NEAR(NeuralEngineCard::pulsePhase(0.5), 0.5, 1e-6);
    EXPECT_NEAR(NeuralEngineCard::pulsePhase(1.0), 1.0, 1e-6);
    EXPECT_NEAR(NeuralEngineCard::pulsePhase(2.0), 0.0, 1e-6);
    EXPECT_LT(NeuralEngineCard::pulsePhase(0.1), 0.1);  // eases in
    EXPECT_DOUBLE_EQ(NeuralEngineCard::pulsePhase(kNaN), 0.0);
    EXPECT_DOUBLE_EQ(NeuralEngineCard::haloScaleAt(1.0), 1.2);
    EXPECT_DOUBLE_EQ(NeuralEngineCard::haloOpacityAt(1.0), 0.2);
}

TEST(NeuralEngineCard, LoadBarFillStaysInsideTheBar) {
    struct Case {
        double width, usage, fill;
    };
    const Case cases[] = {{200, 50, 100},  {200, 150, 200}, {200, -5, 0},   {200, 0, 0},
                          {200, kNaN, 0},  {200, kInf, 0},  {0, 50, 0},     {200, 100, 200}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(NeuralEngineLoadBar::fillWidth(c.width, c.usage), c.fill) << c.usage;
}

TEST(NeuralEngineCard, ShowsTheTelemetryAndPulsesOnlyWhileBusyAndShown) {
    ThemeReset reset;
    test::ManualFrameClock clock;
    StatsRig rig;
    NeuralEngineCard card(rig.stats.get(), &ThemeManager::shared());
    card.resize(300, 120);
    rig.stats->setAnePowerDraw(0.02);
    rig.stats->setAneUsage(0.4);
    settle();
    EXPECT_EQ(card.title()->text(), QStringLiteral("APPLE NEURAL ENGINE"));
    EXPECT_EQ(card.powerLabel()->text(), QStringLiteral("0.0 W"));
    EXPECT_EQ(card.loadCaption()->text(), QStringLiteral("ANE Compute Core Load"));
    EXPECT_EQ(card.loadLabel()->text(), QStringLiteral("0.4%"));
    EXPECT_EQ(card.halo()->symbolName(), QStringLiteral("cpu.fill"));
    EXPECT_DOUBLE_EQ(card.displayedHaloScale(), 1.0);
    EXPECT_DOUBLE_EQ(card.displayedHaloOpacity(), 0.05);
    EXPECT_FALSE(card.isHaloAnimating());

    // Busy while hidden: no animation runs.
    rig.stats->setAneUsage(42.0);
    settle();
    EXPECT_FALSE(card.isHaloAnimating());
    EXPECT_FALSE(kit::FrameDriver::shared().isRunning());
    card.setAttribute(Qt::WA_DontShowOnScreen);
    card.show();
    settle();
    EXPECT_TRUE(card.isHaloAnimating());
    EXPECT_TRUE(kit::FrameDriver::shared().isRunning());
    // A second up to the busy look, a second back, and again.
    clock.advance(500);
    EXPECT_NEAR(card.displayedHaloScale(), 1.1, 1e-3);
    clock.advance(500);
    EXPECT_NEAR(card.displayedHaloScale(), 1.2, 1e-6);
    EXPECT_NEAR(card.displayedHaloOpacity(), 0.2, 1e-6);
    clock.advance(1000);
    EXPECT_NEAR(card.displayedHaloScale(), 1.0, 1e-6);
    card.hide();
    EXPECT_FALSE(card.isHaloAnimating());
    EXPECT_FALSE(kit::FrameDriver::shared().isRunning());
    card.show();
    EXPECT_TRUE(card.isHaloAnimating());
    // Back to idle: the halo eases to rest small and faint, then no frames run.
    rig.stats->setAneUsage(1.0);
    settle();
    clock.advance(1000);
    clock.advance(40);
    EXPECT_FALSE(card.isHaloAnimating());
    EXPECT_FALSE(kit::FrameDriver::shared().isRunning());
    EXPECT_DOUBLE_EQ(card.displayedHaloScale(), 1.0);
    EXPECT_DOUBLE_EQ(card.displayedHaloOpacity(), 0.05);

    // The accent follows the theme at once: "Ink" takes the primary label colour.
    ThemeManager::shared().setCurrentTheme(AppTheme::Ink);
    settle();
    EXPECT_EQ(card.powerLabel()->color(), AppTheme(AppTheme::Ink).accentColor());
    EXPECT_EQ(card.halo()->color(), AppTheme(AppTheme::Ink).accentColor());
    EXPECT_EQ(card.loadBar()->accent(), AppTheme(AppTheme::Ink).accentColor());
}

// At rest the halo is a 38 pt disc at 5 % of its accent around the symbol,
// and it takes a new accent at once.
TEST(NeuralEngineHalo, DrawsItsDiscInTheCurrentAccent) {
    test::BlackWindow black(QSize(60, 60));
    QWidget& window = black.window;
    auto* halo = new NeuralEngineHalo(&window);
    halo->setAccent(QColor(255, 255, 255));
    window.show();
    test::spinFor(30);
    auto at = [&](int x, int y) { return black.at(x, y); };
    // 17 pt left of the centre (24, 24): inside the disc, clear of the symbol.
    EXPECT_NEAR(at(7, 24).red(), 13, 2);
    EXPECT_EQ(at(7, 24).red(), at(7, 24).green());
    EXPECT_EQ(at(2, 24), QColor(0, 0, 0));  // past the disc's edge
    halo->setAccent(QColor(0, 255, 0));
    test::spinFor(30);
    EXPECT_EQ(at(7, 24).red(), 0);
    EXPECT_NEAR(at(7, 24).green(), 13, 2);
}

TEST(NeuralEngineCard, TheHaloEasesBackToRestOverASecondWhenTheLoadDrops) {
    test::ManualFrameClock clock;
    StatsRig rig;
    rig.stats->setAneUsage(42.0);
    NeuralEngineCard card(rig.stats.get(), &ThemeManager::shared());
    card.resize(300, 120);
    card.setAttribute(Qt::WA_DontShowOnScreen);
    card.show();
    settle();
    clock.advance(1000);
    ASSERT_NEAR(card.displayedHaloScale(), 1.2, 1e-6);

    // The load drops: the halo starts from the busy look, not from rest ...
    rig.stats->setAneUsage(0.4);
    settle();
    EXPECT_NEAR(card.displayedHaloScale(), 1.2, 1e-6);
    EXPECT_NEAR(card.displayedHaloOpacity(), 0.2, 1e-6);
    EXPECT_TRUE(card.isHaloAnimating());
    // ... eases in (a quarter of the way in time is less than a quarter of the way) ...
    clock.advance(250);
    EXPECT_GT(card.displayedHaloScale(), 1.15);
    EXPECT_LT(card.displayedHaloScale(), 1.2);
    // ... is halfway after half a second ...
    clock.advance(250);
    EXPECT_NEAR(card.displayedHaloScale(), 1.1, 1e-3);
    EXPECT_NEAR(card.displayedHaloOpacity(), 0.125, 1e-3);
    // ... and rests after one second, when the frames stop.
    clock.advance(500);
    EXPECT_NEAR(card.displayedHaloScale(), 1.0, 1e-9);
    EXPECT_NEAR(card.displayedHaloOpacity(), 0.05, 1e-9);
    EXPECT_FALSE(card.isHaloAnimating());

    // Busy again and idle again halfway up: it eases back from where it stood.
    rig.stats->setAneUsage(42.0);
    settle();
    EXPECT_NEAR(card.displayedHaloScale(), 1.0, 1e-9);
    clock.advance(500);
    ASSERT_NEAR(card.displayedHaloScale(), 1.1, 1e-3);
    rig.stats->setAneUsage(0.4);
    settle();
    EXPECT_NEAR(card.displayedHaloScale(), 1.1, 1e-3);
    clock.advance(500);
    EXPECT_NEAR(card.displayedHaloScale(), 1.05, 1e-3);
    // Load back before it rests: the swell goes on from there, without a jump.
    rig.stats->setAneUsage(42.0);
    settle();
    EXPECT_NEAR(card.displayedHaloScale(), 1.05, 1e-3);
    clock.advance(40);
    EXPECT_GT(card.displayedHaloScale(), 1.05);
}

TEST(UnifiedMemoryBlock, SegmentWidthsNeverFallBelowTwoPointsNorDivideByZero) {
    struct Case {
        double w, used, total, ai;
        double system, aiW, free;
    };
    const double W = 160;
    const Case cases[] = {
        {W, 8, 16, 2, W * 6 / 16, W * 2 / 16, W * 8 / 16},
        {W, 0, 0, 0, 2, 2, 2},                 // divisor 1 GB, every segment at its minimum
        {W, 10, 16, 12, 2, 0.75 * W, W * 6 / 16},  // models above the used figure
        {W, 20, 16, 0, W, 2, 2},               // used above the total: free at 2 pt, system capped at the bar
        {W, 0.5, 0.5, 0.25, W * 0.25, W * 0.25, 2},  // a total below 1 GB divides by 1
        {W, kNaN, 16, 2, 2, W * 2 / 16, 2},
        {W, 8, kNaN, 2, W, W, 2},              // not-a-number total: divisor 1, shares capped at the bar
        {W, 8, 16, kInf, 2, 2, W * 8 / 16},
    };
    for (const Case& c : cases) {
        const AllocationWidths w = AllocationBar::widths(c.w, c.used, c.total, c.ai);
        EXPECT_DOUBLE_EQ(w.system, c.system) << c.used << "/" << c.total << "/" << c.ai;
        EXPECT_DOUBLE_EQ(w.ai, c.aiW) << c.used << "/" << c.total << "/" << c.ai;
        EXPECT_DOUBLE_EQ(w.free, c.free) << c.used << "/" << c.total << "/" << c.ai;
    }
}

TEST(UnifiedMemoryBlock, LegendAndLimitTexts) {
    EXPECT_EQ(UnifiedMemoryBlock::systemText(10, 12), QStringLiteral("0.0G"));
    EXPECT_EQ(UnifiedMemoryBlock::systemText(10, 2.25), QStringLiteral("7.8G"));
    EXPECT_EQ(UnifiedMemoryBlock::aiText(12), QStringLiteral("12.0G"));
    EXPECT_EQ(UnifiedMemoryBlock::aiText(-1), QStringLiteral("-1.0G"));  // not clamped
    EXPECT_EQ(UnifiedMemoryBlock::freeText(16, 20), QStringLiteral("0.0G"));
    EXPECT_EQ(UnifiedMemoryBlock::freeText(16, 10), QStringLiteral("6.0G"));
    EXPECT_EQ(UnifiedMemoryBlock::limitText(12), QStringLiteral("AI limits: Max safe local VRAM is 12.0 GB"));
}

TEST(UnifiedMemoryBlock, HostsDifferInFrameAndLegendWeight) {
    ThemeReset reset;
    StatsRig rig;
    rig.stats->setMemoryTotal(16);
    rig.stats->setMemoryUsed(10);
    rig.stats->setAiVramUsed(12);
    rig.stats->setAiVramTotal(12);
    UnifiedMemoryBlock tab(AIHost::Tab, rig.stats.get(), &ThemeManager::shared());
    UnifiedMemoryBlock page(AIHost::Page, rig.stats.get(), &ThemeManager::shared());
    for (UnifiedMemoryBlock* b : {&tab, &page}) {
        settle();
        EXPECT_EQ(b->title()->text(), QStringLiteral("UNIFIED VRAM ALLOCATION"));
        EXPECT_EQ(b->systemItem()->label()->text(), QStringLiteral("System"));
        EXPECT_EQ(b->systemItem()->value()->text(), QStringLiteral("0.0G"));
        EXPECT_EQ(b->aiItem()->label()->text(), QStringLiteral("AI VRAM"));
        EXPECT_EQ(b->aiItem()->value()->text(), QStringLiteral("12.0G"));
        EXPECT_EQ(b->freeItem()->label()->text(), QStringLiteral("Free"));
        EXPECT_EQ(b->freeItem()->value()->text(), QStringLiteral("6.0G"));
        EXPECT_EQ(b->limitNote()->text(), QStringLiteral("AI limits: Max safe local VRAM is 12.0 GB"));
        EXPECT_EQ(b->systemItem()->dot()->color(), blue());
        EXPECT_EQ(b->aiItem()->dot()->color(), kStandardAccent);
        EXPECT_EQ(b->freeItem()->dot()->color(), withOpacity(white(), 0.4));
    }
    EXPECT_EQ(tab.card(), nullptr);
    ASSERT_NE(page.card(), nullptr);
    EXPECT_EQ(page.card()->radius(), 12);
    EXPECT_EQ(tab.systemItem()->label()->font().weight(), QFont::Medium);
    EXPECT_EQ(page.systemItem()->label()->font().weight(), QFont::Normal);

    ThemeManager::shared().setCurrentTheme(AppTheme::Cyberpunk);
    settle();
    EXPECT_EQ(tab.aiItem()->dot()->color(), srgb(0, 0.95, 1.0));
}

TEST(GraphicsCoresCard, RingTextTruncatesAndNeverFails) {
    struct Case {
        double progress;
        const char* text;
    };
    const Case cases[] = {{0.379, "37%"}, {1.0, "100%"}, {0.005, "0%"}, {1.5, "150%"}, {-0.2, "-20%"},
                          {kNaN, "--%"},  {kInf, "--%"}, {1e300, "--%"}};
    for (const Case& c : cases) EXPECT_EQ(CircularProgressView::percentText(c.progress), QString::fromUtf8(c.text));
    EXPECT_EQ(GraphicsCoresCard::coresText(16), QStringLiteral("16 Cores"));
}

TEST(GraphicsCoresCard, ShowsCoresAndLoad) {
    ThemeReset reset;
    StatsRig rig;
    rig.stats->setGpuCoreCount(16);
    rig.stats->setGpuUsage(37.9);
    GraphicsCoresCard card(rig.stats.get(), &ThemeManager::shared());
    settle();
    EXPECT_EQ(card.title()->text(), QStringLiteral("GRAPHICS CORES (GPU)"));
    EXPECT_EQ(card.coresLabel()->text(), QStringLiteral("16 Cores"));
    EXPECT_EQ(card.caption()->text(), QStringLiteral("Metal Hardware Acceleration"));
    EXPECT_EQ(card.gauge()->centerText(), QStringLiteral("37%"));
    EXPECT_NEAR(card.gauge()->ring()->fraction(), 0.379, 1e-9);
    EXPECT_EQ(card.gauge()->size(), QSize(40, 40));
    // Past a full ring the arc stays full; below none it draws nothing; the text is not capped.
    rig.stats->setGpuUsage(150);
    settle();
    EXPECT_EQ(card.gauge()->centerText(), QStringLiteral("150%"));
    EXPECT_DOUBLE_EQ(card.gauge()->ring()->fraction(), 1.0);
    rig.stats->setGpuUsage(kNaN);
    settle();
    EXPECT_EQ(card.gauge()->centerText(), QStringLiteral("--%"));
    EXPECT_DOUBLE_EQ(card.gauge()->ring()->fraction(), 0.0);
    EXPECT_EQ(card.gauge()->ring()->arcColor(), kStandardAccent);
    EXPECT_EQ(card.gauge()->ring()->trackColor(), withOpacity(kStandardAccent, 0.15));
}
