// Renders the screens with animated parts as they reach the screen (shown in
// real windows, read back from the screen after a few animation frames): the
// AI Hardware page inside a scroll area as in the dashboard, the popover's
// Memory tab and the AI tab's Telemetry sub-tab. Pictures for a person to
// look at (scripts/snapshots.sh runs this, ctest does not). Each picture is
// saved twice, as shown and with the animated layers drawn translucently, for
// a person to compare (the count of differing pixels is printed, not
// checked). What is checked is in the widgets: every animated layer holds its
// image of what lies beneath when the picture is taken, and the figures and
// states the pictures show.
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app_windows.h"
#include "services/PingService.h"
#include "support/test_env.h"
#include "ui/AITabView.h"
#include "ui/MemoryTabView.h"
#include "ui/PopoverView.h"
#include "ui/RingChart.h"
#include "ui/ai/GraphicsCoresCard.h"
#include "ui/ai/NeuralEngineCard.h"
#include "ui/ai/TelemetrySubTab.h"
#include "ui/ai_fixtures.h"
#include "ui/dashboard/AIHardwareView.h"
#include "ui/kit/frames.h"
#include "ui/snapshot_util.h"

using namespace vigil;
using vigil::test::AIRig;

namespace {

QImage screenImage(QWidget& window) {
    test::spinFor(600);
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether every animated layer in the window holds its image of what lies
// beneath (and so draws opaquely).
bool everyLayerHasItsBackdrop(QWidget& window) {
    for (auto* l : window.findChildren<kit::OpaqueLayer*>())
        if (l->cachesBackdrop() && !l->hasBackdrop()) return false;
    return true;
}

// Saves what the screen shows, and the same with every animated layer drawn
// translucently (without its cached backdrop), for a person to compare.
void saveScreen(QWidget& window, const QString& name) {
    const QImage shown = screenImage(window);
    EXPECT_TRUE(everyLayerHasItsBackdrop(window)) << qPrintable(name);
    const QString path = QDir(test::snapshotDir()).filePath(name + QStringLiteral(".png"));
    shown.save(path);
    const auto layers = window.findChildren<kit::OpaqueLayer*>();
    QList<bool> caching;
    for (auto* l : layers) {
        caching << l->cachesBackdrop();
        l->setBackdropCaching(false);
    }
    window.update();
    for (QWidget* w : window.findChildren<QWidget*>()) w->update();
    const QImage translucent = screenImage(window);
    translucent.save(QDir(test::snapshotDir()).filePath(name + QStringLiteral("_translucent.png")));
    for (int i = 0; i < layers.size(); ++i) layers[i]->setBackdropCaching(caching[i]);
    int differing = 0;
    if (translucent.size() == shown.size()) {
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) differing += shown.pixel(x, y) != translucent.pixel(x, y) ? 1 : 0;
    }
    std::printf("%s: %d layers, %d pixels differ from the translucent drawing\n", qPrintable(name), int(layers.size()),
                differing);
}

QWidget* dashboardFrame(QWidget* page) {
    auto* window = new QWidget;
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.06f, 0.07f, 0.10f));
    window->setPalette(pal);
    window->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(window);
    col->setContentsMargins(30, 52, 30, 30);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(page);
    col->addWidget(area);
    window->resize(730, 640);
    return window;
}

}  // namespace

TEST(AnimationSnapshots, ScreensAsShown) {
    AIRig rig;
    auto& s = rig.stats();
    s.setAnePowerDraw(0.02);
    s.setAneUsage(0.4);
    s.setMemoryTotal(16);
    s.setMemoryUsed(11.2);
    s.setMemoryPressure(37);
    s.setAiVramUsed(8.7);
    s.setAiVramTotal(12);
    s.setGpuUsage(37.9);
    s.setGpuCoreCount(16);
    {
        auto* page = new AIHardwareView(&s, &ThemeManager::shared());
        std::unique_ptr<QWidget> window(dashboardFrame(page));
        window->show();
        saveScreen(*window, QStringLiteral("shown_ai_hardware_page"));
        NeuralEngineCard* card = page->neuralEngineCard();
        EXPECT_EQ(card->loadLabel()->text(), QStringLiteral("0.4%"));
        EXPECT_EQ(card->powerLabel()->text(), QStringLiteral("0.0 W"));
        EXPECT_FALSE(card->isHaloAnimating());
        EXPECT_EQ(page->graphicsCard()->gauge()->centerText(), QStringLiteral("37%"));
        // Busy: the halo swells; pictures of a running swell differ with time.
        s.setAneUsage(42);
        test::spinFor(600);
        window->screen()->grabWindow(window->winId()).save(
            QDir(test::snapshotDir()).filePath(QStringLiteral("shown_ai_hardware_page_busy.png")));
        EXPECT_EQ(card->loadLabel()->text(), QStringLiteral("42.0%"));
        EXPECT_TRUE(card->isHaloAnimating());
        s.setAneUsage(0.4);
        test::spinFor(1200);
        ThemeManager::shared().setCurrentTheme(AppTheme::Light);
        saveScreen(*window, QStringLiteral("shown_ai_hardware_page_light"));
        EXPECT_EQ(card->loadLabel()->text(), QStringLiteral("0.4%"));
        EXPECT_FALSE(card->isHaloAnimating());
        ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
    }
    {
        PingService ping{QStringLiteral("127.0.0.1")};
        auto* view = new PopoverView(&s, &rig.monitor(), &ping, &ThemeManager::shared());
        PopoverWindow window{view};
        window.show();
        view->setSelectedTab(3);
        saveScreen(window, QStringLiteral("shown_popover_memory"));
        auto* tab = qobject_cast<MemoryTabView*>(view->currentTabView());
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->pressureRing()->titleText(), QStringLiteral("37%"));
        EXPECT_EQ(tab->memoryRing()->titleText(), QStringLiteral("70%"));
    }
    {
        auto* view = new AITabView(rig.workspace());
        PopoverWindow window{view};
        QPalette pal = window.palette();
        pal.setColor(QPalette::Window, kit::materialFill(kit::Material::Popover, kit::ColorScheme::Dark));
        window.setPalette(pal);
        window.setAutoFillBackground(true);
        window.show();
        saveScreen(window, QStringLiteral("shown_ai_telemetry"));
        auto* telemetry = qobject_cast<TelemetrySubTab*>(view->currentSubTab());
        ASSERT_NE(telemetry, nullptr);
        EXPECT_EQ(telemetry->neuralEngineCard()->loadLabel()->text(), QStringLiteral("0.4%"));
        EXPECT_FALSE(telemetry->neuralEngineCard()->isHaloAnimating());
    }
}
