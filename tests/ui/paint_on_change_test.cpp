// Rings and the status image are drawn again only when what they show
// changes, and an animation frame repaints the animated widget alone.
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/app_windows.h"
#include "services/PingService.h"
#include "support/frame_clock.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/MemoryTabView.h"
#include "ui/PopoverView.h"
#include "ui/ProcessRow.h"
#include "ui/RingChart.h"
#include "ui/ai/GraphicsCoresCard.h"
#include "ui/ai/NeuralEngineCard.h"
#include "ui/ai/TelemetrySubTab.h"
#include "ui/ai_fixtures.h"
#include "ui/dashboard/AIHardwareView.h"
#include "ui/dashboard/FansPage.h"
#include "ui/kit/controls.h"
#include "ui/kit/frames.h"
#include "ui/kit/refresh.h"
#include "ui/kit/shapes.h"

using namespace vigil;

namespace {

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Paint events of every widget in the application, by receiver.
struct PaintLog : QObject {
    QHash<QObject*, int> paints;
    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints[receiver];
        return false;
    }
    int of(const QObject* w) const { return paints.value(const_cast<QObject*>(w)); }
    // The widgets painted other than these, with their paint counts.
    std::string othersThan(const QList<const QObject*>& animated) const {
        QStringList out;
        for (auto it = paints.cbegin(); it != paints.cend(); ++it) {
            if (animated.contains(it.key())) continue;
            out << QStringLiteral("%1 \"%2\" x%3")
                       .arg(QString::fromLatin1(it.key()->metaObject()->className()), it.key()->objectName())
                       .arg(it.value());
        }
        out.sort();
        return out.join(QStringLiteral("; ")).toStdString();
    }
};

// Frames the shared driver ran while `run` ran.
qint64 framesDuring(const std::function<void()>& run) {
    const qint64 before = kit::FrameDriver::shared().frames();
    run();
    return kit::FrameDriver::shared().frames() - before;
}

// A widget painted once a frame while frames ran (give or take the frames at
// either end of the count).
testing::AssertionResult paintedEachFrame(const PaintLog& log, const QObject* widget, qint64 frames) {
    const int paints = log.of(widget);
    if (paints >= frames - 2 && paints <= frames + 1) return testing::AssertionSuccess();
    return testing::AssertionFailure() << widget->metaObject()->className() << " painted " << paints << " times in "
                                       << frames << " frames";
}

// A springy ring under a hand-driven clock, come to rest on 20 %.
struct RestingSpringRing {
    test::ManualFrameClock clock;
    kit::RingView ring{100, 8};
    RestingSpringRing() {
        ring.setSpringAnimation(0.8, 0.7);
        ring.show();
        test::spinFor(30);
        ring.setFraction(0.2);
        for (int i = 0; i < 50 && ring.isAnimating(); ++i) clock.advance(40);
    }
};

// The popover opened on its Memory tab.
struct MemoryTabPopover {
    PingService ping{QStringLiteral("127.0.0.1")};
    PopoverView* view;
    PopoverWindow window;
    MemoryTabView* tab = nullptr;
    explicit MemoryTabPopover(test::AIRig& rig)
        : view(new PopoverView(&rig.stats(), &rig.monitor(), &ping, &ThemeManager::shared())), window{view} {
        view->setSelectedTab(3);
        window.show();
        tab = qobject_cast<MemoryTabView*>(view->currentTabView());
    }
};

// A page in a window the way the dashboard holds it: a window background and
// a scroll area around the page (which scrolls inside itself too).
struct DashboardFrame {
    QWidget window;
    QScrollArea* area = new QScrollArea;
    explicit DashboardFrame(QWidget* page) {
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, QColor::fromRgbF(0.06f, 0.07f, 0.10f));
        window.setPalette(pal);
        auto* col = new QVBoxLayout(&window);
        col->setContentsMargins(30, 52, 30, 30);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        area->viewport()->setAutoFillBackground(false);
        area->setWidget(page);
        col->addWidget(area);
        window.resize(730, 640);
    }
};

