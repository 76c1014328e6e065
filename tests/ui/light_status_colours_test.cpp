// Status colours, bar tracks, outlines and switches as drawn on the light page
// and on the dark one, read back from the rendered pages: every status text
// reaches 3:1 against what lies beneath it; tracks, free shares and outlines
// stand out from the card they lie on; a switched-on toggle's knob stands out
// from its track under every theme.
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "services/ThemeManager.h"
#include "support/fake_command_runner.h"
#include "support/test_env.h"
#include "ui/SettingsView.h"
#include "ui/ai_fixtures.h"
#include "ui/ai/UnifiedMemoryBlock.h"
#include "ui/dashboard/DashboardCards.h"
#include "ui/dashboard/DashboardContext.h"
#include "ui/dashboard/DiskPage.h"
#include "ui/dashboard/FansPage.h"
#include "ui/dashboard/MemoryPage.h"
#include "ui/dashboard/PowerPage.h"
#include "ui/drawn_pixels.h"
#include "ui/kit/kit.h"
#include "ui/snapshot_util.h"
#include "ui/ui_fixtures.h"

using namespace vigil;
using namespace vigil::kit;

namespace {

kit::Text* shownText(QWidget* root, const QString& text) {
    for (kit::Text* t : root->findChildren<kit::Text*>())
        if (t->text() == text && t->isVisibleTo(root)) return t;
    return nullptr;
}

// The pages in one column on the page colour of a theme, as the dashboard
// shows them (the dashboard gives its pages the theme's colour scheme).
struct LightOrDarkHost {
    std::shared_ptr<test::FakeCommandRunner> runner = test::FakeCommandRunner::install();
    test::StatsRig stats;
    test::MonitorRig monitor;
    DashboardContext ctx;
    QWidget host;
    QVBoxLayout* column = new QVBoxLayout(&host);
    AppTheme theme;

    explicit LightOrDarkHost(AppTheme::Kind kind) : theme(kind) {
        ThemeManager::shared().setCurrentTheme(kind);
        Settings::shared().setValue(SettingKeys::WorkspacePersona, QStringLiteral("AI Engineer"));
        ctx.statsProvider = stats.stats.get();
        ctx.processMonitor = monitor.monitor.get();
        ctx.themeManager = &ThemeManager::shared();
        host.setAttribute(Qt::WA_DontShowOnScreen);
        setColorScheme(&host, schemeOf(theme));
    }
    ~LightOrDarkHost() { ThemeManager::shared().setCurrentTheme(AppTheme::Standard); }
    void show(QSize size) {
        host.resize(size);
        host.show();
        test::settle();
        test::settle();
    }
    QImage picture() { return test::renderOver(&host, theme.contentBackground()); }
};

const AppTheme::Kind kLightAndDark[] = {AppTheme::Light, AppTheme::Standard};

}  // namespace

TEST(StatusColours, StatusTextsReachThreeToOneOnTheLightPageAndTheDarkOne) {
    for (AppTheme::Kind kind : kLightAndDark) {
        LightOrDarkHost h(kind);
        SCOPED_TRACE(h.theme.rawValue().toStdString());
        SystemStatsProvider& s = *h.stats.stats;
        s.setDiskUsed(500);
        s.setDiskTotal(1000);
        s.setMemoryApp(5.5);
        s.setMemoryWired(3.25);
        s.setMemoryCompressed(1.75);
        s.setBatteryIsCharging(false);
        h.column->addWidget(new DiskPage(h.ctx));
        h.column->addWidget(new MemoryPage(h.ctx));
        h.column->addWidget(new FansPage(h.ctx));
        h.column->addWidget(new PowerPage(h.ctx));
        h.show(QSize(760, 3400));
        test::saveSnapshot(&h.host, QStringLiteral("status_colours_%1").arg(h.theme.rawValue()), QSize(760, 3400),
                           h.theme.contentBackground());

        const QStringList labels = {QStringLiteral("Ollama Local"),     QStringLiteral("Est. Life: 99%"),
                                    QStringLiteral("SMART Status: Healthy"), QStringLiteral("200.0 TB Written"),
                                    QStringLiteral("3.25 GB"),          QStringLiteral("macOS System Auto"),
                                    QStringLiteral("Discharging")};
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(labels.begin(), labels.end(), [&](const QString& l) { return shownText(&h.host, l); });
        }));
        const QImage picture = h.picture();
        for (const QString& label : labels) {
            SCOPED_TRACE(label.toStdString());
            kit::Text* t = shownText(&h.host, label);
            ASSERT_NE(t, nullptr);
            const test::Ink ink = test::inkIn(picture, test::rectIn(&h.host, t));
            EXPECT_GE(ink.contrast, 3.0) << ink.colour.name().toStdString() << " on "
                                         << ink.background.name().toStdString();
        }
    }
}

