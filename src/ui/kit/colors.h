#pragma once
// The platform's named colours in the dark and the light scheme, opacity
// helpers, translucent material fills, and the colour scheme of a widget tree.
#include <QColor>

class QWidget;

namespace vigil::kit {

enum class ColorScheme { Dark, Light };

enum class SystemColor {
    Red,
    Orange,
    Yellow,
    Green,
    Mint,
    Teal,
    Cyan,
    Blue,
    Indigo,
    Purple,
    Pink,
    Brown,
    Gray,
    White,
    Black,
    Clear,
    PrimaryLabel,
    SecondaryLabel,
    TertiaryLabel,
    QuaternaryLabel,
    Separator,
    ControlBackground,
    WindowBackground,
};

// The named colour in the given scheme.
QColor systemColor(SystemColor color, ColorScheme scheme = ColorScheme::Dark);

// Shorthands for the dark scheme, which most screens use.
inline QColor red(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Red, s); }
inline QColor orange(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Orange, s); }
inline QColor yellow(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Yellow, s); }
inline QColor green(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Green, s); }
inline QColor cyan(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Cyan, s); }
inline QColor blue(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Blue, s); }
inline QColor indigo(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Indigo, s); }
inline QColor purple(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Purple, s); }
inline QColor pink(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Pink, s); }
inline QColor gray(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::Gray, s); }
inline QColor primaryLabel(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::PrimaryLabel, s); }
inline QColor secondaryLabel(ColorScheme s = ColorScheme::Dark) { return systemColor(SystemColor::SecondaryLabel, s); }
inline QColor white() { return QColor(255, 255, 255); }
inline QColor black() { return QColor(0, 0, 0); }

// The colour with its opacity multiplied by opacity (0..1), as a view's
// opacity modifier does.
QColor withOpacity(const QColor& color, double opacity);

// An opaque colour from sRGB components in 0..1.
QColor srgb(double r, double g, double b, double opacity = 1.0);

// The colour top laid over bottom (source-over); opaque when bottom is.
QColor composite(const QColor& top, const QColor& bottom);
// Contrast ratio of two opaque colours as WCAG 2 defines it, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// Least contrast for bold labels and large titles; body text wants 4.5.
inline constexpr double kBoldTextContrast = 3.0;
inline constexpr double kBodyTextContrast = 4.5;

// The one rule for a fixed text colour drawn on a colour that comes from the
// theme. fill lies over the opaque backdrop; wanted is the text's own colour.
// When wanted reaches `minimum` against what shows, it is the answer (the
// screen keeps its colours where they read). Otherwise the text takes black
// or white, whichever stands out more from what shows, at wanted's opacity,
// raised only as far as needed to reach `minimum`.
QColor readableForeground(const QColor& wanted, const QColor& fill, const QColor& backdrop,
                          double minimum = kBoldTextContrast);

// Named hues as text and symbols show them. The dark scheme keeps the colour.
// In the light scheme a named hue (red, orange, yellow, green, mint, teal,
// cyan, blue, indigo, purple, pink, brown, gray; asked for in either scheme's
// variant) takes its light-scheme variant where what shows is light (the dark
// variant where a dark fill lies beneath), darkened with its hue kept (or
// lightened on a dark fill) only as far as needed to reach `minimum` against
// what shows. Any other colour is kept. `shown` is opaque.
QColor namedHueForScheme(const QColor& color, ColorScheme scheme, const QColor& shown,
                         double minimum = kBoldTextContrast);
// A named hue in the dark scheme (asked for in either scheme's variant): its
// dark-scheme variant, lightened with its hue kept only as far as needed to
// reach `minimum` against what shows. Any other colour is kept.
QColor namedHueOnDark(const QColor& color, const QColor& shown, double minimum = kBoldTextContrast);
// Whether the colour is one of the named hues, in either scheme (opacity aside).
bool isNamedHue(const QColor& color);

// A faint white (a bar's track, an outline, a thin line: white at no more than
// half opacity) as it shows in the scheme: kept in the dark scheme and on a
// dark fill; black at the same opacity where the light scheme's light page
// shows beneath, on which white would vanish. Other colours are kept.
QColor faintForScheme(const QColor& color, ColorScheme scheme, const QColor& shown);

// Window materials, numbered like the platform's visual-effect materials.
enum class Material {
    TitleBar = 3,
    Selection = 4,
    Menu = 5,
    Popover = 6,
    Sidebar = 7,
    HeaderView = 10,
    Sheet = 11,
    WindowBackground = 12,
    HUDWindow = 13,
    FullScreenUI = 15,
    ToolTip = 17,
    ContentBackground = 18,
    UnderWindowBackground = 21,
    UnderPageBackground = 22,
};

// A translucent fill that stands in for the blurred material.
QColor materialFill(Material material, ColorScheme scheme);

// The colour scheme of a widget: the nearest ancestor (or itself) that had one
// set; dark when none did.
ColorScheme colorScheme(const QWidget* widget);
void setColorScheme(QWidget* widget, ColorScheme scheme);
// Whether the widget itself had a scheme set (a panel with a fixed fill that
// keeps its own scheme whatever the window's).
bool hasOwnColorScheme(const QWidget* widget);

// A text in a colour of the theme (its accent) on a fill over the opaque
// backdrop: the colour where it reaches `minimum` against what shows; else
// the same colour with its opacity raised only as far as needed; where even
// the opaque colour does not read, readableForeground's black or white.
QColor readableTint(const QColor& wanted, const QColor& fill, const QColor& backdrop,
                    double minimum = kBoldTextContrast);

}  // namespace vigil::kit
