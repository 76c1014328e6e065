// Rings and the status image are drawn again only when what they show changes.
#include <QEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/test_env.h"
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