// Under Light the status texts keep their hue: a green stays green and an
// orange orange, only darker.
TEST(StatusColours, LightSchemeStatusTextsKeepTheirHue) {
    LightOrDarkHost h(AppTheme::Light);
    h.stats.stats->setDiskUsed(500);
    h.stats.stats->setDiskTotal(1000);
    h.column->addWidget(new DiskPage(h.ctx));
    h.show(QSize(760, 1400));
    const QImage picture = h.picture();
    const struct {
        const char* text;
        int hueFrom, hueTo;
    } rows[] = {{"Est. Life: 99%", 100, 150}, {"SMART Status: Healthy", 100, 150}, {"200.0 TB Written", 25, 45}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        kit::Text* t = shownText(&h.host, QString::fromLatin1(row.text));
        ASSERT_NE(t, nullptr);
        const test::Ink ink = test::inkIn(picture, test::rectIn(&h.host, t));
        EXPECT_GE(ink.colour.hsvHue(), row.hueFrom) << ink.colour.name().toStdString();
        EXPECT_LE(ink.colour.hsvHue(), row.hueTo) << ink.colour.name().toStdString();
        EXPECT_GE(ink.contrast, 3.0);
    }
}

TEST(StatusColours, NamedHuesTakeTheLightVariantDarkenedOnlyAsFarAsNeeded) {
    const QColor lightPage(250, 250, 255), darkPage(15, 18, 26);
    // The dark scheme keeps every colour.
    EXPECT_EQ(namedHueForScheme(green(), ColorScheme::Dark, lightPage), green());
    // Not a named hue: kept.
    EXPECT_EQ(namedHueForScheme(QColor(0, 0, 0, 217), ColorScheme::Light, lightPage), QColor(0, 0, 0, 217));
    EXPECT_EQ(namedHueForScheme(QColor(12, 34, 56), ColorScheme::Light, lightPage), QColor(12, 34, 56));
    // The light scheme's blue already reads (4:1) and is the answer for either variant.
    EXPECT_EQ(namedHueForScheme(blue(), ColorScheme::Light, lightPage), QColor(0, 122, 255));
    EXPECT_EQ(namedHueForScheme(blue(ColorScheme::Light), ColorScheme::Light, lightPage), QColor(0, 122, 255));
    // Those that do not read on the light page are darkened, hue kept, to just 3:1.
    for (QColor hue : {green(), orange(), yellow(), systemColor(SystemColor::Teal), systemColor(SystemColor::Mint), cyan(),
                       withOpacity(green(), 0.8)}) {
        SCOPED_TRACE(hue.name(QColor::HexArgb).toStdString());
        const QColor out = namedHueForScheme(hue, ColorScheme::Light, lightPage);
        const double reached = contrastRatio(composite(out, lightPage), lightPage);
        EXPECT_GE(reached, 3.0);
        EXPECT_LT(reached, 3.2);  // no darker than needed
        EXPECT_EQ(out.alpha(), hue.alpha());
        EXPECT_NEAR(QColor(out.rgb()).hsvHue(), QColor(hue.rgb()).hsvHue(), 12);
        // On a dark fill inside a light page the dark variant reads and is kept.
        EXPECT_EQ(namedHueForScheme(hue, ColorScheme::Light, darkPage).rgb(), hue.rgb());
    }
    // Those whose light variant reads take it as it is.
    EXPECT_EQ(namedHueForScheme(red(), ColorScheme::Light, lightPage), QColor(255, 59, 48));
    EXPECT_EQ(namedHueForScheme(pink(), ColorScheme::Light, lightPage), QColor(255, 45, 85));
    EXPECT_EQ(namedHueForScheme(purple(), ColorScheme::Light, lightPage), QColor(175, 82, 222));
    EXPECT_EQ(namedHueForScheme(green(), ColorScheme::Light, darkPage), green());
}

TEST(LightTracks, BarTracksAndTheFreeShareShowOnTheLightPage) {
    for (AppTheme::Kind kind : kLightAndDark) {
        LightOrDarkHost h(kind);
        SCOPED_TRACE(h.theme.rawValue().toStdString());
        SystemStatsProvider& s = *h.stats.stats;
        s.setDiskUsed(100);
        s.setDiskTotal(1000);
        s.setMemoryPressure(10);
        auto* disk = new DiskPage(h.ctx);
        auto* memory = new MemoryPage(h.ctx);
        auto* block = new UnifiedMemoryBlock(AIHost::Page, h.stats.stats.get(), &ThemeManager::shared());
        h.column->addWidget(disk);
        h.column->addWidget(memory);
        h.column->addWidget(block);
        h.show(QSize(760, 2600));
        block->bar()->setFigures(8, 32, 2);
        test::settle();
        const QImage picture = h.picture();

        QWidget* diskBar = disk->findChild<QWidget*>(QStringLiteral("diskUsageBar"));
        ASSERT_NE(diskBar, nullptr);
        const struct {
            const char* name;
            QWidget* bar;
        } bars[] = {{"disk usage", diskBar}, {"memory pressure", memory->pressureBar()}, {"unified memory", block->bar()}};
        for (const auto& b : bars) {
            SCOPED_TRACE(b.name);
            const QRect r = test::rectIn(&h.host, b.bar);
            ASSERT_GT(r.width(), 100);
            // The empty end of the bar (the track, or the free share) against
            // the card just above the bar.
            const QPoint track(r.left() + r.width() * 95 / 100, r.center().y());
            const QPoint above(track.x(), r.top() - 3);
            EXPECT_GE(test::pixelContrast(picture, track, above), 1.15)
                << QColor(picture.pixel(track)).name().toStdString() << " vs "
                << QColor(picture.pixel(above)).name().toStdString();
        }
    }
}

