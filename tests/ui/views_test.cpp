/*
 * Tests for the status-bar label and the Memory, Disk and Network tabs. Each test feeds values
 * into a SystemStatsProvider (StatsRig, built on an empty temporary root so only the setters
 * supply data) and a ProcessMonitor (MonitorRig, fed from a scripted process table). It then calls
 * refresh() or settle() and checks texts, colours, ring fractions, visibility and redraw counts.
 * Settings::shared() and RandomSource keep their state across tests, so tests set the keys they
 * depend on and reset the shared random source to nullptr at the end. FakeCopilot stands in for
 * the explainer so AI answers arrive only when a test delivers them.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/random_source.h"
#include "core/settings.h"
#include "services/AIService.h"
#include "support/fake_command_runner.h"
#include "support/scripted_random.h"
#include "support/test_env.h"
#include "ui/DiskTabView.h"
#include "ui/MemoryTabView.h"
#include "ui/MenuBarView.h"
#include "ui/NetworkTabView.h"
#include "ui/ProcessColumnsRow.h"
#include "ui/ProcessRow.h"
#include "ui/RingChart.h"
#include "ui/SparklineView.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using namespace vigil::kit;
using vigil::test::MonitorRig;
using vigil::test::StatsRig;

namespace {
// Used as a malformed input, both for the ring trim and for the disk texts.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs pending evaluations.
void settle() { QCoreApplication::processEvents(); }

// A co-pilot that answers only when told to.
struct FakeCopilot {
    // One recorded explain call: the process name as the row passed it, a guarded pointer to the
    // asking context, and the callback that delivers the answer.
    struct Request {
        QString name;
        // QPointer turns null when the context QObject is destroyed, so answer() can skip
        // callbacks for rows that no longer exist.
        QPointer<QObject> context;
        std::function<void(QString)> done;
    };
    // Kept in arrival order across every row in the scope, so the index given to answer() counts
    // all requests, not only those of one row.
    QList<Request> requests;
    FakeCopilot() {
        // Installs a process-wide static hook, so every ProcessRow that asks while this object
        // lives records a request here instead of asking a real service.
        ProcessRow::setExplainer([this](const QString& name, QObject* ctx, std::function<void(QString)> done) {
            requests.append({name, ctx, std::move(done)});
        });
    }
    // Clears the hook so no later row calls into this object's captured this after it is
    // destroyed.
    ~FakeCopilot() { ProcessRow::setExplainer({}); }
    // Delivers synchronously on the caller's stack, so the row's state can be checked on the very
    // next line without processing events.
    void answer(int i, const QString& text) {
        if (requests[i].context) requests[i].done(text);
    }
};
}  // namespace

// ---------------------------------------------------------------- sparkline

TEST(Sparkline, MapsValuesOntoTheFrame) {
    // In this frame y is flipped: the value 0 maps to the bottom (y 14) and 100 maps to the top (y
    // 0).
    const QSizeF size(20, 14);
    // Fewer than two samples give neither points nor a path, because a line needs two ends.
    EXPECT_TRUE(SparklineView::points({}, size).isEmpty());
    EXPECT_TRUE(SparklineView::points({50}, size).isEmpty());
    EXPECT_TRUE(SparklineView::path({50}, size).isEmpty());

    // Two samples span the full width, with x = index * width / (count - 1).
    const auto two = SparklineView::points({0, 100}, size);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], QPointF(0, 14));   // left edge, bottom
    EXPECT_EQ(two[1], QPointF(20, 0));   // right edge, top

    // Five samples over a width of 100 give an x step of 100/4 = 25, so index 2 sits at x 50. Its
    // value 30 gives y = 40 - 40 * 0.30 = 28.
    const auto five = SparklineView::points({10, 20, 30, 40, 50}, QSizeF(100, 40));
    EXPECT_DOUBLE_EQ(five[2].x(), 50);
    EXPECT_DOUBLE_EQ(five[2].y(), 40 - 40 * 0.3);

    // With 60 samples the x step is 20/59, and the last point still lands exactly on the right
    // edge at x 20.
    const auto zeros = SparklineView::points(QList<double>(60, 0.0), size);
    const auto full = SparklineView::points(QList<double>(60, 100.0), size);
    ASSERT_EQ(zeros.size(), 60);
    for (int i = 0; i < 60; ++i) {
        EXPECT_DOUBLE_EQ(zeros[i].y(), 14);
        EXPECT_DOUBLE_EQ(full[i].y(), 0);
    }
    EXPECT_DOUBLE_EQ(zeros.last().x(), 20);

    // Not clamped: beyond the edges.
    const auto wild = SparklineView::points({150, -50}, size);
    // 150 gives y = 14 - 21 = -7, above the top edge. -50 gives y = 14 + 7 = 21, below the bottom
    // edge.
    EXPECT_DOUBLE_EQ(wild[0].y(), 14 - 14 * 1.5);
    EXPECT_DOUBLE_EQ(wild[1].y(), 14 + 7);

    // Three points become one moveTo and two lineTo elements, three elements in all.
    const QPainterPath path = SparklineView::path({0, 100, 0}, QSizeF(20, 10));
    EXPECT_EQ(path.elementCount(), 3);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    EXPECT_TRUE(path.elementAt(1).isLineTo());
}

// A single sample yields no path, so the grabbed image is expected to be fully transparent at
// every pixel.
TEST(Sparkline, EmptyDataDrawsNothing) {
    SparklineView view({42}, QColor(Qt::red));
    view.resize(20, 14);
    const QImage img = view.grab().toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ASSERT_EQ(qAlpha(img.pixel(x, y)), 0);
}

// ---------------------------------------------------------------- status-bar label

TEST(MenuBar, LoadAndTemperatureThresholdsAreStrict) {
    // The provider reads an empty temporary root, so every value here comes from the setters
    // below.
    StatsRig rig;
    MenuBarView view(*rig.stats);
    // Each case gives a CPU input, the expected rounded label, whether the arc turns red, and the
    // expected trim end. The red threshold is strict: 80 stays blue, while 80.01 turns red even
    // though its label still reads 80%. 37.6 shows "38%" with a trim of 0.376. 120 shows "120%"
    // but its trim is capped at 1.0.
    struct Case {
        double cpu;
        const char* text;
        bool red;
        double trim;
    } cases[] = {{0, "0%", false, 0}, {37.6, "38%", false, 0.376}, {80, "80%", false, 0.8},
                 {80.01, "80%", true, 0.8001}, {120, "120%", true, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cpu);
        // refresh() is called directly, so the checks do not wait on the event loop.
        rig.stats->setCpuUsage(c.cpu);
        view.refresh();
        EXPECT_EQ(view.loadLabel()->text().toStdString(), c.text);
        EXPECT_EQ(view.loadRing()->arcColor(), c.red ? red() : blue());
        EXPECT_NEAR(ringTrimEnd(view.loadRing()->fraction()), c.trim, 1e-9);
        // The arc path is empty only when the load is zero.
        EXPECT_EQ(view.loadRing()->arcPath().isEmpty(), c.cpu == 0);
    }
    // The label rounds to whole degrees, but the red test uses the raw value: 80.4 reads "80°" yet
    // is red because it is above 80, while exactly 80 is not.
    struct T {
        double temp;
        const char* text;
        bool red;
    } temps[] = {{80, "80°", false}, {80.4, "80°", true}, {80.6, "81°", true}, {47.2, "47°", false}};
    for (const auto& t : temps) {
        rig.stats->setSocTemperature(t.temp);
        view.refresh();
        EXPECT_EQ(view.temperatureLabel()->text(), QString::fromUtf8(t.text));
        EXPECT_EQ(view.temperatureLabel()->color(), t.red ? red() : secondaryLabel());
    }
}

TEST(MenuBar, ItemsThatDoNotFitAreDroppedWholeBatteryTextFirst) {
    // ring 14, figures 20, sparkline 20, symbol 8, battery text 24: all of it
    // needs 14+8+20 +8+20 +8+8+2+24 = 112 pixels, without the battery text
    // 86, without the battery 70, the ring and figures alone 42.
    using Fit = MenuBarView::Fit;
    // Each case pairs an available width with the expected three flags. One pixel below each total
    // named above (112, 86, 70) drops one more flag, from the last flag backwards. The ring and
    // figures are not in the result, so widths of 69 and 20 give the same all-false answer.
    struct Case {
        int available;
        Fit fit;
    } cases[] = {
        {112, {true, true, true}},  {111, {true, true, false}}, {86, {true, true, false}},
        {85, {true, false, false}}, {70, {true, false, false}}, {69, {false, false, false}},
        {20, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.available);
        // Arguments follow the widths in the comment above: available, ring 14, figures 20,
        // sparkline 20, symbol 8, battery text 24.
        EXPECT_EQ(MenuBarView::fitItems(c.available, 14, 20, 20, 8, 24), c.fit);
    }
}

TEST(MenuBar, InTheSeventyPixelSlotNoFigureIsCut) {
    StatsRig rig;
    rig.stats->setCpuUsage(93);
    rig.stats->setSocTemperature(84.6);
    rig.stats->setBatteryPercentage(100);
    rig.stats->setBatteryIsCharging(true);
    // Without a width limit every item shows, which is the baseline for the hosted view below.
    MenuBarView free(*rig.stats);
    free.refresh();
    EXPECT_FALSE(free.batteryLabel()->isHidden());  // no width limit: everything shows
    EXPECT_FALSE(free.sparkline()->isHidden());

    MenuBarView hosted(*rig.stats);
    // Lets the layout run and size children without putting a window on screen.
    hosted.setAttribute(Qt::WA_DontShowOnScreen, true);
    // A 70 by 22 slot leaves 62 pixels inside the insets. That is short of the 70 needed for the
    // sparkline, so only the 42-pixel ring-and-figures group fits.
    hosted.setFixedSize(70, 22);
    hosted.refresh();
    // Forces the layout pass now, so child geometry is final before the widths and positions are
    // checked.
    hosted.layout()->activate();
    EXPECT_EQ(hosted.loadLabel()->text(), "93%");
    // 84.6 rounds to "85°".
    EXPECT_EQ(hosted.temperatureLabel()->text(), QString::fromUtf8("85°"));
    // 62 pixels inside the insets: the ring and the figures; the battery and
    // the sparkline are left out whole.
    EXPECT_TRUE(hosted.batteryLabel()->isHidden());
    EXPECT_TRUE(hosted.batterySymbolView()->isHidden());
    EXPECT_TRUE(hosted.sparkline()->isHidden());
    EXPECT_FALSE(hosted.loadLabel()->isHidden());
    // Every item still shown has its whole width inside the slot.
    for (QWidget* item : {static_cast<QWidget*>(hosted.loadRing()), static_cast<QWidget*>(hosted.loadLabel()),
                          static_cast<QWidget*>(hosted.temperatureLabel()), static_cast<QWidget*>(hosted.sparkline()),
                          static_cast<QWidget*>(hosted.batterySymbolView())}) {
        if (item->isHidden()) continue;
        SCOPED_TRACE(item->metaObject()->className());
        // A visible item must get at least its size hint and must end inside the 70-pixel slot, so
        // no figure is clipped at the right edge.
        EXPECT_GE(item->width(), item->sizeHint().width());
        EXPECT_LE(item->mapTo(&hosted, QPoint(item->width(), 0)).x(), 70);
    }
}

// While charging, the symbol is a green bolt. While discharging, 87% is still expected to show the
// "battery.100" symbol in the primary label colour.
TEST(MenuBar, BatteryShowsBoltOnlyWhileCharging) {
    StatsRig rig;
    MenuBarView view(*rig.stats);
    rig.stats->setBatteryPercentage(100);
    rig.stats->setBatteryIsCharging(true);
    view.refresh();
    EXPECT_EQ(view.batterySymbolView()->symbolName(), QStringLiteral("bolt.fill"));
    EXPECT_EQ(view.batterySymbolView()->color(), green());
    EXPECT_EQ(view.batteryLabel()->text(), QStringLiteral("100%"));
    rig.stats->setBatteryIsCharging(false);
    rig.stats->setBatteryPercentage(87);
    view.refresh();
    EXPECT_EQ(view.batterySymbolView()->symbolName(), QStringLiteral("battery.100"));
    EXPECT_EQ(view.batterySymbolView()->color(), primaryLabel());
    EXPECT_EQ(view.batteryLabel()->text(), QStringLiteral("87%"));
}

// refreshCount() counts redraws. settle() runs first so any refresh queued by construction is
// already included in start.
TEST(MenuBar, RedrawsOnceForChangesItReadsAndNeverForOthers) {
    StatsRig rig;
    MenuBarView view(*rig.stats);
    QSignalSpy changed(&view, &MenuBarView::contentChanged);
    settle();
    const int start = view.refreshCount();

    // The label does not read disk read or memory used, so these changes must not trigger a
    // redraw.
    rig.stats->setDiskRead(123);
    rig.stats->setMemoryUsed(5);
    settle();
    EXPECT_EQ(view.refreshCount(), start);

    // Three changes made before one settle() collapse into a single redraw, hence start + 1.
    rig.stats->setCpuUsage(55);
    rig.stats->setSocTemperature(60);
    rig.stats->setCpuHistory(QList<double>(60, 55.0));
    settle();
    EXPECT_EQ(view.refreshCount(), start + 1);
    EXPECT_EQ(view.loadLabel()->text(), QStringLiteral("55%"));
    EXPECT_EQ(view.sparkline()->data().size(), 60);
    EXPECT_GE(changed.count(), 1);

    rig.stats->setCpuUsage(55);  // same value: no notification, no redraw
    settle();
    EXPECT_EQ(view.refreshCount(), start + 1);

    // At scale 2.0 the rendered image is expected to be 44 pixels high, with a non-zero width.
    const QImage img = view.renderImage(2.0);
    EXPECT_EQ(img.height(), 44);
    EXPECT_GT(img.width(), 0);
}

// ---------------------------------------------------------------- ring chart and legend

TEST(RingChartView, ArcFollowsThePercentageAndTextsAreTheCallers) {
    // Zero, negative and NaN percentages all give an empty arc. Above 100 the trim clamps to 1.0,
    // and 42 maps to 0.42 (percent / 100).
    for (double p : {0.0, -10.0, kNaN}) EXPECT_TRUE(ringArcPath(QSizeF(100, 100), 8, RingChart::trimEnd(p)).isEmpty()) << p;
    EXPECT_DOUBLE_EQ(RingChart::trimEnd(150), 1.0);
    EXPECT_DOUBLE_EQ(RingChart::trimEnd(42), 0.42);

    // The constructor takes the percentage (20), the caption, the arc colour and the title text.
    // The ring is 100 wide with an 8-pixel round-capped line and a track at about 20% alpha.
    RingChart chart(20, QStringLiteral("PRESSURE"), blue(), QStringLiteral("20%"));
    EXPECT_EQ(chart.ring()->width(), 100);
    EXPECT_EQ(chart.ring()->lineWidth(), 8);
    EXPECT_TRUE(chart.ring()->roundCaps());
    EXPECT_NEAR(chart.ring()->trackColor().alphaF(), 0.2, 0.01);
    chart.setPercentage(80);
    // setPercentage() and setTitle() change only their own parts; the caption stays as
    // constructed.
    chart.setTitle(QStringLiteral("whatever"));
    EXPECT_DOUBLE_EQ(chart.ring()->fraction(), 0.8);
    EXPECT_EQ(chart.titleText(), QStringLiteral("whatever"));
    EXPECT_EQ(chart.captionText(), QStringLiteral("PRESSURE"));

    // The legend dot takes the given colour at a width of 8, and the value text is shown as
    // passed.
    LegendItem item(pink(), QStringLiteral("Wired"), QStringLiteral("2.0 GB"));
    EXPECT_EQ(item.dot()->color(), pink());
    EXPECT_EQ(item.dot()->width(), 8);
    EXPECT_EQ(item.valueText()->text(), QStringLiteral("2.0 GB"));
}

// ---------------------------------------------------------------- process row

TEST(ProcessRowView, FrozenRowAndFreezeButton) {
    // Counts how often the row invokes the freeze callback.
    int toggles = 0;
    // The argument true marks the process as suspended. The row then shows "FROZEN" in cyan
    // instead of the value, the name in blue, and a green play button whose help text offers to
    // resume.
    ProcessRow row(QStringLiteral("app.fill"), QIcon(), QStringLiteral("node"), QStringLiteral("12.5%"), white(), true,
                   [&] { ++toggles; });
    EXPECT_EQ(row.nameLabel()->color(), blue());
    EXPECT_EQ(row.valueLabel()->text(), QStringLiteral("FROZEN"));
    EXPECT_EQ(row.valueLabel()->color(), cyan());
    ASSERT_FALSE(row.freezeButton()->isHidden());
    EXPECT_EQ(row.freezeButton()->symbolName(), QStringLiteral("play.fill"));
    EXPECT_EQ(row.freezeButton()->symbolColor(), green());
    EXPECT_EQ(helpText(row.freezeButton()), QStringLiteral("Resume Process"));
    // A click only invokes the callback. The label stays "FROZEN" until the caller passes new data
    // through setFields().
    row.freezeButton()->click();
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(row.valueLabel()->text(), QStringLiteral("FROZEN"));  // the caller's data changes it, not the click

    // Passing suspended false restores the value text, the primary colour and the cyan snowflake
    // button.
    row.setFields(QStringLiteral("app.fill"), QIcon(), QStringLiteral("node"), QStringLiteral("12.5%"), white(), false,
                  [&] { ++toggles; });
    EXPECT_EQ(row.valueLabel()->text(), QStringLiteral("12.5%"));
    EXPECT_EQ(row.valueLabel()->color(), primaryLabel());
    EXPECT_EQ(row.freezeButton()->symbolName(), QStringLiteral("snowflake"));
    EXPECT_EQ(row.freezeButton()->symbolColor(), cyan());
    EXPECT_EQ(helpText(row.freezeButton()), QStringLiteral("Freeze Process to save battery"));

    // An empty callback hides the freeze button, but the suspended state still shows "FROZEN".
    ProcessRow noToggle(QStringLiteral("app.fill"), QIcon(), QStringLiteral("kernel_task"), QStringLiteral("1%"), white(),
                        true, {});
    EXPECT_TRUE(noToggle.freezeButton()->isHidden());
    EXPECT_EQ(noToggle.valueLabel()->text(), QStringLiteral("FROZEN"));
    EXPECT_EQ(helpText(noToggle.askButton()), QStringLiteral("Ask AI what this process does"));
}

TEST(ProcessRowView, ImageReplacesTheSymbolAndMarkupStaysText) {
    // A non-null icon hides the symbol view and shows a 16 by 16 image inside the 20-wide icon
    // slot.
    QPixmap pm(32, 32);
    pm.fill(Qt::red);
    ProcessRow withImage(QStringLiteral("app.fill"), QIcon(pm), QStringLiteral("<b>x</b>"), QStringLiteral("1%"), white(),
                         false, {});
    EXPECT_TRUE(withImage.symbolView()->isHidden());
    EXPECT_FALSE(withImage.imageView()->isHidden());
    EXPECT_EQ(withImage.imageView()->size(), QSize(16, 16));
    EXPECT_EQ(withImage.iconWidget()->width(), 20);
    // Plain text format makes "<b>x</b>" show literally instead of as bold markup.
    EXPECT_EQ(withImage.nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(withImage.nameLabel()->text(), QStringLiteral("<b>x</b>"));

    // An unknown symbol name still keeps the symbol view and the 20-pixel slot, so rows stay
    // aligned.
    ProcessRow unknown(QStringLiteral("no.such.symbol"), QIcon(), QStringLiteral("x"), QStringLiteral("1%"), white(), false,
                       {});
    EXPECT_FALSE(unknown.symbolView()->isHidden());
    EXPECT_EQ(unknown.iconWidget()->width(), 20);
}

// The setting is global and persists into later tests. An existing row follows a change with no
// event processing, and rows built afterwards start with the new state.
TEST(ProcessRowView, PriorityBadgeFollowsAdvancedMode) {
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
    ProcessRow row(QStringLiteral("app.fill"), QIcon(), QStringLiteral("a"), QStringLiteral("1%"), white(), false, {});
    EXPECT_TRUE(row.priorityBadge()->isHidden());
    Settings::shared().setValue(SettingKeys::AdvancedMode, true);
    EXPECT_FALSE(row.priorityBadge()->isHidden());
    EXPECT_EQ(helpText(row.priorityBadge()), QStringLiteral("Process Niceness / Priority"));
    ProcessRow later(QStringLiteral("app.fill"), QIcon(), QStringLiteral("b"), QStringLiteral("1%"), white(), false, {});
    EXPECT_FALSE(later.priorityBadge()->isHidden());
}

// The FakeCopilot must exist before the row asks. The row is parented to host, which deletes it,
// and host.show() lets popover visibility be checked.
TEST(ProcessRowView, AskAIOpensLoadsKeepsTheAnswerAndClosesOnSecondClick) {
    FakeCopilot copilot;
    QWidget host;
    auto* row = new ProcessRow(QStringLiteral("app.fill"), QIcon(), QStringLiteral("Python"), QStringLiteral("3%"), white(),
                               false, {}, &host);
    host.show();

    // The first click creates and opens the popover and starts loading: the spinner is visible,
    // the answer is hidden, and exactly one request carries the displayed name.
    row->askButton()->click();
    ASSERT_NE(row->insightPopover(), nullptr);
    EXPECT_TRUE(row->showAIExplanation());
    EXPECT_TRUE(row->insightPopover()->isVisible());
    EXPECT_TRUE(row->isLoadingAI());
    EXPECT_FALSE(row->insightSpinner()->isHidden());
    EXPECT_TRUE(row->insightAnswer()->isHidden());
    ASSERT_EQ(copilot.requests.size(), 1);
    EXPECT_EQ(copilot.requests[0].name, QStringLiteral("Python"));

    // The angle brackets in the answer must stay literal because the answer label uses plain text.
    copilot.answer(0, QStringLiteral("python - an interpreted <language>"));
    EXPECT_FALSE(row->isLoadingAI());
    EXPECT_TRUE(row->insightSpinner()->isHidden());
    EXPECT_FALSE(row->insightAnswer()->isHidden());
    EXPECT_EQ(row->insightAnswer()->text(), QStringLiteral("python - an interpreted <language>"));
    EXPECT_EQ(row->insightAnswer()->textFormat(), Qt::PlainText);

    // The second click closes the popover. The third reopens it with the stored answer, and the
    // request count stays at one.
    row->askButton()->click();  // closes
    EXPECT_FALSE(row->showAIExplanation());
    EXPECT_FALSE(row->insightPopover()->isVisible());

    row->askButton()->click();  // reopens with the kept answer, no new request
    EXPECT_TRUE(row->insightPopover()->isVisible());
    EXPECT_FALSE(row->isLoadingAI());
    EXPECT_FALSE(row->insightAnswer()->isHidden());
    EXPECT_EQ(copilot.requests.size(), 1);

    // A click outside (the platform's dismissal) closes it and clears the flag.
    row->insightPopover()->hide();
    // Hiding the popover from outside also clears the open flag, so the flag cannot disagree with
    // what is on screen.
    EXPECT_FALSE(row->showAIExplanation());
}

// Open, close and open again before any answer gives two requests. Answers are applied in the
// order they arrive, so whichever is delivered last is what the row keeps.
TEST(ProcessRowView, ReopeningBeforeTheAnswerAsksAgainAndTheLaterAnswerWins) {
    FakeCopilot copilot;
    QWidget host;
    auto* row = new ProcessRow(QStringLiteral("app.fill"), QIcon(), QStringLiteral("node"), QStringLiteral("3%"), white(),
                               false, {}, &host);
    host.show();
    row->askButton()->click();
    row->askButton()->click();
    row->askButton()->click();
    ASSERT_EQ(copilot.requests.size(), 2);
    EXPECT_TRUE(row->isLoadingAI());
    // "first" is applied even though a newer request is still pending; the older answer is not
    // discarded.
    copilot.answer(0, QStringLiteral("first"));
    EXPECT_EQ(row->aiExplanation().value_or(QString()), QStringLiteral("first"));
    copilot.answer(1, QStringLiteral("second"));
    EXPECT_EQ(row->aiExplanation().value_or(QString()), QStringLiteral("second"));

    // An answer that arrives while the popover is closed is still kept.
    ProcessRow other(QStringLiteral("app.fill"), QIcon(), QStringLiteral("go"), QStringLiteral("1%"), white(), false, {});
    // The first askAI() opens the popover and the second closes it. The request is index 2 because
    // the list counts every row's requests in this scope.
    other.askAI();
    other.askAI();
    // An answer delivered while the popover is closed is still stored and does not reopen it.
    copilot.answer(2, QStringLiteral("kept"));
    EXPECT_FALSE(other.showAIExplanation());
    EXPECT_EQ(other.aiExplanation().value_or(QString()), QStringLiteral("kept"));
}

TEST(ProcessRowView, LongAnswerWrapsAndMakesThePopoverTaller) {
    FakeCopilot copilot;
    QWidget host;
    auto* row = new ProcessRow(QStringLiteral("app.fill"), QIcon(), QStringLiteral("x"), QStringLiteral("3%"), white(),
                               false, {}, &host);
    host.show();
    row->askAI();
    copilot.answer(0, QStringLiteral("short"));
    // Baseline height of the popover after a one-word answer.
    const int shortHeight = row->insightPopover()->height();
    // The first call closes the open popover and the second reopens it.
    row->askAI();
    row->askAI();
    // Second request (the answer was kept, so reopening does not ask again):
    EXPECT_EQ(copilot.requests.size(), 1);

    // This row's request is index 1 in the shared list.
    auto* row2 = new ProcessRow(QStringLiteral("app.fill"), QIcon(), QStringLiteral("y"), QStringLiteral("3%"), white(),
                                false, {}, &host);
    row2->askAI();
    // 80 copies of "word " make 400 characters. These wrap inside the fixed 200-pixel answer
    // width, so the popover grows by more than 60 pixels over the short baseline.
    copilot.answer(1, QString(QStringLiteral("word ")).repeated(80));
    EXPECT_EQ(row2->insightAnswer()->width(), 200);
    EXPECT_GT(row2->insightPopover()->height(), shortHeight + 60);

    // A word wider than the frame (a long path) breaks inside the word
    // instead of being cut off at the right edge.
    auto* row3 = new ProcessRow(QStringLiteral("app.fill"), QIcon(), QStringLiteral("z"), QStringLiteral("3%"), white(),
                                false, {}, &host);
    row3->askAI();
    // "/opt/" plus 30 copies of "segment" is 215 characters with no space to break at.
    const QString path = QStringLiteral("/opt/") + QString(QStringLiteral("segment")).repeated(30);
    copilot.answer(2, QStringLiteral("This process is named '") + path + QStringLiteral("'."));
    Text* answer = row3->insightAnswer();
    EXPECT_EQ(answer->width(), 200);
    const QFontMetrics fm(answer->font());
    const int widest = fm.horizontalAdvance(path);
    // Guards the premise: in this font the path must be wider than three full lines.
    ASSERT_GT(widest, 3 * 200);
    // A height of at least four line spacings shows the word was broken across lines rather than
    // elided on one line.
    EXPECT_GE(answer->height(), 4 * fm.lineSpacing());
    EXPECT_GT(row3->insightPopover()->height(), shortHeight + 3 * fm.lineSpacing());
    // Breaking is only visual; the stored text is unchanged.
    EXPECT_EQ(answer->text(), QStringLiteral("This process is named '") + path + QStringLiteral("'."));
}

// No FakeCopilot is alive here, so the explainer hook is empty. The fake command runner answers
// the whatis path and any other command with the same line, and the explain delay is shortened to
// 20 ms.
TEST(ProcessRowView, RealCopilotAsksWhatisWithTheLowerCasedName) {
    auto fake = vigil::test::FakeCommandRunner::install();
    fake->respond(QStringLiteral("/usr/bin/whatis"), QStringLiteral("python3 (1) - an interpreted language\n"));
    fake->setDefault(vigil::test::FakeCommandRunner::result(QStringLiteral("python3 (1) - an interpreted language\n")));
    AIService::shared().setExplainDelayMs(20);
    ProcessRow row(QStringLiteral("app.fill"), QIcon(), QStringLiteral("-Python3"), QStringLiteral("3%"), white(), false,
                   {});
    row.askAI();
    EXPECT_TRUE(row.isLoadingAI());
    // waitUntil spins the event loop until loading ends. Exactly one command must have run by
    // then.
    ASSERT_TRUE(vigil::test::waitUntil([&] { return !row.isLoadingAI(); }));
    ASSERT_EQ(fake->callCount(), 1);
    const auto call = fake->calls().front();
    // The name is lower-cased to "-python3" and placed after "--", so its leading dash is not read
    // as an option.
    EXPECT_EQ(call.arguments, (QStringList{QStringLiteral("--"), QStringLiteral("-python3")}));
    EXPECT_FALSE(row.aiExplanation().value_or(QString()).isEmpty());
}

// ---------------------------------------------------------------- memory tab

TEST(MemoryTab, SharesFreeMemoryAndSwap) {
    // Each case gives total and used, the expected percentage title, the free figure and the trim
    // end. 16/12 gives 75% and 4.0 GB free. 0.5/0.2 gives 20% and 0.3 GB. Used above total shows
    // 125% but free stays at 0.0 GB and the trim caps at 1.0. 0/0 gives 0% rather than a division
    // error. The fourth legend line holds the free figure.
    struct Case {
        double total, used;
        const char* title;
        const char* free;
        double trim;
    } cases[] = {{16, 12, "75%", "4.0 GB", 0.75}, {0.5, 0.2, "20%", "0.3 GB", 0.2}, {8, 10, "125%", "0.0 GB", 1.0},
                 {0, 0, "0%", "0.0 GB", 0}};
    StatsRig rig;
    MonitorRig mon;
    MemoryTabView tab(*rig.stats, *mon.monitor);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        rig.stats->setMemoryTotal(c.total);
        rig.stats->setMemoryUsed(c.used);
        tab.refresh();
        EXPECT_EQ(tab.memoryRing()->titleText().toStdString(), c.title);
        EXPECT_EQ(tab.legendLines()[3]->valueText()->text().toStdString(), c.free);
        EXPECT_NEAR(ringTrimEnd(tab.memoryRing()->ring()->fraction()), c.trim, 1e-9);
    }
    // The expected text fixes the swap total at 4.0 GB. 1.0 GB gives a fraction of 0.25, while 6.0
    // GB is shown as is but the bar fraction clamps to 1.0.
    rig.stats->setMemorySwap(1.0);
    tab.refresh();
    EXPECT_EQ(tab.swapLabel()->text(), QStringLiteral("1.0 GB of 4.0 GB"));
    EXPECT_DOUBLE_EQ(tab.swapBar()->fraction(), 0.25);
    rig.stats->setMemorySwap(6.0);
    tab.refresh();
    EXPECT_EQ(tab.swapLabel()->text(), QStringLiteral("6.0 GB of 4.0 GB"));
    EXPECT_DOUBLE_EQ(tab.swapBar()->fraction(), 1.0);
    EXPECT_EQ(tab.swapBar()->tint(), blue());
}

// The basic legend has four lines and advanced mode adds two. The tab picks up the setting only
// after settle(). The added values, 844 MB and 1.2 GB, come from no provider setter.
TEST(MemoryTab, AdvancedModeAddsTwoFixedLines) {
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
    StatsRig rig;
    MonitorRig mon;
    MemoryTabView tab(*rig.stats, *mon.monitor);
    ASSERT_EQ(tab.legendLines().size(), 4);
    EXPECT_EQ(tab.legendLines()[0]->valueText()->text(), QStringLiteral("0.0 GB"));
    Settings::shared().setValue(SettingKeys::AdvancedMode, true);
    settle();
    const auto lines = tab.legendLines();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[4]->labelText()->text(), QStringLiteral("Kernel Memory"));
    EXPECT_EQ(lines[4]->valueText()->text(), QStringLiteral("844 MB"));
    EXPECT_EQ(lines[5]->valueText()->text(), QStringLiteral("1.2 GB"));
}

TEST(MemoryTab, RowsAreOrdinaryWithRandomFiguresAndKeepTheirIdentity) {
    FakeCopilot copilot;
    auto scripted = std::make_unique<vigil::test::ScriptedRandom>(0.0);
    auto* rnd = scripted.get();
    RandomSource::setShared(std::move(scripted));
    StatsRig rig;
    MonitorRig mon;
    // pid 101 is marked alive and suspended before the list is published.
    mon.alive.insert(101);
    mon.monitor->toggleSuspend(101);
    // Six processes are published but only four rows appear, with python3 (40% CPU) at index 1.
    // Memory rows ignore suspension: no "FROZEN" and no freeze button.
    mon.publish({{100, 50, "/usr/bin/node"}, {101, 40, "/usr/bin/python3"}, {102, 30, "/bin/a"}, {103, 20, "/bin/b"},
                 {104, 10, "/bin/c"}, {105, 5, "/bin/d"}});
    MemoryTabView tab(*rig.stats, *mon.monitor);
    ASSERT_EQ(tab.processRows()->rows().size(), 4);
    ProcessRow* frozen = tab.processRow(1);
    EXPECT_EQ(frozen->name(), QStringLiteral("python3"));
    EXPECT_FALSE(frozen->isSuspended());
    EXPECT_NE(frozen->valueLabel()->text(), QStringLiteral("FROZEN"));
    EXPECT_FALSE(frozen->hasFreezeButton());
    EXPECT_EQ(frozen->valueLabel()->text(), QStringLiteral("0.1 GB"));
    EXPECT_DOUBLE_EQ(rnd->lastLow, 0.1);
    EXPECT_DOUBLE_EQ(rnd->lastHigh, 2.5);

    // The answer of a row survives the next evaluation of the list.
    frozen->askAI();
    copilot.answer(0, QStringLiteral("answer"));
    rnd->setPosition(1.0);
    // python3 now comes first, so the existing row moves to index 0 with its answer, and its
    // figure is redrawn at position 1.0 as 2.5 GB.
    mon.publish({{101, 45, "/usr/bin/python3"}, {100, 50, "/usr/bin/node"}});
    settle();
    ASSERT_EQ(tab.processRows()->rows().size(), 2);
    EXPECT_EQ(tab.processRow(0), frozen);
    EXPECT_EQ(frozen->aiExplanation().value_or(QString()), QStringLiteral("answer"));
    EXPECT_EQ(frozen->valueLabel()->text(), QStringLiteral("2.5 GB"));

    mon.publish({});
    settle();
    EXPECT_TRUE(tab.processRows()->rows().isEmpty());
    // Restores the shared random source so later tests do not get scripted values.
    RandomSource::setShared(nullptr);
}

// Existing rows switch between the last path component and the full path after settle().
TEST(MemoryTab, FullPathSettingSwitchesNames) {
    Settings::shared().setValue(SettingKeys::ShowFullProcessPath, false);
    StatsRig rig;
    MonitorRig mon;
    mon.publish({{100, 50, "/usr/lib/firefox/firefox-bin"}});
    MemoryTabView tab(*rig.stats, *mon.monitor);
    EXPECT_EQ(tab.processRow(0)->name(), QStringLiteral("firefox-bin"));
    Settings::shared().setValue(SettingKeys::ShowFullProcessPath, true);
    settle();
    EXPECT_EQ(tab.processRow(0)->name(), QStringLiteral("/usr/lib/firefox/firefox-bin"));
}

// ---------------------------------------------------------------- disk tab

TEST(DiskTab, RingNumberFreeSpaceAndRates) {
    // The ring number truncates: 245.3 / 494.4 is 49.6%, shown as "49". NaN gives "--". Available
    // space is total minus used to one decimal: 494.4 - 245.3 = 249.1, and used above total gives
    // a negative figure without clamping.
    struct Case {
        double used, total;
        const char* number;
        const char* avail;
    } cases[] = {{0, 0, "0", "0.0 GB available"},
                 {245.3, 494.4, "49", "249.1 GB available"},
                 {0.5, 0, "50", "-0.5 GB available"},
                 {kNaN, 100, "--", "nan GB available"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DiskTabView::ringNumberText(c.used, c.total).toStdString(), c.number) << c.used;
        EXPECT_EQ(DiskTabView::availableText(c.used, c.total).toStdString(), c.avail) << c.used;
    }
    StatsRig rig;
    MonitorRig mon;
    DiskTabView tab(*rig.stats, *mon.monitor);
    // Before any disk values are set, the usage arc is empty.
    EXPECT_TRUE(tab.usageRing()->arcPath().isEmpty());
    rig.stats->setDiskTotal(494.4);
    rig.stats->setDiskUsed(245.3);
    rig.stats->setDiskRead(12.34);
    rig.stats->setDiskWrite(0.05);
    // settle() instead of refresh(): the tab redraws when the provider notifies, through the event
    // loop.
    settle();
    EXPECT_EQ(tab.ringNumber()->text(), QStringLiteral("49"));
    EXPECT_NEAR(tab.usageRing()->fraction(), 245.3 / 494.4, 1e-9);
    // Rates are shown to one decimal: 12.34 appears as 12.3 and 0.05 as 0.1.
    EXPECT_EQ(tab.readRate()->text(), QStringLiteral("12.3 MB/s"));
    EXPECT_EQ(tab.writeRate()->text(), QStringLiteral("0.1 MB/s"));
    EXPECT_EQ(tab.rateLine()->text(), QStringLiteral("Read 12.3 MB/s"));
    EXPECT_EQ(tab.writeLine()->text(), QStringLiteral("Write 0.1 MB/s"));
}

// With full paths on, names elide at the left so the executable name stays visible, and the help
// text holds the whole path.
TEST(DiskTab, ColumnsAreDrawnAnewAndPathsElideAtTheHead) {
    Settings::shared().setValue(SettingKeys::ShowFullProcessPath, true);
    auto scripted = std::make_unique<vigil::test::ScriptedRandom>(0.0);
    auto* rnd = scripted.get();
    RandomSource::setShared(std::move(scripted));
    StatsRig rig;
    MonitorRig mon;
    // This path makes fileExists and iconForFile succeed, so row 1 shows an image and hides its
    // symbol while row 0 keeps its symbol.
    mon.withIcon.insert("/opt/app/with/icon");
    mon.publish({{200, 9, "/very/long/path/to/some/deeply/nested/folder/executable"}, {201, 8, "/opt/app/with/icon"}});
    DiskTabView tab(*rig.stats, *mon.monitor);
    tab.resize(320, 600);
    tab.show();
    settle();
    ProcessColumnsRow* row = tab.processRow(0);
    ASSERT_NE(row, nullptr);
    // At random position 0.0 the columns show their lower bounds, "1M" and "1K". At 1.0 they show
    // the upper bounds, "50M" and "200K". The first column is 30 pixels wide.
    EXPECT_EQ(row->firstColumn()->text(), QStringLiteral("1M"));
    EXPECT_EQ(row->secondColumn()->text(), QStringLiteral("1K"));
    EXPECT_EQ(row->firstColumn()->width(), 30);
    EXPECT_EQ(row->nameLabel()->elideMode(), Qt::ElideLeft);
    EXPECT_TRUE(row->nameLabel()->displayedText().endsWith(QStringLiteral("executable")));
    EXPECT_EQ(helpText(row->nameLabel()), QStringLiteral("/very/long/path/to/some/deeply/nested/folder/executable"));
    EXPECT_FALSE(row->symbolView()->isHidden());
    EXPECT_TRUE(tab.processRow(1)->symbolView()->isHidden());

    // A disk-read change triggers a redraw that draws new random figures into the same row object.
    rnd->setPosition(1.0);
    rig.stats->setDiskRead(3);
    settle();
    EXPECT_EQ(tab.processRow(0), row);
    EXPECT_EQ(row->firstColumn()->text(), QStringLiteral("50M"));
    EXPECT_EQ(row->secondColumn()->text(), QStringLiteral("200K"));
    RandomSource::setShared(nullptr);
}

// ---------------------------------------------------------------- network tab

TEST(NetworkTab, InitialCardRatesAndColumns) {
    // Full paths are off, so the long name elides at the right. The sparkline shows the provider's
    // CPU history in pink. Network columns put a space before the unit: "0 K" and "1 K" at
    // position 0, "10 K" and "50 K" at 1.0.
    Settings::shared().setValue(SettingKeys::ShowFullProcessPath, false);
    auto scripted = std::make_unique<vigil::test::ScriptedRandom>(0.0);
    auto* rnd = scripted.get();
    RandomSource::setShared(std::move(scripted));
    StatsRig rig;
    MonitorRig mon;
    mon.publish({{300, 9, "/usr/bin/averyveryverylongprocessnamethatgoesonandon"}});
    NetworkTabView tab(*rig.stats, *mon.monitor);
    EXPECT_EQ(tab.publicAddress()->text(), rig.stats->publicIP());
    EXPECT_EQ(tab.localAddress()->text(), rig.stats->localIP());
    EXPECT_EQ(tab.uploadRate()->text(), QStringLiteral("0.0 KB/s"));
    EXPECT_EQ(tab.sparkline()->data(), rig.stats->cpuHistory());
    EXPECT_EQ(tab.sparkline()->color(), pink());
    ProcessColumnsRow* row = tab.processRow(0);
    EXPECT_EQ(row->firstColumn()->text(), QStringLiteral("0 K"));
    EXPECT_EQ(row->secondColumn()->text(), QStringLiteral("1 K"));
    EXPECT_EQ(row->nameLabel()->elideMode(), Qt::ElideRight);
    rnd->setPosition(1.0);
    // 12.25 is expected as "12.2 KB/s", so this tie is not rounded up.
    rig.stats->setNetworkUpload(12.25);
    rig.stats->setPublicIP(QStringLiteral("203.0.113.9"));
    settle();
    EXPECT_EQ(tab.uploadRate()->text(), QStringLiteral("12.2 KB/s"));
    EXPECT_EQ(tab.publicAddress()->text(), QStringLiteral("203.0.113.9"));
    EXPECT_EQ(row->firstColumn()->text(), QStringLiteral("10 K"));
    EXPECT_EQ(row->secondColumn()->text(), QStringLiteral("50 K"));
    RandomSource::setShared(nullptr);
}

// Each step changes one input and settles, then checks that only the tabs reading that input
// redraw. Memory reads swap, disk reads the write rate, network reads the local IP, all three
// follow the process list, and only memory follows advanced mode.
TEST(TabRedraws, EachTabFollowsOnlyWhatItReads) {
    StatsRig rig;
    MonitorRig mon;
    MemoryTabView memory(*rig.stats, *mon.monitor);
    DiskTabView disk(*rig.stats, *mon.monitor);
    NetworkTabView network(*rig.stats, *mon.monitor);
    settle();
    // Counts are ordered memory, disk, network.
    auto counts = [&] { return QList<int>{memory.refreshCount(), disk.refreshCount(), network.refreshCount()}; };
    const QList<int> start = counts();

    rig.stats->setSocTemperature(70);  // read by none of the three
    rig.stats->setBatteryPercentage(50);
    settle();
    EXPECT_EQ(counts(), start);

    rig.stats->setMemorySwap(1.5);
    settle();
    EXPECT_EQ(counts(), (QList<int>{start[0] + 1, start[1], start[2]}));

    rig.stats->setDiskWrite(9);
    settle();
    EXPECT_EQ(counts(), (QList<int>{start[0] + 1, start[1] + 1, start[2]}));

    rig.stats->setLocalIP(QStringLiteral("10.0.0.2"));
    settle();
    EXPECT_EQ(counts(), (QList<int>{start[0] + 1, start[1] + 1, start[2] + 1}));

    mon.publish({});  // the process list notifies on every tick
    settle();
    EXPECT_EQ(counts(), (QList<int>{start[0] + 2, start[1] + 2, start[2] + 2}));

    Settings::shared().setValue(SettingKeys::AdvancedMode, true);  // only the Memory tab reads it
    settle();
    EXPECT_EQ(counts(), (QList<int>{start[0] + 3, start[1] + 2, start[2] + 2}));
    // Restores the global setting so later tests start with advanced mode off.
    Settings::shared().setValue(SettingKeys::AdvancedMode, false);
}
