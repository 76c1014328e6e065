/*
 * Holds the light and dark variants of each named colour and the colour arithmetic the text-colour
 * rules rest on: source-over compositing and the WCAG relative-luminance contrast ratio.
 * readableForeground, readableTint, namedHueForScheme and namedHueOnDark each test a candidate
 * composited over an opaque shown colour. Each then steps its opacity or its channels until the
 * ratio reaches the minimum, with readableForeground as the last step. The scheme of a widget tree
 * lives in a dynamic property that colorScheme finds by walking up the parents.
 */
#include "ui/kit/colors.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>

namespace vigil::kit {

namespace {
// One named colour: its light-scheme and its dark-scheme variant.
struct Pair {
    QColor light;
    QColor dark;
};

Pair pairFor(SystemColor c) {
    switch (c) {
    case SystemColor::Red: return {QColor(255, 59, 48), QColor(255, 69, 58)};
    case SystemColor::Orange: return {QColor(255, 149, 0), QColor(255, 159, 10)};
    case SystemColor::Yellow: return {QColor(255, 204, 0), QColor(255, 214, 10)};
    case SystemColor::Green: return {QColor(40, 205, 65), QColor(50, 215, 75)};
    case SystemColor::Mint: return {QColor(0, 199, 190), QColor(102, 212, 207)};
    case SystemColor::Teal: return {QColor(89, 173, 196), QColor(106, 196, 220)};
    case SystemColor::Cyan: return {QColor(85, 190, 240), QColor(90, 200, 245)};
    case SystemColor::Blue: return {QColor(0, 122, 255), QColor(10, 132, 255)};
    case SystemColor::Indigo: return {QColor(88, 86, 214), QColor(94, 92, 230)};
    case SystemColor::Purple: return {QColor(175, 82, 222), QColor(191, 90, 242)};
    case SystemColor::Pink: return {QColor(255, 45, 85), QColor(255, 55, 95)};
    case SystemColor::Brown: return {QColor(162, 132, 94), QColor(172, 142, 104)};
    case SystemColor::Gray: return {QColor(142, 142, 147), QColor(152, 152, 157)};
    case SystemColor::White: return {QColor(255, 255, 255), QColor(255, 255, 255)};
    case SystemColor::Black: return {QColor(0, 0, 0), QColor(0, 0, 0)};
    case SystemColor::Clear: return {QColor(0, 0, 0, 0), QColor(0, 0, 0, 0)};
    case SystemColor::PrimaryLabel: return {QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)};
    case SystemColor::SecondaryLabel: return {QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)};
    case SystemColor::TertiaryLabel: return {QColor(0, 0, 0, 66), QColor(255, 255, 255, 64)};
    case SystemColor::QuaternaryLabel: return {QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)};
    case SystemColor::Separator: return {QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)};
    case SystemColor::ControlBackground: return {QColor(255, 255, 255), QColor(30, 30, 30)};
    case SystemColor::WindowBackground: return {QColor(236, 236, 236), QColor(50, 50, 50)};
    }
    // Reached only for a value outside the enumerators: black in light, white in dark.
    return {QColor(0, 0, 0), QColor(255, 255, 255)};
}
}  // namespace

QColor systemColor(SystemColor color, ColorScheme scheme) {
    const Pair p = pairFor(color);
    return scheme == ColorScheme::Light ? p.light : p.dark;
}

QColor withOpacity(const QColor& color, double opacity) {
    QColor c = color;
    // A non-finite opacity leaves the colour as it is; otherwise the alphas multiply, so alpha 0.5
    // at opacity 0.4 gives 0.2.
    const double o = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    c.setAlphaF(static_cast<float>(color.alphaF() * o));
    return c;
}

QColor srgb(double r, double g, double b, double opacity) {
    // A non-finite component becomes 0, opacity included, so a NaN opacity yields a fully
    // transparent colour.
    auto clamp01 = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    QColor c;
    c.setRgbF(static_cast<float>(clamp01(r)), static_cast<float>(clamp01(g)), static_cast<float>(clamp01(b)),
              static_cast<float>(clamp01(opacity)));
    return c;
}

QColor composite(const QColor& top, const QColor& bottom) {
    const double ta = top.alphaF(), ba = bottom.alphaF();
    // Source-over coverage: top at alpha 0.5 over an opaque bottom gives 1, which is why the
    // result is opaque whenever bottom is.
    const double a = ta + ba * (1.0 - ta);
    // Both fully transparent: return transparent black instead of dividing by zero.
    if (a <= 0) return QColor(0, 0, 0, 0);
    // Channels are weighted by their alpha contributions and divided back by a, so white at 0.5
    // over opaque black gives a mid gray at 0.5 per channel.
    auto channel = [&](double t, double b) { return (t * ta + b * ba * (1.0 - ta)) / a; };
    QColor out;
    out.setRgbF(float(channel(top.redF(), bottom.redF())), float(channel(top.greenF(), bottom.greenF())),
                float(channel(top.blueF(), bottom.blueF())), float(a));
    return out;
}