// Shows a window for real (on the offscreen screen), and waits until every
// animated layer in it has taken its image of what lies beneath.
void showAndSettle(QWidget& window, const QList<kit::OpaqueLayer*>& layers) {
    window.show();
    test::spinFor(300);  // past a tab's fade-in
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (auto* l : layers)
                if (!l->hasBackdrop()) return false;
            return true;
        },
        3000));
    test::spinFor(100);
}

}  // namespace

TEST(RingPainting, AChangeTheArcCannotShowIsNotDrawn) {
    kit::RingView ring(100, 10);
    ring.show();
    PaintCounter counter;
    ring.installEventFilter(&counter);
    ring.setFraction(0.5);
    test::spinFor(50);
    EXPECT_EQ(ring.displayedFraction(), 0.5);
    const int afterFirst = counter.paints;
    EXPECT_GE(afterFirst, 1);

    // 0.04 % of the ring is a tenth of a pixel at this size.
    ring.setFraction(0.5004);
    test::spinFor(50);
    EXPECT_EQ(counter.paints, afterFirst);
    EXPECT_EQ(ring.fraction(), 0.5004);
    EXPECT_EQ(ring.displayedFraction(), 0.5);

    // Small steps that add up to a visible change are drawn.
    ring.setFraction(0.5012);
    test::spinFor(50);
    EXPECT_EQ(ring.displayedFraction(), 0.5);
    ring.setFraction(0.502);
    test::spinFor(50);
    EXPECT_EQ(ring.displayedFraction(), 0.502);
    EXPECT_GT(counter.paints, afterFirst);

    // Above 100 % the arc is full whatever the figure.
    ring.setFraction(1.2);
    test::spinFor(50);
    const int full = counter.paints;
    ring.setFraction(1.5);
    test::spinFor(50);
    EXPECT_EQ(counter.paints, full);
}

TEST(RingPainting, AnAnimatedRingStopsOnceItReachesItsFigure) {
    kit::RingView ring(100, 10);
    ring.setSpringAnimation(0.1, 0.7);
    ring.show();
    ring.setFraction(0.3);
    ASSERT_TRUE(test::waitUntil([&] { return ring.displayedFraction() == 0.3; }, 2000));
    ring.setFraction(0.6);
    ASSERT_TRUE(test::waitUntil([&] { return ring.displayedFraction() == 0.6; }, 2000));
    test::spinFor(100);  // the last frame's paint is delivered before counting starts
    PaintCounter counter;
    ring.installEventFilter(&counter);
    ring.setFraction(0.6001);  // not visible: no animation starts
    test::spinFor(300);
    EXPECT_EQ(counter.paints, 0);
}

TEST(HiddenRefresh, ViewsOfAHiddenPopoverCatchUpWhenItOpens) {
    QWidget window;
    window.setProperty("defersHiddenRefresh", true);
    auto* view = new QWidget(&window);
    int evaluations = 0;
    auto* refresh = new kit::CoalescedRefresh(view, [&] { ++evaluations; });

    // Closed: samples ask for evaluations, none runs.
    for (int i = 0; i < 3; ++i) {
        refresh->schedule();
        test::spinFor(20);
    }
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(refresh->isPending());

    // Opened: one evaluation, before the first paint.
    window.show();
    EXPECT_EQ(evaluations, 1);
    refresh->schedule();
    test::spinFor(20);
    EXPECT_EQ(evaluations, 2);

    // Closed again, nothing asked: opening does not evaluate.
    window.hide();
    window.show();
    test::spinFor(20);
    EXPECT_EQ(evaluations, 2);

    // A window that does not ask to be spared keeps evaluating while hidden.
    QWidget plain;
    auto* other = new QWidget(&plain);
    int plainEvaluations = 0;
    auto* plainRefresh = new kit::CoalescedRefresh(other, [&] { ++plainEvaluations; });
    plainRefresh->schedule();
    test::spinFor(20);
    EXPECT_EQ(plainEvaluations, 1);
}

