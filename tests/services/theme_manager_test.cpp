/*
 * Checks the five app themes against a table of expected roles and colours, then how the shared
 * ThemeManager loads and saves the chosen theme through Settings. The AppTheme test round-trips
 * each raw value, compares every colour role channel by channel and checks the window material.
 * The ThemeManager tests attach signal spies to Settings::valueChanged and currentThemeChanged, so
 * writes and notifications are counted separately. The manager falls back to Standard when the
 * stored value is missing or unknown, and it writes on every assignment.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "core/settings.h"
#include "services/ThemeManager.h"

using namespace vigil;

namespace {
struct Rgba {
    double r, g, b, a;
};
// Compares all four channels as fractions within 0.002, so table values written to two decimals
// still match; the role names the failing check.
void expectColor(const QColor& c, Rgba want, const char* role) {
    SCOPED_TRACE(role);
    EXPECT_NEAR(c.redF(), want.r, 0.002);
    EXPECT_NEAR(c.greenF(), want.g, 0.002);
    EXPECT_NEAR(c.blueF(), want.b, 0.002);
    EXPECT_NEAR(c.alphaF(), want.a, 0.002);
}
}  // namespace

TEST(AppThemeTest, FiveThemesWithTheirRolesAndColours) {
    // One row per theme, in the order allCases declares; an empty accent or secondary accent is
    // checked against a system colour after the loop.
    struct Case {
        AppTheme theme;
        const char* raw;
        std::optional<Rgba> accent, secondary;  // nullopt: a system colour
        WindowMaterial material;
        Rgba sidebar, content, text, card, divider;
        bool light;
    };
    // All four dark themes share these backgrounds, text, card and divider colours; only Light has
    // its own.
    const Rgba darkSidebar{0.04, 0.04, 0.06, 1}, darkContent{0.06, 0.07, 0.1, 1}, white{1, 1, 1, 1};
    const Rgba darkCard{1, 1, 1, 0.05}, darkDivider{1, 1, 1, 0.15};
    const Case cases[] = {
        {AppTheme::Standard, "Standard", std::nullopt, std::nullopt, WindowMaterial::Popover, darkSidebar, darkContent,
         white, darkCard, darkDivider, false},
        {AppTheme::Cyberpunk, "Cyberpunk", Rgba{0.0, 0.95, 1.0, 1}, Rgba{0.74, 0.0, 1.0, 1},
         WindowMaterial::UnderWindowBackground, darkSidebar, darkContent, white, darkCard, darkDivider, false},
        {AppTheme::Nordic, "Nordic", Rgba{0.53, 0.75, 0.82, 1}, Rgba{0.56, 0.64, 0.51, 1}, WindowMaterial::HUDWindow,
         darkSidebar, darkContent, white, darkCard, darkDivider, false},
        {AppTheme::Ink, "Ink", std::nullopt, std::nullopt, WindowMaterial::ContentBackground, darkSidebar, darkContent,
         white, darkCard, darkDivider, false},
        {AppTheme::Light, "Light", std::nullopt, std::nullopt, WindowMaterial::TitleBar, {0.94, 0.94, 0.96, 1},
         {0.98, 0.98, 1.0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0.04}, {0, 0, 0, 0.08}, true},
    };
    ASSERT_EQ(AppTheme::allCases().size(), 5);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(AppTheme::allCases()[index++], c.theme) << "declaration order";
        // Raw value and id are both the theme's name, and fromRawValue maps that name back.
        EXPECT_EQ(c.theme.rawValue(), QString::fromLatin1(c.raw));
        EXPECT_EQ(c.theme.id(), QString::fromLatin1(c.raw));
        EXPECT_EQ(AppTheme::fromRawValue(QString::fromLatin1(c.raw)), c.theme);
        if (c.accent) expectColor(c.theme.accentColor(), *c.accent, "accent");
        if (c.secondary) expectColor(c.theme.secondaryAccent(), *c.secondary, "secondary accent");
        EXPECT_EQ(c.theme.backgroundMaterial(), c.material);
        expectColor(c.theme.sidebarBackground(), c.sidebar, "sidebar");
        expectColor(c.theme.contentBackground(), c.content, "content");
        expectColor(c.theme.textColor(), c.text, "text");
        expectColor(c.theme.cardBackground(), c.card, "card");
        expectColor(c.theme.dividerColor(), c.divider, "divider");
        // Secondary text always follows the system secondary label for the theme's lightness.
        EXPECT_EQ(c.theme.secondaryTextColor(), SystemColors::secondaryLabel(c.light));
        EXPECT_EQ(c.theme.isLight(), c.light);
        // Every background material fills with a translucent colour, alpha strictly between 0 and
        // 1.
        EXPECT_GT(materialFill(c.theme.backgroundMaterial()).alphaF(), 0.0);
        EXPECT_LT(materialFill(c.theme.backgroundMaterial()).alphaF(), 1.0);
    }
    // System colours where the table names them.
    EXPECT_EQ(AppTheme(AppTheme::Standard).accentColor(), SystemColors::blue(false));
    // Light takes the light variants of the system colours, and indigo rather than purple for its
    // secondary accent.
    EXPECT_EQ(AppTheme(AppTheme::Light).accentColor(), SystemColors::blue(true));
    EXPECT_EQ(AppTheme(AppTheme::Standard).secondaryAccent(), SystemColors::purple(false));
    EXPECT_EQ(AppTheme(AppTheme::Light).secondaryAccent(), SystemColors::indigo(true));
    EXPECT_EQ(AppTheme(AppTheme::Ink).accentColor(), SystemColors::label(false));
    EXPECT_EQ(AppTheme(AppTheme::Ink).secondaryAccent(), SystemColors::secondaryLabel(false));
    // Pins the material's integer value.
    EXPECT_EQ(static_cast<int>(AppTheme(AppTheme::Cyberpunk).backgroundMaterial()), 21);

    // Matching is exact: other case, empty, leading space and unknown names all give no theme.
    for (const char* other : {"nordic", "NORDIC", "", " Standard", "Dark"})
        EXPECT_FALSE(AppTheme::fromRawValue(QString::fromLatin1(other)).has_value()) << other;
}

TEST(ThemeManagerTest, WithoutASettingStartsStandardAndWritesNothing) {
    // Removing the key first keeps the test independent of earlier writes.
    Settings::shared().remove(SettingKeys::AppTheme);
    QSignalSpy writes(&Settings::shared(), &Settings::valueChanged);
    EXPECT_EQ(ThemeManager::shared().currentTheme(), AppTheme::Standard);
    // Falling back to Standard writes nothing back.
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(Settings::shared().contains(SettingKeys::AppTheme));
}

TEST(ThemeManagerTest, RestoresAStoredTheme) {
    Settings::shared().setValue(SettingKeys::AppTheme, QStringLiteral("Nordic"));
    EXPECT_EQ(ThemeManager::shared().currentTheme(), AppTheme::Nordic);
    // Read once: later changes of the setting do not move the theme.
    Settings::shared().setValue(SettingKeys::AppTheme, QStringLiteral("Ink"));
    EXPECT_EQ(ThemeManager::shared().currentTheme(), AppTheme::Nordic);
}

TEST(ThemeManagerTest, AnUnknownStoredValueGivesStandard) {
    Settings::shared().setValue(SettingKeys::AppTheme, QStringLiteral("nordic"));
    // A lower-case name is not a theme, so the default applies.
    EXPECT_EQ(ThemeManager::shared().currentTheme(), AppTheme::Standard);
}

TEST(ThemeManagerTest, EveryAssignmentIsWrittenButOnlyChangesNotify) {
    Settings::shared().remove(SettingKeys::AppTheme);
    ThemeManager& themes = ThemeManager::shared();
    QSignalSpy changed(&themes, &ThemeManager::currentThemeChanged);
    QSignalSpy writes(&Settings::shared(), &Settings::valueChanged);

    // A real change notifies once and writes once.
    themes.setCurrentTheme(AppTheme::Cyberpunk);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(Settings::shared().stringValue(SettingKeys::AppTheme), QStringLiteral("Cyberpunk"));

    // Someone else edits the setting; assigning the same theme writes it back without notifying.
    Settings::shared().setValue(SettingKeys::AppTheme, QStringLiteral("Light"));
    themes.setCurrentTheme(AppTheme::Cyberpunk);
    EXPECT_EQ(changed.count(), 1);
    // Three writes in all: the first assignment, the outside edit to Light and the write-back of
    // Cyberpunk.
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(Settings::shared().stringValue(SettingKeys::AppTheme), QStringLiteral("Cyberpunk"));

    // The theme is also exposed as the currentTheme property, readable through the meta-object
    // system.
    EXPECT_EQ(themes.property("currentTheme").value<AppTheme>(), AppTheme::Cyberpunk);
}