namespace {
// Converts an sRGB channel to linear light as WCAG's relative luminance requires.
double linearChannel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double relativeLuminance(const QColor& c) {
    return 0.2126 * linearChannel(c.redF()) + 0.7152 * linearChannel(c.greenF()) + 0.0722 * linearChannel(c.blueF());
}
}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The larger luminance always goes on top, so argument order does not matter: white against
    // black gives 21, any colour against itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableForeground(const QColor& wanted, const QColor& fill, const QColor& backdrop, double minimum) {
    // The backdrop is first laid over black, so `shown` is opaque even when the backdrop is
    // translucent; the fill then lies over it.
    const QColor shown = composite(fill, composite(backdrop, black()));
    // The text is composited over what shows, so translucent text is judged as it actually
    // appears.
    if (contrastRatio(composite(wanted, shown), shown) >= minimum) return wanted;
    // The pole that stands out more from what shows (black and white contrast
    // equally with a luminance of about 0.179).
    QColor pole = relativeLuminance(shown) > 0.179 ? black() : white();
    // Same opacity first; more only where that does not read.
    for (int alpha = wanted.alpha(); alpha <= 255; ++alpha) {
        // The better pole reaches about 4.58 even at the threshold luminance, so for minimums up
        // to that the loop always returns.
        pole.setAlpha(alpha);
        if (contrastRatio(composite(pole, shown), shown) >= minimum) return pole;
    }
    // Reached only when even the opaque pole misses the minimum; it is returned anyway.
    pole.setAlpha(255);
    return pole;
}

namespace {
// The hues namedHueForScheme may retint; white, black, clear and the label and background colours
// are left out, so they are never remapped.
constexpr SystemColor kNamedHues[] = {SystemColor::Red,   SystemColor::Orange, SystemColor::Yellow, SystemColor::Green,
                                      SystemColor::Mint,  SystemColor::Teal,   SystemColor::Cyan,   SystemColor::Blue,
                                      SystemColor::Indigo, SystemColor::Purple, SystemColor::Pink,  SystemColor::Brown,
                                      SystemColor::Gray};

// Only RGB is compared, so a hue at any opacity still matches its pair.
bool sameRgb(const QColor& a, const QColor& b) { return (a.rgb() & 0xFFFFFF) == (b.rgb() & 0xFFFFFF); }

// The hue's pair when the colour is one of them.
const Pair* namedHuePair(const QColor& color) {
    // Built once, on first call, from the same table systemColor reads.
    static const auto pairs = [] {
        std::array<Pair, std::size(kNamedHues)> out;
        for (size_t i = 0; i < out.size(); ++i) out[i] = pairFor(kNamedHues[i]);
        return out;
    }();
    // An invalid colour never matches a pair.
    if (!color.isValid()) return nullptr;
    for (const Pair& p : pairs)
        if (sameRgb(color, p.light) || sameRgb(color, p.dark)) return &p;
    return nullptr;
}

// The same threshold readableForeground uses to choose its pole, so both agree on light versus
// dark.
bool isLightShown(const QColor& shown) { return relativeLuminance(shown) > 0.179; }
}  // namespace

bool isNamedHue(const QColor& color) { return namedHuePair(color) != nullptr; }

QColor namedHueForScheme(const QColor& color, ColorScheme scheme, const QColor& shown, double minimum) {
    // Outside the light scheme every colour, named or not, passes through unchanged.
    if (scheme != ColorScheme::Light) return color;
    const Pair* pair = namedHuePair(color);
    if (!pair) return color;
    const bool lightShown = isLightShown(shown);
    // The caller's opacity is kept on the chosen variant.
    QColor base = lightShown ? pair->light : pair->dark;
    base.setAlpha(color.alpha());
    auto reads = [&](const QColor& c) { return contrastRatio(composite(c, shown), shown) >= minimum; };
    if (reads(base)) return base;
    // Toward black on a light fill (the hue kept: every channel scaled alike),
    // toward white on a dark one, in steps of 1 %.
    for (int step = 1; step <= 100; ++step) {
        const double t = step / 100.0;
        QColor c;
        if (lightShown)
            c.setRgbF(float(base.redF() * (1 - t)), float(base.greenF() * (1 - t)), float(base.blueF() * (1 - t)));
        else
            c.setRgbF(float(base.redF() + (1 - base.redF()) * t), float(base.greenF() + (1 - base.greenF()) * t),
                      float(base.blueF() + (1 - base.blueF()) * t));
        c.setAlpha(base.alpha());
        if (reads(c)) return c;
    }
    // Even the pole does not read at this opacity: raise it.
    QColor pole = lightShown ? black() : white();
    pole.setAlpha(base.alpha());
    // With a clear fill and an opaque `shown`, readableForeground sees exactly `shown`, and it
    // raises the pole's opacity from the base alpha.
    return readableForeground(pole, QColor(0, 0, 0, 0), shown, minimum);
}