TEST(RingPainting, SmallMovesJumpAndLargeOnesAnimate) {
    kit::RingView ring(100, 10);
    ring.setSpringAnimation(0.8, 0.7);
    ring.show();
    ring.setFraction(0.5);
    ASSERT_TRUE(test::waitUntil([&] { return ring.displayedFraction() == 0.5; }, 3000));
    // About 3 pixels along a ring of 100: drawn at once.
    ring.setFraction(0.51);
    EXPECT_EQ(ring.displayedFraction(), 0.51);
    // A quarter of the ring: animated towards the figure.
    ring.setFraction(0.76);
    test::spinFor(50);
    EXPECT_GT(ring.displayedFraction(), 0.51);
    EXPECT_LT(ring.displayedFraction(), 0.76);
    ASSERT_TRUE(test::waitUntil([&] { return ring.displayedFraction() == 0.76; }, 3000));
}

TEST(RingPainting, ASpringStopsOnceWhatIsLeftOfItsSwingCannotBeSeen) {
    RestingSpringRing rest;
    auto& [clock, ring] = rest;
    ASSERT_FALSE(ring.isAnimating());

    // A third of the ring (about 94 pixels): the arc moves for a second, not
    // for the 1.6 s after which the spring is exactly at rest.
    ring.setFraction(0.5);
    ASSERT_TRUE(ring.isAnimating());
    int elapsed = 0;
    while (ring.isAnimating() && elapsed < 3000) {
        clock.advance(40);
        elapsed += 40;
    }
    EXPECT_GE(elapsed, 800);
    EXPECT_LE(elapsed, 1120);
    EXPECT_EQ(ring.displayedFraction(), 0.5);
}

TEST(RingPainting, ANewFigureAFewPixelsFromWhereTheArcIsHeadingDoesNotStartTheSpringOver) {
    RestingSpringRing rest;
    auto& [clock, ring] = rest;
    ASSERT_FALSE(ring.isAnimating());

    ring.setFraction(0.5);
    for (int t = 0; t < 600; t += 40) clock.advance(40);
    ASSERT_TRUE(ring.isAnimating());
    const double before = ring.displayedFraction();
    // The next sample, two pixels on: the arc lands there on the same course.
    ring.setFraction(0.506);
    clock.advance(40);
    EXPECT_GE(ring.displayedFraction(), before - 0.01);
    for (int t = 640; t < 1120; t += 40) clock.advance(40);
    EXPECT_FALSE(ring.isAnimating());
    EXPECT_EQ(ring.displayedFraction(), 0.506);
}

