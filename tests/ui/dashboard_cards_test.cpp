// The five dashboard cards: texts, sizes, colours, wrapping and in-place updates.
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "support/test_env.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/kit/kit.h"
#include "ui/snapshot_util.h"

using namespace vigil;

namespace {

// Collects the text of every kit::Text below w in the order findChildren returns them, so the
// expectations below compare labels by position as well as by content; a card that created its
// labels in another order would fail them.
QStringList texts(const QWidget* w) {
    QStringList out;
    for (const kit::Text* t : w->findChildren<kit::Text*>()) out << t->text();
    return out;
}

// WA_DontShowOnScreen lets the widget go through a real show, with layouts run and geometry set,
// without any window appearing; processEvents then delivers the pending layout and resize events
// before the caller reads sizes.
void showOffscreen(QWidget* w) {
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->show();
    QCoreApplication::processEvents();
}

}  // namespace

// A short and a very long title/value pair must give the same fixed 70×70 circle, so the actual,
// minimum and maximum sizes are all checked for both, and the setters must then replace the texts
// in place.
TEST(DashboardCards, SensorCircleStaysSeventyPointsSquare) {
    SensorCircle shortTexts(QStringLiteral("SoC"), QStringLiteral("48°C"));
    SensorCircle longTexts(QStringLiteral("Graphics processor die"), QStringLiteral("123456.7 °C"));
    for (SensorCircle* c : {&shortTexts, &longTexts}) {
        showOffscreen(c);
        EXPECT_EQ(c->size(), QSize(70, 70));
        EXPECT_EQ(c->minimumSize(), QSize(70, 70));
        EXPECT_EQ(c->maximumSize(), QSize(70, 70));
    }
    // Read before the setters below, while the short circle still has its constructor texts.
    EXPECT_EQ(texts(&shortTexts), QStringList({"SoC", "48°C"}));
    shortTexts.setValue(QStringLiteral("51°C"));
    shortTexts.setTitle(QStringLiteral("GPU"));
    EXPECT_EQ(shortTexts.value(), QStringLiteral("51°C"));
    EXPECT_EQ(shortTexts.title(), QStringLiteral("GPU"));

    // A blue ring with no progress arc: the pixels at the four compass points
    // of the outline are all blue.
    QImage img(70, 70, QImage::Format_ARGB32);
    // Filling with black first means any point the ring does not paint stays far from blue, so the
    // check fails instead of passing on an untouched background.
    img.fill(Qt::black);
    shortTexts.render(&img);
    const QColor blue = kit::blue();
    // Each point lies one pixel inside an edge of the 70-pixel image, halfway (35) along the other
    // axis, where the outline of a ring that fills the widget passes.
    for (QPoint p : {QPoint(35, 1), QPoint(35, 68), QPoint(1, 35), QPoint(68, 35)}) {
        const QColor c = img.pixelColor(p);
        // A tolerance of 40 per channel allows for antialiasing along the outline; green is not
        // compared.
        EXPECT_NEAR(c.red(), blue.red(), 40) << p.x() << "," << p.y();
        EXPECT_NEAR(c.blue(), blue.blue(), 40) << p.x() << "," << p.y();
    }
}