QColor namedHueOnDark(const QColor& color, const QColor& shown, double minimum) {
    const Pair* pair = namedHuePair(color);
    if (!pair) return color;
    QColor base = pair->dark;
    base.setAlpha(color.alpha());
    auto reads = [&](const QColor& c) { return contrastRatio(composite(c, shown), shown) >= minimum; };
    // On a light shown colour, lightening would only lower contrast, so the dark variant is
    // returned as it is.
    if (reads(base) || isLightShown(shown)) return base;
    for (int step = 1; step <= 100; ++step) {
        const double t = step / 100.0;
        QColor c;
        c.setRgbF(float(base.redF() + (1 - base.redF()) * t), float(base.greenF() + (1 - base.greenF()) * t),
                  float(base.blueF() + (1 - base.blueF()) * t));
        c.setAlpha(base.alpha());
        if (reads(c)) return c;
    }
    // Passes opaque white, so the answer is opaque white where that reads, and otherwise
    // readableForeground's pole at full opacity.
    return readableForeground(white(), QColor(0, 0, 0, 0), shown, minimum);
}

QColor faintForScheme(const QColor& color, ColorScheme scheme, const QColor& shown) {
    if (scheme != ColorScheme::Light || !color.isValid()) return color;
    // Only white with an alpha from 1 to 128 is considered: white at 26 may become black at 26,
    // while white at 200 is kept.
    if (!sameRgb(color, white()) || color.alpha() > 128 || color.alpha() == 0) return color;
    // On a dark fill, even in the light scheme, faint white still shows and is kept.
    if (!isLightShown(shown)) return color;
    QColor c = black();
    c.setAlpha(color.alpha());
    return c;
}

QColor materialFill(Material material, ColorScheme scheme) {
    const bool light = scheme == ColorScheme::Light;
    switch (material) {
    case Material::Popover:
    case Material::Menu:
        return light ? QColor(246, 246, 246, 235) : QColor(36, 36, 40, 240);
    case Material::HUDWindow:
        return light ? QColor(230, 230, 232, 225) : QColor(24, 24, 28, 230);
    case Material::UnderWindowBackground:
    case Material::UnderPageBackground:
        return light ? QColor(225, 225, 228, 235) : QColor(20, 20, 24, 240);
    case Material::ContentBackground:
    case Material::WindowBackground:
        return light ? QColor(255, 255, 255, 240) : QColor(30, 30, 32, 245);
    case Material::TitleBar:
    case Material::HeaderView:
        return light ? QColor(236, 236, 238, 235) : QColor(44, 44, 48, 235);
    case Material::Sidebar:
    case Material::Selection:
    case Material::Sheet:
    case Material::FullScreenUI:
    case Material::ToolTip:
        return light ? QColor(240, 240, 242, 225) : QColor(40, 40, 44, 225);
    }
    // A value outside the enumerators gets the popover and menu fill.
    return light ? QColor(246, 246, 246, 235) : QColor(36, 36, 40, 240);
}

namespace {
// The scheme is stored under this dynamic property as the enum's int value.
const char* const kSchemeProperty = "vigilColorScheme";
}

ColorScheme colorScheme(const QWidget* widget) {
    // The nearest widget with the property wins, so a panel with its own scheme shields its whole
    // subtree.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kSchemeProperty);
        // Any stored number other than Light's reads as Dark.
        if (v.isValid()) return v.toInt() == static_cast<int>(ColorScheme::Light) ? ColorScheme::Light : ColorScheme::Dark;
    }
    return ColorScheme::Dark;
}

void setColorScheme(QWidget* widget, ColorScheme scheme) {
    // A null widget is ignored.
    if (widget) widget->setProperty(kSchemeProperty, static_cast<int>(scheme));
}

bool hasOwnColorScheme(const QWidget* widget) { return widget && widget->property(kSchemeProperty).isValid(); }

QColor readableTint(const QColor& wanted, const QColor& fill, const QColor& backdrop, double minimum) {
    const QColor shown = composite(fill, composite(backdrop, black()));
    QColor c = wanted;
    // Only the opacity rises and the RGB stays the wanted tint; for example, an accent at alpha
    // 100 is tried at 100, 101 and so on up to 255.
    for (int alpha = wanted.alpha(); alpha <= 255; ++alpha) {
        c.setAlpha(alpha);
        if (contrastRatio(composite(c, shown), shown) >= minimum) return c;
    }
    // Even the opaque tint misses, so readableForeground's wanted test fails as well, and its pole
    // starts at wanted's original opacity.
    return readableForeground(wanted, fill, backdrop, minimum);
}

}  // namespace vigil::kit