TEST(MemoryTabPainting, ASampleRepaintsTheFiguresButNotTheUnchangedPartsOfTheRows) {
    test::AIRig rig;
    auto& stats = rig.stats();
    stats.setMemoryTotal(16);
    stats.setMemoryUsed(8);
    stats.setMemoryPressure(50);
    stats.setMemoryApp(5);
    stats.setMemoryWired(2);
    stats.setMemoryCompressed(1);
    stats.setMemorySwap(1);
    rig.monitorRig.withIcon = {QStringLiteral("/Applications/Xcode.app"), QStringLiteral("/Applications/Safari.app")};
    QList<test::ProcessLine> lines = {{101, 40, QStringLiteral("/Applications/Xcode.app/Contents/MacOS/Xcode")},
                                      {102, 30, QStringLiteral("/Applications/Safari.app/Contents/MacOS/Safari")},
                                      {103, 20, QStringLiteral("/usr/bin/clang")},
                                      {104, 10, QStringLiteral("/usr/sbin/sshd")}};
    rig.monitorRig.publish(lines);
    MemoryTabPopover popover(rig);
    MemoryTabView* tab = popover.tab;
    ASSERT_NE(tab, nullptr);
    showAndSettle(popover.window, {tab->pressureRing()->ring(), tab->memoryRing()->ring()});
    QList<ProcessRow*> rows;
    for (int i = 0; i < 4; ++i) rows << tab->processRow(i);
    ASSERT_FALSE(rows.contains(nullptr));
    ASSERT_TRUE(rows[0]->imageView()->isVisible());
    ASSERT_TRUE(rows[2]->symbolView()->isVisible());

    // Four samples: the memory figures move and the process list is
    // published again with the same processes in the same order.
    PaintLog log;
    const int evaluationsBefore = tab->refreshCount();
    for (int cycle = 1; cycle <= 4; ++cycle) {
        stats.setMemoryApp(5 + 0.2 * cycle);
        stats.setMemorySwap(1 + 0.2 * cycle);
        for (auto& l : lines) l.cpu += 1;
        rig.monitorRig.publish(lines);
        test::spinFor(80);
    }
    ASSERT_GE(tab->refreshCount() - evaluationsBefore, 4);
    EXPECT_EQ(tab->legendLines().first()->valueText()->text(), QStringLiteral("5.8 GB"));
    EXPECT_EQ(tab->swapLabel()->text(), QStringLiteral("1.8 GB of 4.0 GB"));

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The same row widgets, updated in place.
        EXPECT_EQ(tab->processRow(i), rows[i]);
        // The random figure is drawn anew and shown...
        EXPECT_GE(log.of(rows[i]->valueLabel()), 1);
        // ...while the icon and the name, which did not change, are not drawn again.
        EXPECT_EQ(log.of(rows[i]->imageView()), 0);
        EXPECT_EQ(log.of(rows[i]->symbolView()), 0);
        EXPECT_EQ(log.of(rows[i]->nameLabel()), 0);
    }
    EXPECT_EQ(rows[0]->nameLabel()->text(), QStringLiteral("Xcode"));
    EXPECT_EQ(rows[2]->nameLabel()->text(), QStringLiteral("clang"));
}

TEST(AnimationPainting, AFrameOnTheAIHardwarePageRepaintsOnlyTheAnimatedWidget) {
    test::AIRig rig;
    auto& stats = rig.stats();
    stats.setAneUsage(42);  // busy: the halo swells and shrinks
    stats.setAnePowerDraw(3.4);
    stats.setMemoryTotal(16);
    stats.setMemoryUsed(11.2);
    stats.setAiVramUsed(8.7);
    stats.setGpuUsage(20);
    stats.setGpuCoreCount(16);
    auto* page = new AIHardwareView(&stats, &ThemeManager::shared());
    DashboardFrame frame(page);
    NeuralEngineHalo* halo = page->neuralEngineCard()->halo();
    kit::RingView* ring = page->graphicsCard()->gauge()->ring();
    showAndSettle(frame.window, {halo, ring});
    ASSERT_TRUE(page->neuralEngineCard()->isHaloAnimating());

    PaintLog log;
    const qint64 frames = framesDuring([] { test::spinFor(600); });
    ASSERT_GE(frames, 5);
    EXPECT_TRUE(paintedEachFrame(log, halo, frames));
    EXPECT_EQ(log.othersThan({halo}), "");

    // The graphics ring eases to a new load: it and the halo paint, nothing else.
    stats.setGpuUsage(80);
    test::spinFor(60);
    ASSERT_TRUE(ring->isAnimating());
    PaintLog during;
    const qint64 ringFrames = framesDuring([] { test::spinFor(300); });
    ASSERT_GE(ringFrames, 3);
    EXPECT_TRUE(paintedEachFrame(during, ring, ringFrames));
    EXPECT_EQ(during.othersThan({halo, ring}), "");
    EXPECT_EQ(page->graphicsCard()->gauge()->centerText(), QStringLiteral("80%"));
}