TEST(LightTracks, FaintOutlinesShowOnTheLightPage) {
    for (AppTheme::Kind kind : kLightAndDark) {
        LightOrDarkHost h(kind);
        SCOPED_TRACE(h.theme.rawValue().toStdString());
        // A card with a white outline at 5 % (the co-pilot's alert cards).
        auto* card = new RoundedRect(withOpacity(white(), 0.03), 10);
        card->setStroke(withOpacity(white(), 0.05), 1);
        card->setFixedSize(200, 80);
        h.column->addWidget(card);
        h.column->addStretch(1);
        h.show(QSize(300, 200));
        const QImage picture = h.picture();
        const QRect r = test::rectIn(&h.host, card);
        EXPECT_GE(test::pixelContrast(picture, QPoint(r.left(), r.center().y()), QPoint(r.left() + 10, r.center().y())),
                  1.05);
        EXPECT_GE(test::pixelContrast(picture, QPoint(r.center().x(), r.top()), QPoint(r.center().x(), r.top() + 10)),
                  1.05);
    }
}

// A switch drawn in the theme's accent, as the dashboard's switches are: on,
// its knob stands out from its track, and the on track from the off one.
TEST(ToggleColours, OnAndOffAreToldApartUnderEveryTheme) {
    for (const AppTheme& theme : AppTheme::allCases()) {
        LightOrDarkHost h(theme.kind());
        SCOPED_TRACE(theme.rawValue().toStdString());
        auto* on = new ToggleSwitch;
        auto* off = new ToggleSwitch;
        for (ToggleSwitch* t : {on, off}) {
            t->setTint(theme.accentColor());
            h.column->addWidget(t);
        }
        on->setChecked(true);
        h.column->addStretch(1);
        h.show(QSize(120, 120));
        const QImage picture = h.picture();
        test::saveSnapshot(&h.host, QStringLiteral("toggles_%1").arg(theme.rawValue()), QSize(120, 120),
                           theme.contentBackground());
        const QRect onRect = test::rectIn(&h.host, on), offRect = test::rectIn(&h.host, off);
        // The knob is the circle at the on end; the track shows at the other end.
        const int knobX = onRect.right() - onRect.height() / 2;
        const QPoint onKnob(knobX, onRect.center().y()), onTrack(onRect.left() + 5, onRect.center().y());
        const QPoint offKnob(offRect.left() + offRect.height() / 2, offRect.center().y()),
            offTrack(offRect.right() - 5, offRect.center().y());
        EXPECT_GE(test::pixelContrast(picture, onKnob, onTrack), 1.5)
            << QColor(picture.pixel(onKnob)).name().toStdString() << " on "
            << QColor(picture.pixel(onTrack)).name().toStdString();
        // Off keeps its white knob.
        EXPECT_EQ(QColor(picture.pixel(offKnob)), QColor(255, 255, 255));
        EXPECT_GE(test::pixelContrast(picture, onTrack, offTrack), 1.5);
    }
}

// The sidebar's red "Quit" reads on the light sidebar as on the dark one.
TEST(StatusColours, QuitReadsOnTheSidebarUnderLightAndStandard) {
    auto runner = test::FakeCommandRunner::install();
    Settings::shared().setValue(SettingKeys::HasCompletedOnboardingTour, true);
    Settings::shared().setValue(SettingKeys::ShowOnboardingTour, false);
    for (AppTheme::Kind kind : kLightAndDark) {
        SCOPED_TRACE(AppTheme(kind).rawValue().toStdString());
        ThemeManager::shared().setCurrentTheme(kind);
        SettingsView view(&ThemeManager::shared(), nullptr, QStringLiteral("Disk"));
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(960, 700);
        view.show();
        test::settle();
        QAbstractButton* quit = view.quitButton();
        ASSERT_NE(quit, nullptr);
        const QImage picture = test::renderOver(&view, AppTheme(kind).contentBackground());
        const test::Ink ink = test::inkIn(picture, test::rectIn(&view, quit));
        EXPECT_GE(ink.contrast, 3.0) << ink.colour.name().toStdString() << " on " << ink.background.name().toStdString();
    }
    ThemeManager::shared().setCurrentTheme(AppTheme::Standard);
}