TEST(DashboardCards, SensorRowPutsItsValueAtTheRightEdge) {
    // Runs once with a subtitle and once with a null QString, so a row without a subtitle must
    // also keep its value flush right.
    for (const QString& subtitle : {QStringLiteral("Performance cores"), QString()}) {
        SensorRow row(QStringLiteral("CPU"), subtitle, QStringLiteral("42.0%"));
        // Sized before showing so the first layout uses width 400; the resize after showing sets
        // it again in case showing changed it, and processEvents then runs the layout.
        row.resize(400, row.sizeHint().height());
        showOffscreen(&row);
        row.resize(400, row.sizeHint().height());
        QCoreApplication::processEvents();
        auto* value = row.findChild<kit::Text*>(QStringLiteral("sensorRowValue"));
        ASSERT_NE(value, nullptr);
        // QRect::right() is left + width - 1, so 399 means the value's right edge touches the
        // right edge of a 400-wide row.
        EXPECT_EQ(value->geometry().right(), 399) << subtitle.toStdString();
        EXPECT_EQ(value->text(), QStringLiteral("42.0%"));
    }
    SensorRow row(QStringLiteral("CPU"), QStringLiteral("Load"), QStringLiteral("1%"));
    EXPECT_EQ(texts(&row), QStringList({"CPU", "Load", "1%"}));
    // Index 0 is the title label and index 1 the subtitle, following the text order checked just
    // above.
    EXPECT_EQ(row.findChildren<kit::Text*>()[0]->color(), kit::blue());
    EXPECT_EQ(row.findChildren<kit::Text*>()[0]->font().pixelSize(), kit::textStyleSpec(kit::TextStyle::Caption2).pixelSize);
    EXPECT_EQ(row.findChildren<kit::Text*>()[1]->font().pixelSize(), 14);
    ASSERT_NE(row.findChild<kit::Divider*>(), nullptr);
    // rgb() drops alpha, so the colour and its opacity are checked apart: white at 10 %, with a
    // 0.002 tolerance because an 8-bit alpha cannot hold 0.1 exactly (0.1 × 255 = 25.5).
    EXPECT_EQ(row.findChild<kit::Divider*>()->lineColor().rgb(), qRgb(255, 255, 255));
    EXPECT_NEAR(row.findChild<kit::Divider*>()->lineColor().alphaF(), 0.1, 0.002);
    row.setValue(QStringLiteral("2%"));
    row.setSubtitle(QStringLiteral("Now"));
    EXPECT_EQ(texts(&row), QStringList({"CPU", "Now", "2%"}));
}