TEST(AnimationPainting, AFrameOfTheMemoryTabRingsRepaintsOnlyTheRing) {
    test::AIRig rig;
    auto& stats = rig.stats();
    stats.setMemoryTotal(16);
    stats.setMemoryUsed(4);
    stats.setMemoryPressure(20);
    MemoryTabPopover popover(rig);
    MemoryTabView* tab = popover.tab;
    ASSERT_NE(tab, nullptr);
    kit::RingView* pressure = tab->pressureRing()->ring();
    kit::RingView* memory = tab->memoryRing()->ring();
    showAndSettle(popover.window, {pressure, memory});

    // Both figures move a long way: both rings spring towards them.
    stats.setMemoryPressure(80);
    stats.setMemoryUsed(14);
    test::spinFor(60);
    ASSERT_TRUE(pressure->isAnimating());
    ASSERT_TRUE(memory->isAnimating());
    PaintLog log;
    const qint64 frames = framesDuring([] { test::spinFor(500); });
    ASSERT_GE(frames, 5);
    for (kit::RingView* ring : {pressure, memory}) {
        EXPECT_TRUE(paintedEachFrame(log, ring, frames));
    }
    EXPECT_EQ(log.othersThan({pressure, memory}), "");
    EXPECT_EQ(tab->pressureRing()->titleText(), QStringLiteral("80%"));
    EXPECT_EQ(tab->memoryRing()->titleText(), QStringLiteral("88%"));
    // The springs settle on the figures and the frames stop.
    ASSERT_TRUE(test::waitUntil([&] { return !pressure->isAnimating() && !memory->isAnimating(); }, 3000));
    EXPECT_DOUBLE_EQ(pressure->displayedFraction(), 0.8);
    EXPECT_DOUBLE_EQ(memory->displayedFraction(), 0.875);
    EXPECT_FALSE(kit::FrameDriver::shared().isRunning());
}

TEST(AnimationPainting, AFrameOfTheTelemetryHaloRepaintsOnlyTheHalo) {
    test::AIRig rig;
    rig.stats().setAneUsage(42);
    auto* view = new AITabView(rig.workspace());
    PopoverWindow window{view};
    auto* telemetry = qobject_cast<TelemetrySubTab*>(view->currentSubTab());
    ASSERT_NE(telemetry, nullptr);
    NeuralEngineHalo* halo = telemetry->neuralEngineCard()->halo();
    showAndSettle(window, {halo});
    PaintLog log;
    const qint64 frames = framesDuring([] { test::spinFor(500); });
    ASSERT_GE(frames, 5);
    EXPECT_TRUE(paintedEachFrame(log, halo, frames));
    EXPECT_EQ(log.othersThan({halo}), "");
}

TEST(AnimationPainting, TheFrameDriverStopsWhileTheWindowIsMinimisedHiddenOrClosed) {
    test::AIRig rig;
    rig.stats().setAneUsage(42);
    auto* page = new AIHardwareView(&rig.stats(), &ThemeManager::shared());
    DashboardFrame frame(page);
    NeuralEngineCard* card = page->neuralEngineCard();
    showAndSettle(frame.window, {card->halo()});
    auto& driver = kit::FrameDriver::shared();
    EXPECT_TRUE(driver.isRunning());

    // Minimised: no frames (a minimised window still gets timer ticks).
    frame.window.showMinimized();
    test::spinFor(50);
    EXPECT_FALSE(driver.isRunning());
    EXPECT_FALSE(card->isHaloAnimating());
    EXPECT_EQ(framesDuring([] { test::spinFor(200); }), 0);
    frame.window.showNormal();
    test::spinFor(50);
    EXPECT_TRUE(driver.isRunning());
    EXPECT_GT(framesDuring([] { test::spinFor(200); }), 0);

    // Hidden, then shown: stops and starts again.
    frame.window.hide();
    EXPECT_FALSE(driver.isRunning());
    EXPECT_EQ(framesDuring([] { test::spinFor(200); }), 0);
    frame.window.show();
    test::spinFor(50);
    EXPECT_TRUE(driver.isRunning());

    // Another page shown in its place: the halo no longer asks for frames.
    page->hide();
    EXPECT_FALSE(driver.isRunning());
    page->show();
    EXPECT_TRUE(driver.isRunning());

    // The popover: frames only while it is open.
    frame.window.hide();
    auto* tab = new AITabView(rig.workspace());
    PopoverWindow popover{tab};
    EXPECT_FALSE(driver.isRunning());
    popover.show();
    ASSERT_TRUE(test::waitUntil([&] { return driver.isRunning(); }, 2000));
    popover.hide();
    EXPECT_FALSE(driver.isRunning());
}

TEST(AnimationPainting, TheFanAndTheSpinnerTurnOnlyOnScreenAndPaintOnlyThemselves) {
    QWidget window;
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(30, 32, 40));
    window.setPalette(pal);
    auto* card = new kit::Card(QColor(255, 255, 255, 20), 16, {25, 25, 25, 25}, 20, &window);
    auto* fan = new FanSymbol;
    auto* spinner = new kit::Spinner;
    card->stack()->addWidget(fan, 0, Qt::AlignHCenter);
    card->stack()->addWidget(spinner, 0, Qt::AlignHCenter);
    card->resize(200, 200);
    window.resize(240, 240);
    fan->setSpinning(true, 0.4);
    showAndSettle(window, {fan, spinner});
    ASSERT_TRUE(fan->isTurning());
    ASSERT_TRUE(spinner->isAnimating());

    PaintLog log;
    const qint64 frames = framesDuring([] { test::spinFor(500); });
    ASSERT_GE(frames, 5);
    EXPECT_GE(log.of(fan), frames - 2);
    // The spinner steps every other frame.
    EXPECT_GE(log.of(spinner), frames / 2 - 2);
    EXPECT_LE(log.of(spinner), frames / 2 + 2);
    EXPECT_EQ(log.othersThan({fan, spinner}), "");

    window.showMinimized();
    EXPECT_FALSE(fan->isTurning());
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_FALSE(kit::FrameDriver::shared().isRunning());
    window.showNormal();
    test::spinFor(50);
    EXPECT_TRUE(fan->isTurning());
    EXPECT_TRUE(spinner->isAnimating());
}

TEST(AnimationPainting, AnAnimatedLayerTakesItsBackdropAgainWhenWhatLiesBeneathChanges) {
    QWidget window;
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(30, 32, 40));
    window.setPalette(pal);
    auto* card = new kit::Card(QColor(0, 0, 255), 12, {20, 20, 20, 20}, 8, &window);
    auto* spinner = new kit::Spinner;
    card->stack()->addWidget(spinner);
    card->setGeometry(10, 10, 100, 100);
    window.resize(200, 200);
    showAndSettle(window, {spinner});
    const int grabs = spinner->backdropGrabs();
    auto backdropColour = [&] {
        // The spinner's corner shows what lies beneath it.
        return spinner->grab().toImage().pixelColor(1, 1);
    };
    EXPECT_EQ(backdropColour(), QColor(0, 0, 255));

    // The card beneath changes its fill: the image is taken again.
    card->setFill(QColor(255, 0, 0));
    ASSERT_TRUE(test::waitUntil([&] { return spinner->backdropGrabs() > grabs && spinner->hasBackdrop(); }, 2000));
    EXPECT_EQ(backdropColour(), QColor(255, 0, 0));

    // The card moves: taken again.
    const int beforeMove = spinner->backdropGrabs();
    card->move(40, 40);
    ASSERT_TRUE(test::waitUntil([&] { return spinner->backdropGrabs() > beforeMove && spinner->hasBackdrop(); }, 2000));
    EXPECT_EQ(backdropColour(), QColor(255, 0, 0));

    // Frames alone take no image.
    const int steady = spinner->backdropGrabs();
    test::spinFor(400);
    EXPECT_EQ(spinner->backdropGrabs(), steady);
}