// With zero margins and zero spacing, a 600-wide host shared by two tiles must give each exactly
// 300.
TEST(DashboardCards, FigureTilesShareARowEquallyAndKeepTheCallersColour) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* memory = new MemoryCard(QStringLiteral("App Memory"), QStringLiteral("6.2 GB"), kit::green());
    auto* network = new NetworkCard(QStringLiteral("Download"), QStringLiteral("120.0 KB/s"),
                                    QStringLiteral("arrow.down.circle.fill"), kit::cyan());
    row->addWidget(memory);
    row->addWidget(network);
    host.resize(600, 120);
    showOffscreen(&host);
    EXPECT_EQ(memory->width(), 300);
    EXPECT_EQ(network->width(), 300);

    EXPECT_EQ(texts(memory), QStringList({"App Memory", "6.2 GB"}));
    EXPECT_EQ(memory->color(), kit::green());
    // Changing the colour after construction must reach the value label (index 1), not only the
    // stored colour.
    memory->setColor(kit::red());
    memory->setValue(QStringLiteral("7.0 GB"));
    EXPECT_EQ(memory->findChildren<kit::Text*>()[1]->color(), kit::red());
    EXPECT_EQ(memory->value(), QStringLiteral("7.0 GB"));

    EXPECT_EQ(texts(network), QStringList({"Download", "120.0 KB/s"}));
    // The icon is looked up once; the checks after setIcon and setColor read the same pointer, so
    // both setters must update this SymbolView in place rather than replace it.
    auto* icon = network->findChild<kit::SymbolView*>(QStringLiteral("networkCardIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->symbolName(), QStringLiteral("arrow.down.circle.fill"));
    EXPECT_EQ(icon->color(), kit::cyan());
    network->setIcon(QStringLiteral("arrow.up.circle.fill"));
    network->setColor(kit::orange());
    EXPECT_EQ(icon->symbolName(), QStringLiteral("arrow.up.circle.fill"));
    EXPECT_EQ(icon->color(), kit::orange());
    // The value is a primary label, not the caller's colour.
    EXPECT_EQ(network->findChildren<kit::Text*>()[1]->color(), kit::primaryLabel());
}

TEST(DashboardCards, ActionTipsWrapLongTipsAndShowEmptyListsAsAHeaderOnly) {
    // An empty tip list gives only the header label and no tip labels.
    ActionTipsView empty(QStringLiteral("Pro Tips"), {});
    EXPECT_EQ(texts(&empty), QStringList({"Pro Tips"}));
    EXPECT_TRUE(empty.tipLabels().isEmpty());

    const QString longTip = QStringLiteral(
        "🔥 Close browser tabs you are not using: every tab keeps its own renderer process, and a dozen of them can "
        "hold several gigabytes of memory and wake the processor many times a second even in the background.");
    QWidget host;
    auto& tips = *new ActionTipsView(QStringLiteral("Thermal Tips"), {QStringLiteral("Short tip"), longTip}, &host);
    // Each tip adds a bullet label followed by its text label, in list order.
    EXPECT_EQ(texts(&tips), QStringList({"Thermal Tips", "•", "Short tip", "•", longTip}));
    EXPECT_EQ(tips.tips(), QStringList({"Short tip", longTip}));

    // The stretch below the view keeps it at its preferred height instead of filling the 600-high
    // host, so tips.height() is the height the view asks for.
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(&tips);
    column->addStretch(1);
    host.resize(360, 600);
    showOffscreen(&host);
    QCoreApplication::processEvents();
    ASSERT_EQ(tips.tipLabels().size(), 2);
    kit::Text* wrapped = tips.tipLabels()[1];
    // The height of one line in the tip font, the unit for the height checks below.
    const int oneLine = QFontMetrics(wrapped->font()).height();
    // Several lines, all of them shown: the label is as tall as the text needs.
    EXPECT_GE(wrapped->height(), 3 * oneLine);
    // heightForWidth gives the height the wrapped text needs at the label's real width; anything
    // smaller would cut off its last lines.
    EXPECT_GE(wrapped->height(), wrapped->heightForWidth(wrapped->width()));
    // The last tip ends at least 12 above the bottom of the view, which keeps a bottom margin.
    EXPECT_LE(wrapped->geometry().bottom(), tips.height() - 12);
    // With two tips the view must be taller than the header-only view by more than three lines.
    EXPECT_GT(tips.height(), empty.sizeHint().height() + 3 * oneLine);
    EXPECT_EQ(wrapped->font().pixelSize(), 11);
    EXPECT_EQ(wrapped->color(), kit::secondaryLabel());
    // The snapshot is 10 taller than the view so its bottom margin shows.
    test::saveSnapshot(&host, QStringLiteral("dashboard_action_tips"), QSize(360, tips.height() + 10));
}

// Colours come from the scheme set on the containing window, both at first showing and after a
// later switch.
TEST(DashboardCards, LabelsFollowTheSchemeOfTheirWindow) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* tips = new ActionTipsView(QStringLiteral("Tips"), {QStringLiteral("One")});
    auto* memory = new MemoryCard(QStringLiteral("Wired"), QStringLiteral("1.0 GB"), kit::orange());
    auto* row = new SensorRow(QStringLiteral("SSD"), QStringLiteral("Sensor"), QStringLiteral("40°C"));
    column->addWidget(tips);
    column->addWidget(memory);
    column->addWidget(row);
    showOffscreen(&window);
    // Under the default dark scheme the tips title is white and the memory card's title uses the
    // secondary label colour.
    EXPECT_EQ(tips->findChild<kit::Text*>(QStringLiteral("tipsTitle"))->color(), kit::white());
    EXPECT_EQ(memory->findChildren<kit::Text*>()[0]->color(), kit::secondaryLabel());

    // The shell switches the scheme and then its palette (a theme change).
    kit::setColorScheme(&window, kit::ColorScheme::Light);
    // The palette change after setColorScheme matches what the shell does on a theme change;
    // processEvents delivers the resulting change events before the colours are read.
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Qt::white);
    window.setPalette(pal);
    QCoreApplication::processEvents();
    EXPECT_EQ(tips->findChild<kit::Text*>(QStringLiteral("tipsTitle"))->color(), kit::black());
    EXPECT_EQ(tips->tipLabels()[0]->color(), kit::secondaryLabel(kit::ColorScheme::Light));
    EXPECT_EQ(memory->findChildren<kit::Text*>()[0]->color(), kit::secondaryLabel(kit::ColorScheme::Light));
    // The caller's colour stays.
    EXPECT_EQ(memory->color(), kit::orange());
    // The row's subtitle (index 1) takes the light scheme's primary label colour.
    EXPECT_EQ(row->findChildren<kit::Text*>()[1]->color(), kit::primaryLabel(kit::ColorScheme::Light));
}
